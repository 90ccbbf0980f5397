// Hosts one effect through its VST 2 record: creation and bring-up, the
// sample rate, block size and suspend/resume state last given to it, the
// latency, programs and parameters, the host callback, and closing. Every
// host of the enhancer (the player's plug-in, the command-line tool, the
// benchmarks) drives it through this class, so each makes the same calls in
// the same order. Standard C++ over the VST 2 layer, so it is built and
// tested on every target.
//
// Threads. open and close run on whichever thread creates and releases the
// host's object, never while it streams; the rate, block and processing
// calls run on the streaming thread. The host callback runs on the thread
// the effect calls from (the editor's, for automation).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "vst2/aeffect.h"

namespace qlumen {

class EnhancerEffect;

// Told of each parameter change the effect reports with audioMasterAutomate.
class AutomationListener {
public:
    // [editor thread] index and value as the effect reported them.
    virtual void onAutomate(AEffect* effect, VstInt32 index, float value) noexcept = 0;

protected:
    ~AutomationListener() = default;
};

// Creates an effect that answers hostCallback; null when it cannot be made.
using EffectFactory = AEffect* (*)(audioMasterCallback hostCallback) noexcept;
// [any thread] The enhancer.
[[nodiscard]] AEffect* createEnhancerEffect(audioMasterCallback hostCallback) noexcept;

// The enhancer's four parameters (3D, EQ, Boost, Music/Voice), as it
// declares them.
inline constexpr int kEnhancerParameterCount = 4;
using EnhancerParameters = std::array<float, kEnhancerParameterCount>;

inline constexpr std::uint32_t kBringUpRateHz = 44100;
inline constexpr std::uint32_t kBringUpBlockFrames = 64;

class EffectHost {
public:
    // listener may be null: automation then changes nothing on the host side.
    explicit EffectHost(AutomationListener* listener) noexcept : listener_(listener) {}
    ~EffectHost() { close(); }
    EffectHost(const EffectHost&) = delete;
    EffectHost& operator=(const EffectHost&) = delete;

    // Creates the effect and brings it up: effOpen, effMainsChanged 0,
    // effSetSampleRate 44100, effSetBlockSize 64, effMainsChanged 1. False
    // when the effect cannot be created (or one is open already).
    [[nodiscard]] bool open(EffectFactory create = createEnhancerEffect) noexcept;
    // Suspends the effect and sends effClose, which deletes it. Nothing to do
    // without an effect.
    void close() noexcept;

    // [any thread] The record, null before open and after close.
    [[nodiscard]] AEffect* effect() const noexcept { return effect_; }
    [[nodiscard]] std::uint32_t rateHz() const noexcept { return rateHz_; }
    [[nodiscard]] std::uint32_t blockFrames() const noexcept { return blockFrames_; }
    [[nodiscard]] bool resumed() const noexcept { return resumed_; }
    // The effect's latency (its look-ahead), 0 without an effect.
    [[nodiscard]] std::uint32_t latencyFrames() const noexcept;
    // Counts the resumes: each one empties the effect's look-ahead, so
    // whatever is kept in step with it starts over.
    [[nodiscard]] std::uint32_t resumeCount() const noexcept { return resumeCount_; }

    enum class Resume { ifSuspended, always };
    // [streaming thread] The one way to a running effect at rateHz: a new
    // rate is given while suspended (effMainsChanged 0, effSetSampleRate), and
    // the effect is then resumed if that happened, if it was suspended, or
    // with Resume::always in any case (effMainsChanged 1).
    void resumeAt(std::uint32_t rateHz, Resume when) noexcept;
    // [streaming thread] effMainsChanged 0, whether or not it was running.
    void suspend() noexcept;
    // [streaming thread] effSetBlockSize when frames differs from the last
    // block size; the effect is not suspended for it.
    void setBlockSize(std::uint32_t frames) noexcept;
    // [streaming thread] One processReplacing of frames frames, two inputs and
    // two outputs.
    void process(float** inputs, float** outputs, std::uint32_t frames) noexcept;

    // Programs and parameters, through the record's own entry points; each
    // answers 0 or nothing without an effect. value is normalised, 0..1.
    [[nodiscard]] int programCount() const noexcept;
    void selectProgram(int program) noexcept;
    void setParameter(int index, float value) noexcept;
    // [streaming thread, between blocks; only in a host whose controls arrive
    // on that thread and where no other thread makes control calls] Gives the
    // effect all four parameters (normalised) at once. The enhancer takes them
    // without its control lock and designs one coefficient set for them
    // (EnhancerEffect::setParametersInStream); any other effect is given each
    // value through setParameter, in index order.
    void setParametersInStream(const EnhancerParameters& values) noexcept;
    [[nodiscard]] float parameter(int index) const noexcept;
    // The texts the effect writes (these allocate, so not on the streaming
    // thread): a program's name, empty when the effect has none at that index;
    // a parameter's name; and its display text with its unit label, e.g.
    // "0.000000 dB".
    [[nodiscard]] std::string programName(int program) const;
    [[nodiscard]] std::string parameterName(int index) const;
    [[nodiscard]] std::string parameterText(int index) const;

private:
    // [the effect's calling thread]
    static VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                              void* ptr, float opt) noexcept;
    VstIntPtr dispatch(VstInt32 opcode, VstIntPtr value = 0, float opt = 0.0f) const noexcept;
    // Fills a text the effect writes at index; empty without an effect.
    [[nodiscard]] std::string text(VstInt32 opcode, VstInt32 index) const;

    AutomationListener* const listener_;
    AEffect* effect_ = nullptr;
    EnhancerEffect* enhancer_ = nullptr;  // effect_'s object when it is the enhancer
    std::uint32_t rateHz_ = kBringUpRateHz;
    std::uint32_t blockFrames_ = kBringUpBlockFrames;
    bool resumed_ = false;
    std::uint32_t resumeCount_ = 0;
};

}  // namespace qlumen
