// One instance of the LV2 plug-in: the enhancer hosted through the common
// effect host, its ports, the parameter glide and the bypass crossfade.
//
// Threads. create, activate, deactivate and destruction run on the host's
// instantiation thread, never during run(); connectPort may come at any time
// between runs; run() is the audio thread and allocates, locks and blocks on
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "lv2/BypassFade.h"
#include "lv2/ParameterGlide.h"
#include "lv2/PortTable.h"
#include "hosting/EffectHost.h"

namespace qlumen::lv2 {

class EnhancerPlugin {
public:
    // Frames handed to the effect per call; longer host buffers run in
    // pieces of this size, so no host buffer length makes run() allocate.
    static constexpr std::uint32_t kChunkFrames = 4096;

    // [instantiate] Brings the effect up at sampleRateHz with everything run()
    // needs allocated. Null for a rate the effect does not take, or without
    // memory.
    [[nodiscard]] static std::unique_ptr<EnhancerPlugin> create(double sampleRateHz) noexcept;
    ~EnhancerPlugin();
    EnhancerPlugin(const EnhancerPlugin&) = delete;
    EnhancerPlugin& operator=(const EnhancerPlugin&) = delete;

    // Stores the host's buffer for a port; null disconnects it.
    void connectPort(std::uint32_t port, void* data) noexcept;
    // Starts the stream over: a fresh effect (resuming the old one would keep
    // its width stage's memories), an empty delay and no glide; the next
    // run() takes the controls as they are, without a glide or a fade.
    void activate() noexcept;
    void deactivate() noexcept;
    // Processes frames frames and writes the latency port.
    void run(std::uint32_t frames) noexcept;

    // --- Inspection -----------------------------------------------------------
    [[nodiscard]] AEffect* effect() const noexcept { return host_->effect(); }
    [[nodiscard]] std::uint32_t latencyFrames() const noexcept { return latencyFrames_; }
    [[nodiscard]] std::uint32_t rateHz() const noexcept { return rateHz_; }
    [[nodiscard]] const ParameterGlide& glide() const noexcept { return glide_; }
    [[nodiscard]] const BypassFade& bypass() const noexcept { return bypass_; }

private:
    explicit EnhancerPlugin(double sampleRateHz) noexcept;
    [[nodiscard]] bool bringUp(double sampleRateHz) noexcept;
    // The effect opened and running at rateHz_ with buffers for a chunk;
    // null when it cannot be had.
    [[nodiscard]] std::unique_ptr<EffectHost> bringUpEffect() const noexcept;
    void takeEffect(std::unique_ptr<EffectHost> host) noexcept;

    // Reads each control port once and starts a glide or a fade for what
    // changed since the last run().
    void readControls() noexcept;
    // Gives the effect the glide's values when any differs from what it has.
    void applyParameters() noexcept;
    void processSegment(std::uint32_t offset, std::uint32_t frames) noexcept;

    std::uint32_t rateHz_;
    std::unique_ptr<EffectHost> host_;
    bool effectUsed_ = false;  // run() since the effect was brought up
    ParameterGlide glide_;
    BypassFade bypass_;
    std::uint32_t latencyFrames_ = 0;

    std::array<void*, kPortCount> ports_{};
    // Control values as last read, in the ports' units.
    std::array<float, kPortCount> seen_{};
    ParameterArray applied_{};  // what the effect was last given
    bool fresh_ = true;         // no run() since activate

    std::unique_ptr<float[]> dryLeft_;
    std::unique_ptr<float[]> dryRight_;
};

}  // namespace qlumen::lv2
