// processReplacing throughput for a Music and a Voice program at several
// block sizes, reported as frames per second and as a realtime factor at
// 44.1 kHz. Also compares decaying silence after loud input with noise:
// recursions must not slow down as they decay.
//
//   qlumen_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "hosting/EffectHost.h"

namespace {

// The host's bring-up rate, so the effect is measured as it is opened.
constexpr float kRateHz = static_cast<float>(qlumen::kBringUpRateHz);
constexpr int kMusicProgram = 7;  // "Rock": Music, full width, +20 dB into the limiter
constexpr int kVoiceProgram = 4;  // "Cinema": Voice, ten bands, gate

class Rig {
public:
    // The effect as every host brings it up, then the benchmark's block and
    // program.
    Rig(int program, VstInt32 block) : block(block) {
        if (!host.open()) throw std::bad_alloc();
        host.setBlockSize(static_cast<std::uint32_t>(block));
        host.selectProgram(program);
        left.resize(block);
        right.resize(block);
        outLeft.resize(block);
        outRight.resize(block);
    }

    // Music-like noise with a swell, so the dynamics keep switching.
    void fillNoise(std::uint32_t& state, double& phase) {
        for (VstInt32 i = 0; i < block; ++i) {
            state = state * 1664525u + 1013904223u;
            const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            phase += 1.0 / kRateHz;
            const double swell = 0.55 + 0.45 * std::sin(6.283185307179586 * 0.05 * phase);
            left[i] = static_cast<float>(swell * 0.6 * noise);
            right[i] = static_cast<float>(swell * (0.4 * noise + 0.3 * std::sin(6.283185307179586 * 220.0 * phase)));
        }
    }

    void run() {
        float* in[2] = {left.data(), right.data()};
        float* out[2] = {outLeft.data(), outRight.data()};
        host.process(in, out, static_cast<std::uint32_t>(block));
        benchmark::DoNotOptimize(outLeft.data());
    }

    VstInt32 block;
    qlumen::EffectHost host{nullptr};
    std::vector<float> left, right, outLeft, outRight;
};

void report(benchmark::State& state, VstInt32 block) {
    const double frames = static_cast<double>(state.iterations()) * block;
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x realtime"] = benchmark::Counter(frames / kRateHz, benchmark::Counter::kIsRate);
}

void BM_Chain(benchmark::State& state, int program) {
    const VstInt32 block = static_cast<VstInt32>(state.range(0));
    Rig rig(program, block);
    std::uint32_t seed = 1;
    double phase = 0;
    // A pool of noise blocks prepared up front so signal generation is not timed.
    std::vector<std::vector<float>> poolLeft, poolRight;
    for (int k = 0; k < 64; ++k) {
        rig.fillNoise(seed, phase);
        poolLeft.push_back(rig.left);
        poolRight.push_back(rig.right);
    }
    std::size_t k = 0;
    for (auto _ : state) {
        float* in[2] = {poolLeft[k].data(), poolRight[k].data()};
        float* out[2] = {rig.outLeft.data(), rig.outRight.data()};
        rig.host.process(in, out, static_cast<std::uint32_t>(block));
        benchmark::DoNotOptimize(rig.outLeft.data());
        k = (k + 1) % poolLeft.size();
    }
    report(state, block);
}

// Silence after a loud passage: everything decays towards the guard values.
void BM_DecayingSilence(benchmark::State& state, int program) {
    const VstInt32 block = static_cast<VstInt32>(state.range(0));
    Rig rig(program, block);
    std::uint32_t seed = 1;
    double phase = 0;
    for (int k = 0; k < 200; ++k) {
        rig.fillNoise(seed, phase);
        for (float& v : rig.left)
            v *= 1.5f;
        rig.run();
    }
    std::fill(rig.left.begin(), rig.left.end(), 0.0f);
    std::fill(rig.right.begin(), rig.right.end(), 0.0f);
    for (auto _ : state)
        rig.run();
    report(state, block);
}

BENCHMARK_CAPTURE(BM_Chain, Music, kMusicProgram)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_Chain, Voice, kVoiceProgram)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK_CAPTURE(BM_DecayingSilence, Music, kMusicProgram)->Arg(512);
BENCHMARK_CAPTURE(BM_DecayingSilence, Voice, kVoiceProgram)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
