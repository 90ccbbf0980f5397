#include "tools/qlumen/DecoderMessages.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace qlumen::cli {
namespace {

thread_local std::int64_t decoderMessages = 0;

// Whether the code at `caller` belongs to the MPEG decoder's library.
bool fromDecoder(const void* caller) noexcept {
  Dl_info info{};
  return dladdr(caller, &info) != 0 && info.dli_fname != nullptr && std::strstr(info.dli_fname, "libmpg123") != nullptr;
}

}  // namespace

std::int64_t decoderMessagesOnThisThread() noexcept { return decoderMessages; }

}  // namespace qlumen::cli

// The decoder writes with these two (a message without arguments becomes
// fwrite); the tool's own definitions take their place for every library
// in the process and hand everything else on unchanged.
extern "C" {

int __fprintf_chk(FILE* stream, int, const char* format, ...) {
  if (stream == stderr && qlumen::cli::fromDecoder(__builtin_return_address(0))) {
    ++qlumen::cli::decoderMessages;
    return 0;
  }
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vfprintf(stream, format, arguments);
  va_end(arguments);
  return written;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  using Fwrite = size_t (*)(const void*, size_t, size_t, FILE*);
  static const auto next = reinterpret_cast<Fwrite>(dlsym(RTLD_NEXT, "fwrite"));
  if (stream == stderr && qlumen::cli::fromDecoder(__builtin_return_address(0))) {
    ++qlumen::cli::decoderMessages;
    return count;
  }
  return next(data, size, count, stream);
}
}
