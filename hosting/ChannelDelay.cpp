#include "hosting/ChannelDelay.h"

#include <cstring>
#include <new>

namespace qlumen {

bool ChannelDelay::configure(std::size_t extraBytes, std::size_t delayFrames, std::uint8_t silence) noexcept {
  const std::size_t needed = extraBytes * delayFrames;
  if (needed > capacity) {
    std::unique_ptr<std::uint8_t[]> larger(new (std::nothrow) std::uint8_t[needed]);
    if (!larger) return false;
    fifo = std::move(larger);
    capacity = needed;
  }
  if (needed != 0) std::memset(fifo.get(), silence, needed);
  frameBytes = extraBytes;
  delay = delayFrames;
  position = 0;
  fill = silence;
  return true;
}

void ChannelDelay::apply(std::uint8_t* first, std::size_t frames, std::size_t stride) noexcept {
  if (delay == 0 || frameBytes == 0) return;
  std::uint8_t held[64];  // one frame's extra channels: at most 30 channels of 32 bits here
  for (std::size_t i = 0; i < frames; ++i) {
    std::uint8_t* frame = first + i * stride;
    std::uint8_t* oldest = fifo.get() + position * frameBytes;
    for (std::size_t done = 0; done < frameBytes; done += sizeof held) {
      const std::size_t part = frameBytes - done < sizeof held ? frameBytes - done : sizeof held;
      std::memcpy(held, frame + done, part);
      std::memcpy(frame + done, oldest + done, part);
      std::memcpy(oldest + done, held, part);
    }
    position = position + 1 == delay ? 0 : position + 1;
  }
}

}  // namespace qlumen
