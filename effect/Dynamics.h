// The level-dependent stages: an RMS compressor with a level gate, and a
// boost into a peak limiter with hold. Both are look-ahead designs: the
// detector sees the current frame while the gain is applied to the frame
// written a few milliseconds earlier.
//
// Each stage splits a block into passes: the serial recurrences (mean
// square, envelope, peak hold) run frame by frame, while the gain curves,
// which depend only on the envelope, the delay lines and the gains' products
// run as separate passes the compiler can vectorise.
#pragma once

#include <cstdint>

#include "effect/AudioBuffers.h"
#include "effect/Coefficients.h"
#include "effect/DelayLine.h"
#include "effect/WideVectors.h"

namespace qlumen {

class Compressor {
public:
    // Rings of `length` frames (delay length − 1), zero-filled. [streaming thread]
    [[nodiscard]] bool allocate(int length) noexcept;
    void release() noexcept;
    // Clears rings, levels, envelope and the pair in use.
    void reset() noexcept;
    bool ready() const noexcept { return compDelayLeft_.length() > 0; }

    // In place; scratch holds at least kScratchPerFrame × frames doubles. In
    // the named build (which must run here) or the one chosen at load time.
    static constexpr int kScratchPerFrame = 3;
    void process(VectorBuild build, const CompressorCoefficients& coefficients, double* left, double* right, int frames,
                 double* scratch) noexcept;
    void process(const CompressorCoefficients& coefficients, double* left, double* right, int frames,
                 double* scratch) noexcept {
        process(loadedBuild(), coefficients, left, right, frames, scratch);
    }

    int delayLength() const noexcept { return compDelayLeft_.length(); }
    int delaySamples() const noexcept { return compDelayLeft_.delaySamples(); }

private:
    DelayLine compDelayLeft_;
    DelayLine compDelayRight_;
    double compMeanSquare_ = 0.0;
    double compRms_ = 0.0;
    double compRmsPrev_ = 0.0;
    double compEnvelope_ = 0.0;
    double compBallisticIn_ = 0.0;
    double compBallisticMem_ = 0.0;
};

class Limiter {
public:
    // Rings of delayLength frames and a peak window of holdLength frames,
    // zero-filled. [streaming thread]
    [[nodiscard]] bool allocate(int delayLength, int holdLength) noexcept;
    void release() noexcept;
    // Clears rings, positions, levels, envelope and the pair in use, and
    // restarts the hold countdown. The peak window keeps its contents.
    void reset() noexcept;
    bool ready() const noexcept { return limDelayLeft_.length() > 0 && limHoldLength_ > 0; }

    // In place; scratch holds at least kScratchPerFrame × frames doubles. In
    // the named build (which must run here) or the one chosen at load time.
    static constexpr int kScratchPerFrame = 2;
    void process(VectorBuild build, const LimiterCoefficients& coefficients, double* left, double* right, int frames,
                 double* scratch) noexcept;
    void process(const LimiterCoefficients& coefficients, double* left, double* right, int frames,
                 double* scratch) noexcept {
        process(loadedBuild(), coefficients, left, right, frames, scratch);
    }

    int delayLength() const noexcept { return limDelayLeft_.length(); }
    int delaySamples() const noexcept { return limDelayLeft_.delaySamples(); }
    int holdLength() const noexcept { return limHoldLength_; }

private:
    DelayLine limDelayLeft_;
    DelayLine limDelayRight_;
    SampleBuffer limPeakWindow_;
    int limHoldLength_ = 0;
    int limWindowPos_ = 0;
    int limHoldCountdown_ = 0;
    double limPeak_ = 0.0;
    double limPeakPrev_ = 0.0;
    double limEnvelope_ = 0.0;
    double limBallisticIn_ = 0.0;
    double limBallisticMem_ = 0.0;
};

}  // namespace qlumen
