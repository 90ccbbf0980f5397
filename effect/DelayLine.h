// A fixed delay of length − 1 frames on a ring of `length` samples: each
// frame is written at the write position and the frame written length − 1
// frames earlier is read from the slot after it (with length 1 the frame
// just written). Blocks are moved as whole segments rather than frame by
// frame, with the same result.
#pragma once

#include <algorithm>
#include <cstring>

#include "effect/AudioBuffers.h"

namespace qlumen {

class DelayLine {
 public:
  // Zero-filled ring of `length` samples. [streaming thread]
  [[nodiscard]] bool allocate(int length) noexcept {
    release();
    if (length <= 0 || !ring.allocate(static_cast<std::size_t>(length))) return false;
    ringLength = length;
    return true;
  }
  void release() noexcept {
    ring.release();
    ringLength = 0;
    writePos = 0;
  }
  // Silence in the ring and the write position back at its start.
  void clear() noexcept {
    ring.clear();
    writePos = 0;
  }

  int length() const noexcept { return ringLength; }
  int delaySamples() const noexcept { return ringLength - 1; }

  // Replaces block[0, frames) by the delayed signal. `saved` holds at least
  // min(frames, delaySamples()) doubles. Needs a ring (length() > 0).
  void process(double* block, int frames, double* saved) noexcept {
    const int delay = ringLength - 1;
    double* slots = ring.data();
    // The first outputs come from the ring, from the slots after the write
    // position: the oldest frames, which this block's writes overwrite.
    const int fromRing = std::min(frames, delay);
    copyOut(slots, (writePos + 1) % ringLength, saved, fromRing);
    // The block enters the ring; only its last ringLength frames survive.
    const int kept = std::min(frames, ringLength);
    copyIn(block + (frames - kept), slots, (writePos + frames - kept) % ringLength, kept);
    // The rest of the output is the block itself, `delay` frames later.
    if (frames > delay) std::memmove(block + delay, block, sizeof(double) * static_cast<std::size_t>(frames - delay));
    std::copy_n(saved, fromRing, block);
    writePos = static_cast<int>((static_cast<long long>(writePos) + frames) % ringLength);
  }

 private:
  void copyOut(const double* slots, int start, double* to, int count) const noexcept {
    const int first = std::min(count, ringLength - start);
    std::copy_n(slots + start, first, to);
    std::copy_n(slots, count - first, to + first);
  }
  void copyIn(const double* from, double* slots, int start, int count) noexcept {
    const int first = std::min(count, ringLength - start);
    std::copy_n(from, first, slots + start);
    std::copy_n(from + first, count - first, slots);
  }

  SampleBuffer ring;
  int ringLength = 0;
  int writePos = 0;
};

}  // namespace qlumen
