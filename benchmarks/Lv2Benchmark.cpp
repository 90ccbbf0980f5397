// The LV2 plug-in's run() beside the effect alone, at the block sizes
// real-time hosts use: the built binary, loaded as a host loads it (its
// descriptor), against processReplacing through the hosting layer, with
// the same program, rate and noise. tools/bench-lv2.sh prints the ratios.
// Block 1 is how lv2apply calls run().
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "effect/Programs.h"
#include "hosting/EffectHost.h"
#include "lv2/PortTable.h"

namespace {

constexpr double kRateHz = qlumen::kBringUpRateHz;
constexpr int kMusicProgram = 7;  // "Rock"
constexpr int kVoiceProgram = 4;  // "Cinema"
constexpr std::size_t kPoolBlocks = 64;

// Blocks of music-like noise prepared before timing.
struct NoisePool {
    explicit NoisePool(std::size_t block) {
        std::uint32_t state = 1;
        double phase = 0.0;
        left.resize(kPoolBlocks * block);
        right.resize(kPoolBlocks * block);
        for (std::size_t i = 0; i < left.size(); ++i) {
            state = state * 1664525u + 1013904223u;
            const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            phase += 1.0 / kRateHz;
            const double swell = 0.55 + 0.45 * std::sin(6.283185307179586 * 0.05 * phase);
            left[i] = static_cast<float>(swell * 0.6 * noise);
            right[i] = static_cast<float>(swell * (0.4 * noise + 0.3 * std::sin(6.283185307179586 * 220.0 * phase)));
        }
    }
    std::vector<float> left, right;
};

void report(benchmark::State& state, std::size_t block) {
    const double frames = static_cast<double>(state.iterations()) * static_cast<double>(block);
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(frames / kRateHz, benchmark::Counter::kIsRate);
}

void BM_EffectAlone(benchmark::State& state, int program) {
    const auto block = static_cast<std::size_t>(state.range(0));
    qlumen::EffectHost host(nullptr);
    if (!host.open()) throw std::bad_alloc();
    host.setBlockSize(static_cast<std::uint32_t>(block));
    host.selectProgram(program);
    const NoisePool pool(block);
    std::vector<float> outLeft(block), outRight(block);
    std::size_t k = 0;
    for (auto _ : state) {
        float* in[2] = {const_cast<float*>(pool.left.data()) + k * block,
                        const_cast<float*>(pool.right.data()) + k * block};
        float* out[2] = {outLeft.data(), outRight.data()};
        host.process(in, out, static_cast<std::uint32_t>(block));
        benchmark::DoNotOptimize(outLeft.data());
        k = (k + 1) % kPoolBlocks;
    }
    report(state, block);
}

// The bundle's binary, opened once.
const LV2_Descriptor* pluginDescriptor() {
    static const LV2_Descriptor* descriptor = [] {
        void* library = dlopen(QLUMEN_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) throw std::runtime_error(dlerror());
        auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
        if (entry == nullptr) throw std::runtime_error("no lv2_descriptor");
        return entry(0);
    }();
    return descriptor;
}

void BM_Lv2Run(benchmark::State& state, int program) {
    const auto block = static_cast<std::size_t>(state.range(0));
    const LV2_Descriptor* descriptor = pluginDescriptor();
    LV2_Handle instance = descriptor->instantiate(descriptor, kRateHz, "", nullptr);
    if (instance == nullptr) throw std::bad_alloc();
    const NoisePool pool(block);
    std::vector<float> in[2], out[2];
    for (auto& buffer : in)
        buffer.resize(block);
    for (auto& buffer : out)
        buffer.resize(block);
    std::array<float, qlumen::lv2::kPortCount> controls{};
    for (const qlumen::lv2::PortSpec& port : qlumen::lv2::kPorts) {
        controls[port.index] = qlumen::lv2::defaultPortValue(port);
        if (port.parameter >= 0)
            controls[port.index] = qlumen::lv2::normalisedToPort(
                port.parameter, qlumen::lv2::programParameterValue(qlumen::kBuiltInPrograms[program], port.parameter));
        descriptor->connect_port(instance, port.index, &controls[port.index]);
    }
    descriptor->connect_port(instance, qlumen::lv2::kPortInLeft, in[0].data());
    descriptor->connect_port(instance, qlumen::lv2::kPortInRight, in[1].data());
    descriptor->connect_port(instance, qlumen::lv2::kPortOutLeft, out[0].data());
    descriptor->connect_port(instance, qlumen::lv2::kPortOutRight, out[1].data());
    descriptor->activate(instance);
    std::size_t k = 0;
    for (auto _ : state) {
        // A host's input buffer changes between runs; pointing the ports at
        // the pool is how hosts that pass their own buffers do it.
        descriptor->connect_port(instance, qlumen::lv2::kPortInLeft, const_cast<float*>(pool.left.data()) + k * block);
        descriptor->connect_port(instance, qlumen::lv2::kPortInRight,
                                 const_cast<float*>(pool.right.data()) + k * block);
        descriptor->run(instance, static_cast<std::uint32_t>(block));
        benchmark::DoNotOptimize(out[0].data());
        k = (k + 1) % kPoolBlocks;
    }
    descriptor->deactivate(instance);
    descriptor->cleanup(instance);
    report(state, block);
}

BENCHMARK_CAPTURE(BM_EffectAlone, Music, kMusicProgram)->Arg(1)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_Lv2Run, Music, kMusicProgram)->Arg(1)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_EffectAlone, Voice, kVoiceProgram)->Arg(1)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK_CAPTURE(BM_Lv2Run, Voice, kVoiceProgram)->Arg(1)->Arg(64)->Arg(256)->Arg(1024);

}  // namespace
