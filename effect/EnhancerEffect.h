// The enhancer effect: four parameters, eleven programs, and the signal
// chain width → compressor/gate → six-band equaliser per channel → boost and
// look-ahead limiter, all in double precision.
//
// Threads. Parameters and programs change on control threads (the UI
// thread, the editor's) while the streaming thread runs processReplacing.
// Every control operation is one critical section under one mutex, which
// the streaming thread takes only inside setSampleRate (for one coefficient
// update). Each parameter or program change builds one complete coefficient
// set and publishes it wait-free; a block takes the newest set once at its
// start and never sees a half-written one. Sample rate, block size, resume
// and processing belong to the streaming thread, and none of them writes a
// parameter or a program. A host whose controls arrive on the streaming
// thread itself, with no other thread making control calls, gives them
// through setParametersInStream, which does the same without the mutex.
#pragma once

#include <array>
#include <atomic>
#include <mutex>

#include "effect/AudioBuffers.h"
#include "effect/Coefficients.h"
#include "effect/CoefficientExchange.h"
#include "effect/CountedMutex.h"
#include "effect/Dynamics.h"
#include "effect/Programs.h"
#include "effect/SignalStages.h"
#include "vst2/audioeffectx.h"

namespace qlumen {

enum ParameterIndex : VstInt32 {
    kParamWidth = 0,       // "Q-lumen3D"
    kParamEq = 1,          // "Q-lumenEQ"
    kParamBoost = 2,       // "Q-lumenBoost"
    kParamMusicVoice = 3,  // "Music/Voice"
    kNumParams = 4,
};

constexpr VstInt32 kUniqueId = fourCharacterId('Q', 'l', 'm', 'n');

// Supported sample rates; others are clamped into this range. The upper
// bound keeps every time-derived count within 16 bits.
constexpr double kMinSampleRateHz = 1000.0;
constexpr double kMaxSampleRateHz = 1310000.0;

// Largest block the effect processes in one pass. Longer host blocks are
// processed in pieces of this size, so no host block length can demand an
// unbounded allocation.
constexpr VstInt32 kMaxBlockFrames = 65536;

// Sizes of the processing state, for tests and diagnostics.
struct ProcessingSizes {
    VstInt32 workLength;    // last block size given
    VstInt32 workCapacity;  // frames the work buffers hold
    VstInt32 compDelayLength;
    VstInt32 limDelayLength;
    VstInt32 limHoldLength;
    VstInt32 latency;
};

class EnhancerEffect : public AudioEffectX {
public:
    explicit EnhancerEffect(audioMasterCallback audioMaster);
    ~EnhancerEffect() override;

    // --- Parameters [ui thread unless noted] --------------------------------
    // [any control thread] Stores, recomputes and publishes in one critical
    // section, then calls parameterChanged.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;  // [any thread]
    // [streaming thread, between blocks; only in a host where no other thread
    // makes control calls on this effect] Takes all four values at once
    // (normalised; each clamped to 0..1, a NaN keeps the value it replaces),
    // writes them through into the current program, designs one coefficient
    // set for them and publishes it for the next block, as setParameter
    // does, but without the control mutex: it takes no lock, allocates
    // nothing and makes no system call. It tells no editor (such a host has
    // none), and it designs nothing when no value changes.
    void setParametersInStream(const ParameterValues& values) noexcept;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;

    // --- Programs [ui thread] -----------------------------------------------
    // Takes the program's four values and publishes one set for all of them,
    // then calls parameterChanged for each in index order.
    void setProgram(VstInt32 program) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* text) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;

    // --- Processing [streaming thread] --------------------------------------
    // Any input is safe: NaN and infinite samples count as silence, and
    // finite samples of any size keep every state finite.
    void process(float** inputs, float** outputs, VstInt32 frames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 frames) override;
    // Recomputes from the live parameter values; writes no parameter or program.
    void setSampleRate(float rate) override;
    void setBlockSize(VstInt32 frames) override;
    void resume() override;

    // --- Identity [any thread] ----------------------------------------------
    VstInt32 getPlugCategory() override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;

    // --- Inspection [any thread] --------------------------------------------
    // The control side's current coefficient set (what the next block uses).
    CoefficientSet coefficients() const;
    // [streaming thread] The set the last block ran with.
    const CoefficientSet& blockCoefficients() const;
    // [streaming thread, or while no block runs] Sizes of the processing state.
    ProcessingSizes processingSizes() const;
    // Sample rate the coefficients are designed for.
    double designSampleRateHz() const;
    // Times the coefficients were recomputed since construction.
    unsigned recomputeCount() const;
    // Times the control lock was taken since construction (inspection calls
    // that take it count too).
    unsigned long controlLockCount() const noexcept;

protected:
    // [the changing control thread, outside the control lock] Parameter index
    // has taken value and its set is published: the editor redraws. Derived
    // effects make their editor's controls follow here. Called for every
    // setParameter (whatever the index) and for each value of setProgram.
    virtual void parameterChanged(VstInt32 index, float value);

    // --- Stage operations [streaming thread] --------------------------------
    void applyWidth(const WidthCoefficients& coefficients, double* left, double* right, VstInt32 frames);
    void applyCompressor(const CompressorCoefficients& coefficients, double* left, double* right, VstInt32 frames);
    void applyBands(const BandCoefficients& coefficients, double* left, double* right, VstInt32 frames);
    void applyLimiter(const LimiterCoefficients& coefficients, double* left, double* right, VstInt32 frames);
    void writeOutputs(float** outputs, VstInt32 offset, VstInt32 frames, const double* left, const double* right);

private:
    // Stores a parameter, recomputes and publishes the set. [ui thread]
    void storeAndRecompute(VstInt32 index, float value);
    std::atomic<float>& parameterField(VstInt32 index);
    // Designs the set for the live values and publishes it. [under
    // controlMutex_, or on the streaming thread in setParametersInStream]
    void recomputeAndPublish();
    // One piece of at most workCapacity frames.
    void processPiece(const CoefficientSet& set, float** inputs, float** outputs, VstInt32 offset, VstInt32 frames);
    bool canProcess() const;

    // Control side, guarded by controlMutex_ (or owned by the streaming
    // thread of a host that calls setParametersInStream).
    mutable CountedMutex controlMutex_;
    std::array<EnhancerProgram, kProgramCount> programs_;
    double sampleRateHz_ = 44100.0;
    CoefficientSet designed_;
    unsigned recomputations_ = 0;

    // Parameter values: written under controlMutex_ (or as above), read from
    // any thread.
    std::atomic<float> width_{0.5f};
    std::atomic<float> eqAmount_{0.5f};
    std::atomic<float> boost_{0.5f};
    std::atomic<float> musicVoice_{0.5f};

    CoefficientExchange<CoefficientSet> published_;

    // Streaming side.
    VstInt32 workLength_ = 0;
    SampleBuffer workLeft_;
    SampleBuffer workRight_;
    SampleBuffer dynamicsScratch_;  // per-frame detector and gain values
    AllpassChainState widthState_;
    BandState bandState_;
    Compressor compressor_;
    Limiter limiter_;
    std::atomic<VstInt32> workCapacityFrames_{0};
    std::atomic<VstInt32> latencyFrames_{0};
};

}  // namespace qlumen
