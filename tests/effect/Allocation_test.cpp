// Processing allocates nothing, and failed allocations leave a working
// effect behind. Counts every allocation of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "EffectHarness.h"

namespace {

std::atomic<long> allocations{0};
std::atomic<bool> failAllocations{false};

}  // namespace

void* operator new(std::size_t size) {
  if (failAllocations.load(std::memory_order_relaxed)) throw std::bad_alloc();
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
// The effect allocates with the nothrow forms; they must count (and fail)
// the same way and pair with the deletes below.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
// The replacements pair malloc with free; GCC, seeing free inlined where the
// built-in operator new's pointer arrives, cannot tell they are replaced.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace qlumen {
namespace {

using testing::EffectHarness;

TEST(Allocation, NoneWhileProcessingAnyProgramOrBlockLength) {
  EffectHarness fx(44100, 4096);
  std::vector<float> left, right;
  testing::makeProgrammeSignal(left, right, 20000, 44100);
  for (int program = 0; program < 11; ++program) {
    fx.dispatch(effSetProgram, 0, program);
    for (VstInt32 block : {4096, 64, 512, 1, 4000, 4096}) {
      std::vector<float> l = left, r = right;  // allocated before counting
      const long before = allocations.load();
      fx.process(l, r, block);  // includes effSetBlockSize within capacity
      EXPECT_EQ(allocations.load(), before) << "program " << program << " block " << block;
    }
  }
}

TEST(Allocation, FailuresLeaveAWorkingEffect) {
  EffectHarness fx(44100, 512);
  std::vector<float> left, right;
  testing::makeProgrammeSignal(left, right, 4096, 44100);

  // A larger block than the buffers hold cannot be allocated: the effect
  // keeps its buffers and processes in pieces.
  failAllocations = true;
  fx.dispatch(effSetBlockSize, 0, 8192);
  failAllocations = false;
  EXPECT_EQ(fx.effect->processingSizes().workCapacity, 512);
  std::vector<float> l = left, r = right;
  float* io[2] = {l.data(), r.data()};
  fx.record->processReplacing(fx.record, io, io, 4096);
  for (float v : l) ASSERT_TRUE(std::isfinite(v));

  // A new rate whose delay lines cannot be allocated: silence, no crash,
  // and the next successful rate change restores processing.
  failAllocations = true;
  fx.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  failAllocations = false;
  fx.dispatch(effMainsChanged, 0, 1);
  l = left, r = right;
  fx.record->processReplacing(fx.record, io, io, 4096);
  for (float v : l) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(fx.record->initialDelay, 0);
  fx.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
  fx.dispatch(effMainsChanged, 0, 1);
  EXPECT_EQ(fx.record->initialDelay, 478);
  l = left, r = right;
  fx.record->processReplacing(fx.record, io, io, 4096);
  double energy = 0;
  for (float v : l) energy += double(v) * v;
  EXPECT_GT(energy, 1.0);
}

TEST(Allocation, CreatingTheEffectCanFailCleanly) {
  failAllocations = true;
  RT5KEffect* effect = new (std::nothrow) RT5KEffect(nullptr);
  failAllocations = false;
  EXPECT_EQ(effect, nullptr);
}

}  // namespace
}  // namespace qlumen
