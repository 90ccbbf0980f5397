// Brings an effect up the way the plug-in host does and drives it through
// its AEffect record only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <memory>
#include <vector>

#include "effect/RT5KEffect.h"

namespace qlumen::testing {

// Holds one effect for the length of a test, from effOpen to effClose. A test sets parameters or a
// program through the record, then calls process, which works in place.
class EffectHarness {
public:
    // The record must be fetched before the first dispatch. Rate and block size are set while the
    // mains are off, and switching them on comes last, so the effect resumes with both known.
    explicit EffectHarness(float rateHz = 44100.0f, VstInt32 blockFrames = 64, audioMasterCallback callback = nullptr) {
        effect = new qlumen::RT5KEffect(callback);
        record = effect->getAeffect();
        dispatch(effOpen);
        dispatch(effMainsChanged, 0, 0);
        dispatch(effSetSampleRate, 0, 0, nullptr, rateHz);
        dispatch(effSetBlockSize, 0, blockFrames);
        dispatch(effMainsChanged, 0, 1);
    }
    // There is no delete here because effClose makes the VST 2 SDK base class destroy the effect.
    // Both pointers are dead afterwards.
    ~EffectHarness() {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);
    }
    // A copy would close the same effect a second time.
    EffectHarness(const EffectHarness&) = delete;
    EffectHarness& operator=(const EffectHarness&) = delete;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }
    void setParameter(VstInt32 index, float value) { record->setParameter(record, index, value); }
    float getParameter(VstInt32 index) { return record->getParameter(record, index); }

    // Processes left/right in blocks of blockFrames, telling the effect each
    // block's length first as the plug-in host does.
    void process(std::vector<float>& left, std::vector<float>& right, VstInt32 blockFrames) {
        // Needs a positive blockFrames, or the loop would not advance, and a right channel at
        // least as long as the left. 1000 frames in blocks of 512 run as 512 and then 488.
        for (std::size_t offset = 0; offset < left.size(); offset += blockFrames) {
            const VstInt32 n = static_cast<VstInt32>(std::min<std::size_t>(blockFrames, left.size() - offset));
            if (n != lastBlock) dispatch(effSetBlockSize, 0, n);
            lastBlock = n;
            // Input and output are the same buffers, so the caller's signal is overwritten.
            float* io[2] = {left.data() + offset, right.data() + offset};
            record->processReplacing(record, io, io, n);
        }
    }

    qlumen::RT5KEffect* effect;
    AEffect* record;
    // No block has length -1, so the first one is announced even if it equals the constructor's
    // size.
    VstInt32 lastBlock = -1;
};

// Deterministic music-like test signal: pink-ish noise, two tones, a bass
// pulse with negative peaks, a loud passage and a stretch of silence.
inline void makeProgrammeSignal(std::vector<float>& left, std::vector<float>& right, std::size_t frames, double rateHz,
                                std::uint32_t seed = 12345) {
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    std::uint32_t state = seed;
    // Unsigned arithmetic wraps, which keeps the sequence repeatable. The top 24 bits are scaled
    // to the range from -1 up to just below 1.
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    };
    double lowL = 0, lowR = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rateHz;
        lowL = 0.97 * lowL + 0.03 * noise();
        lowR = 0.97 * lowR + 0.03 * noise();
        const double swell = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 0.7 * t);
        // The pulse restarts every half second. 55 Hz completes 27.5 cycles in that time, so
        // alternate pulses start downwards.
        const double kick = std::sin(2 * std::numbers::pi * 55 * t) * std::exp(-8.0 * std::fmod(t, 0.5));
        double l = swell * (0.3 * lowL * 4 + 0.2 * std::sin(2 * std::numbers::pi * 330 * t)) + 0.6 * kick;
        double r = swell * (0.3 * lowR * 4 + 0.2 * std::sin(2 * std::numbers::pi * 440 * t)) + 0.6 * kick;
        // Passages are placed by fraction of the length: with 16000 frames the silence runs from
        // about 9600 to 11200.
        const double position = static_cast<double>(i) / static_cast<double>(frames);
        if (position > 0.6 && position < 0.7) l = r = 0.0;              // silence
        if (position > 0.3 && position < 0.4) l *= 1.6, r *= 1.6;       // loud passage
        if (position > 0.8 && position < 0.85) l *= 0.002, r *= 0.002;  // near the gate
        left[i] = static_cast<float>(std::clamp(l, -1.0, 1.0));
        right[i] = static_cast<float>(std::clamp(r, -1.0, 1.0));
    }
}

}  // namespace qlumen::testing
