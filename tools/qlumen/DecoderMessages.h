// libsndfile creates its MPEG decoder without the decoder's quiet flag and
// offers no way to set it, so the decoder prints its own notes on damaged
// data ("Note: Illegal Audio-MPEG-Header ...") straight to stderr, under
// --quiet too and in the middle of the progress display. The tool catches
// those lines and counts them per thread, and says in its own words what
// happened.
#pragma once

#include <cstdint>

namespace qlumen::cli {

// Lines the MPEG decoder tried to print on this thread so far.
std::int64_t decoderMessagesOnThisThread() noexcept;

}  // namespace qlumen::cli
