#include "lv2/EnhancerPlugin.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "effect/EnhancerEffect.h"

namespace qlumen::lv2 {
namespace {

constexpr int kParameterPorts[kNumParams] = {kPortWidth, kPortEq, kPortBoost, kPortMode};

bool isEnabled(float value) noexcept {
    return value > 0.5f;
}

}  // namespace

std::unique_ptr<EnhancerPlugin> EnhancerPlugin::create(double sampleRateHz) noexcept {
    // The effect would clamp another rate and sound wrong at the host's.
    if (!(sampleRateHz >= kMinSampleRateHz && sampleRateHz <= kMaxSampleRateHz)) return nullptr;
    std::unique_ptr<EnhancerPlugin> plugin(new (std::nothrow) EnhancerPlugin(sampleRateHz));
    if (plugin == nullptr || !plugin->bringUp(sampleRateHz)) return nullptr;
    return plugin;
}

EnhancerPlugin::EnhancerPlugin(double sampleRateHz) noexcept
    : rateHz_(static_cast<std::uint32_t>(std::lround(sampleRateHz))), glide_(sampleRateHz) {
    for (const PortSpec& port : kPorts)
        seen_[port.index] = defaultPortValue(port);
}

EnhancerPlugin::~EnhancerPlugin() = default;

std::unique_ptr<EffectHost> EnhancerPlugin::bringUpEffect() const noexcept {
    std::unique_ptr<EffectHost> host(new (std::nothrow) EffectHost(nullptr));
    if (host == nullptr || !host->open()) return nullptr;
    host->resumeAt(rateHz_, EffectHost::Resume::always);
    host->setBlockSize(kChunkFrames);
    // The effect reports a latency of 0 when its delay lines could not be had.
    if (host->latencyFrames() == 0) return nullptr;
    return host;
}

void EnhancerPlugin::takeEffect(std::unique_ptr<EffectHost> host) noexcept {
    host_ = std::move(host);
    effectUsed_ = false;
    for (int index = 0; index < kNumParams; ++index)
        applied_[index] = host_->parameter(index);
}

bool EnhancerPlugin::bringUp(double sampleRateHz) noexcept {
    std::unique_ptr<EffectHost> host = bringUpEffect();
    if (host == nullptr) return false;
    latencyFrames_ = host->latencyFrames();
    takeEffect(std::move(host));
    dryLeft_.reset(new (std::nothrow) float[kChunkFrames]);
    dryRight_.reset(new (std::nothrow) float[kChunkFrames]);
    if (!dryLeft_ || !dryRight_) return false;
    return bypass_.allocate(sampleRateHz, latencyFrames_);
}

void EnhancerPlugin::connectPort(std::uint32_t port, void* data) noexcept {
    if (port < kPortCount) ports_[port] = data;
}

void EnhancerPlugin::activate() noexcept {
    if (effectUsed_) {
        if (std::unique_ptr<EffectHost> fresh = bringUpEffect(); fresh != nullptr) {
            takeEffect(std::move(fresh));
        } else {
            // Without memory for a new one the old effect goes on, emptied as
            // far as its resume goes.
            host_->resumeAt(rateHz_, EffectHost::Resume::always);
        }
    } else {
        host_->resumeAt(rateHz_, EffectHost::Resume::ifSuspended);
    }
    fresh_ = true;
}

void EnhancerPlugin::deactivate() noexcept {
    host_->suspend();
}

void EnhancerPlugin::readControls() noexcept {
    bool parameterChanged = false;
    for (const PortSpec& port : kPorts) {
        if (port.kind != PortKind::controlInput || ports_[port.index] == nullptr) continue;
        const float value = *static_cast<const float*>(ports_[port.index]);
        // A NaN from the host keeps the last value.
        if (std::isnan(value) || value == seen_[port.index]) continue;
        seen_[port.index] = value;
        if (port.parameter >= 0) parameterChanged = true;
    }
    const bool enabled = isEnabled(seen_[kPortEnabled]);

    if (fresh_) {
        // The first block after activation starts as the controls say.
        ParameterArray target;
        for (int index = 0; index < kNumParams; ++index)
            target[index] = portToNormalised(index, seen_[kParameterPorts[index]]);
        glide_.jumpTo(target);
        bypass_.reset(enabled);
        applyParameters();
        fresh_ = false;
        return;
    }
    bypass_.setEnabled(enabled);
    if (!parameterChanged) return;
    ParameterArray target;
    for (int index = 0; index < kNumParams; ++index)
        target[index] = portToNormalised(index, seen_[kParameterPorts[index]]);
    if (target == glide_.target()) return;
    glide_.glideTo(target);
    applyParameters();
}

void EnhancerPlugin::applyParameters() noexcept {
    const ParameterArray& values = glide_.values();
    if (values == applied_) return;
    // run() is the only thread that makes control calls on this effect, so
    // the values go in without the effect's control lock: one design for all
    // of them, published to the next block as setParameter would.
    host_->setParametersInStream(values);
    applied_ = values;
}

void EnhancerPlugin::run(std::uint32_t frames) noexcept {
    if (ports_[kPortLatency] != nullptr)
        *static_cast<float*>(ports_[kPortLatency]) = static_cast<float>(latencyFrames_);
    if (frames == 0) return;
    for (std::uint32_t port = kPortInLeft; port <= kPortOutRight; ++port)
        if (ports_[port] == nullptr) return;  // the host must connect every audio port
    readControls();
    effectUsed_ = true;
    std::uint32_t offset = 0;
    while (offset < frames) {
        std::uint32_t piece = std::min(frames - offset, kChunkFrames);
        if (glide_.gliding()) piece = std::min(piece, glide_.framesToNextStep());
        processSegment(offset, piece);
        offset += piece;
        if (glide_.advance(piece)) applyParameters();
    }
}

void EnhancerPlugin::processSegment(std::uint32_t offset, std::uint32_t frames) noexcept {
    float* inLeft = static_cast<float*>(ports_[kPortInLeft]) + offset;
    float* inRight = static_cast<float*>(ports_[kPortInRight]) + offset;
    float* outLeft = static_cast<float*>(ports_[kPortOutLeft]) + offset;
    float* outRight = static_cast<float*>(ports_[kPortOutRight]) + offset;
    // Hosts may hand the same buffer for an input and an output: the dry
    // signal is taken before the effect writes.
    bypass_.takeDry(inLeft, inRight, dryLeft_.get(), dryRight_.get(), frames);
    float* inputs[2] = {inLeft, inRight};
    float* outputs[2] = {outLeft, outRight};
    host_->process(inputs, outputs, frames);
    bypass_.mix(outLeft, outRight, dryLeft_.get(), dryRight_.get(), frames);
}

}  // namespace qlumen::lv2
