/*
 * Drives one effect through the function pointers of its record and remembers the rate, block size
 * and running state last sent, so repeated requests cost no call. Opening stores the host in the
 * record's user field, which is how the static callback finds its way back to the object and its
 * listener. Rate changes and resumes go through one method that also counts the resumes, and
 * closing suspends the effect before the record is given up.
 */
#include "hosting/EffectHost.h"

#include <new>

#include "effect/RT5KEffect.h"

namespace qlumen {

// setParametersInStream indexes an array of this size with the effect's own kParam constants, so
// differing counts must stop the build.
static_assert(kEnhancerParameterCount == kNumParams);

namespace {

// Generous for every text the effect writes; the record's contract is 24
// bytes for program names and 9 for parameter texts.
constexpr std::size_t kTextCapacity = 256;

// Strips spaces only, at both ends. A text of nothing but spaces becomes empty, which
// parameterText relies on to recognise a missing unit.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(' ');
    return text.substr(first, last - first + 1);
}

}  // namespace

AEffect* createEnhancerEffect(audioMasterCallback hostCallback) noexcept {
    auto* created = new (std::nothrow) RT5KEffect(hostCallback);
    return created == nullptr ? nullptr : created->getAeffect();
}

// Does not check effect_, so each caller has to do that first.
VstIntPtr EffectHost::dispatch(VstInt32 opcode, VstIntPtr value, float opt) const noexcept {
    return effect_->dispatcher(effect_, opcode, 0, value, nullptr, opt);
}

std::string EffectHost::text(VstInt32 opcode, VstInt32 index) const {
    if (effect_ == nullptr) return {};
    char text[kTextCapacity] = {};
    const VstIntPtr answer = effect_->dispatcher(effect_, opcode, index, 0, text, 0.0f);
    // Only the indexed program name answers whether the index was valid.
    if (opcode == effGetProgramNameIndexed && answer == 0) return {};
    // The buffer starts zeroed, so an opcode that writes nothing gives an empty string. This last
    // zero ends the text inside the buffer even if the effect filled it to the end.
    text[kTextCapacity - 1] = 0;
    return text;
}

bool EffectHost::open(EffectFactory create) noexcept {
    if (effect_ != nullptr) return false;
    effect_ = create(&EffectHost::hostCallback);
    if (effect_ == nullptr) return false;
    // Set before effOpen, so that automation reported during bring-up already reaches the
    // listener; hostCallback drops what arrives while user is null.
    effect_->user = this;
    // Only an effect this host made itself is known to be the enhancer; any
    // other record's object may be of any type.
    enhancer_ =
        create == &createEnhancerEffect ? static_cast<EnhancerEffect*>(AudioEffect::fromAeffect(effect_)) : nullptr;

    dispatch(effOpen);
    dispatch(effMainsChanged, 0);
    dispatch(effSetSampleRate, 0, static_cast<float>(kBringUpRateHz));
    dispatch(effSetBlockSize, static_cast<VstIntPtr>(kBringUpBlockFrames));
    rateHz_ = kBringUpRateHz;
    blockFrames_ = kBringUpBlockFrames;
    resumed_ = false;
    // rateHz_ already equals this rate, so the call sends only effMainsChanged 1 and counts the
    // resume.
    resumeAt(kBringUpRateHz, Resume::always);
    return true;
}

// resumeCount_ is not reset here. It keeps rising across a reopen, so a user comparing counts, as
// PcmPipeline does, notices that a new effect has started.
void EffectHost::close() noexcept {
    if (effect_ == nullptr) return;
    suspend();
    dispatch(effClose);  // deletes the effect and its record
    effect_ = nullptr;
    enhancer_ = nullptr;
}

// A negative initialDelay counts as no latency; cast to unsigned it would become a huge frame
// count.
std::uint32_t EffectHost::latencyFrames() const noexcept {
    if (effect_ == nullptr || effect_->initialDelay <= 0) return 0;
    return static_cast<std::uint32_t>(effect_->initialDelay);
}

// With the effect running at 44100, a call for 48000 with ifSuspended sends suspend, rate and
// resume, and adds one to resumeCount_. The same call again sends nothing.
void EffectHost::resumeAt(std::uint32_t rateHz, Resume when) noexcept {
    if (effect_ == nullptr) return;
    if (rateHz != rateHz_) {
        dispatch(effMainsChanged, 0);
        dispatch(effSetSampleRate, 0, static_cast<float>(rateHz));
        rateHz_ = rateHz;
        // Makes the check below fall through, so a rate change ends in a resume even with
        // ifSuspended.
        resumed_ = false;
    }
    if (resumed_ && when == Resume::ifSuspended) return;
    dispatch(effMainsChanged, 1);
    resumed_ = true;
    ++resumeCount_;
}

void EffectHost::suspend() noexcept {
    if (effect_ == nullptr) return;
    dispatch(effMainsChanged, 0);
    resumed_ = false;
}

void EffectHost::setBlockSize(std::uint32_t frames) noexcept {
    if (effect_ == nullptr || frames == blockFrames_) return;
    dispatch(effSetBlockSize, static_cast<VstIntPtr>(frames));
    blockFrames_ = frames;
}

// Requires an open effect, since effect_ is used unchecked here; PcmPipeline::process tests
// effect() beforehand.
void EffectHost::process(float** inputs, float** outputs, std::uint32_t frames) noexcept {
    effect_->processReplacing(effect_, inputs, outputs, static_cast<VstInt32>(frames));
}

int EffectHost::programCount() const noexcept {
    return effect_ == nullptr ? 0 : effect_->numPrograms;
}

void EffectHost::selectProgram(int program) noexcept {
    if (effect_ != nullptr) dispatch(effSetProgram, program);
}

void EffectHost::setParameter(int index, float value) noexcept {
    if (effect_ != nullptr) effect_->setParameter(effect_, index, value);
}

void EffectHost::setParametersInStream(const EnhancerParameters& values) noexcept {
    // enhancer_ is set only for an effect made by createEnhancerEffect, so this typed call never
    // reaches an object of another class.
    if (enhancer_ != nullptr) {
        enhancer_->setParametersInStream(
            {values[kParamWidth], values[kParamEq], values[kParamBoost], values[kParamMusicVoice]});
        return;
    }
    for (int index = 0; index < kEnhancerParameterCount; ++index)
        setParameter(index, values[index]);
}

float EffectHost::parameter(int index) const noexcept {
    return effect_ == nullptr ? 0.0f : effect_->getParameter(effect_, index);
}

std::string EffectHost::programName(int program) const {
    return text(effGetProgramNameIndexed, program);
}

std::string EffectHost::parameterName(int index) const {
    return text(effGetParamName, index);
}

std::string EffectHost::parameterText(int index) const {
    const std::string display = trimmed(text(effGetParamDisplay, index));
    const std::string unit = trimmed(text(effGetParamLabel, index));
    return unit.empty() ? display : display + " " + unit;
}

// Static because the record's callback is a plain function pointer; the host object comes from the
// record's user field.
VstIntPtr VSTCALLBACK EffectHost::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void*,
                                               float opt) noexcept {
    switch (opcode) {
        case audioMasterAutomate:
            // While the effect is constructed its record has no host yet.
            if (effect != nullptr && effect->user != nullptr) {
                auto* host = static_cast<EffectHost*>(effect->user);
                if (host->listener_ != nullptr) host->listener_->onAutomate(effect, index, opt);
            }
            return 0;
        case audioMasterVersion:
            return 2;
        case audioMasterGetLanguage:
            return 1;  // English
        default:
            return 0;
    }
}

}  // namespace qlumen
