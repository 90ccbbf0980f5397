/*
 * Turns the C calls a host makes through the AEffect record into virtual calls on a C++ object.
 * The constructor fills the record with static entry points and a pointer back to the object; each
 * entry point recovers the object through fromAeffect and runs the operation behind an exception
 * barrier. The dispatcher sorts opcodes onto the operations and checks or limits many of their
 * arguments on the way. The default operations do little or nothing, so a derived effect overrides
 * what it supports. effClose deletes the object and the record inside it, so it has to be the last
 * call.
 */
#include "vst2/audioeffect.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "vst2/aeffeditor.h"

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
    : audioMaster_(audioMaster), numPrograms_(numPrograms), numParams_(numParams) {
    // fromAeffect accepts a record only while it carries this mark; dispatchEntry clears it on
    // effClose.
    effectRecord_.magic = kEffectMagic;
    effectRecord_.dispatcher = &AudioEffect::dispatchEntry;
    effectRecord_.process = &AudioEffect::processEntry;
    effectRecord_.setParameter = &AudioEffect::setParameterEntry;
    effectRecord_.getParameter = &AudioEffect::getParameterEntry;
    effectRecord_.processReplacing = &AudioEffect::processReplacingEntry;
    effectRecord_.numPrograms = numPrograms;
    effectRecord_.numParams = numParams;
    effectRecord_.numInputs = 1;
    effectRecord_.numOutputs = 2;
    effectRecord_.ioRatio = 1.0f;
    // Stored as an AudioEffect pointer, the exact type fromAeffect casts back to. A pointer to a
    // derived class could hold a different address under multiple inheritance.
    effectRecord_.object = this;
    effectRecord_.version = 1;
}

AudioEffect::~AudioEffect() {
    // Runs after the derived effect's own destructor, so the editor's destructor can no longer
    // reach derived overrides. Deleting null does nothing.
    delete editor_;
}

AudioEffect* AudioEffect::fromAeffect(AEffect* effect) noexcept {
    if (effect == nullptr || effect->magic != kEffectMagic) return nullptr;
    return static_cast<AudioEffect*>(effect->object);
}

// --- Default operations ----------------------------------------------------

void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) {
    return 0.0f;
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    // Set before the host is told, so a host that reads the parameter back inside the callback
    // already gets the new value. This path bypasses the clamp in setParameterEntry, so the caller
    // has to pass a value within 0..1.
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::getParameterLabel(VstInt32, char* label) {
    *label = 0;
}
void AudioEffect::getParameterDisplay(VstInt32, char* text) {
    *text = 0;
}
void AudioEffect::getParameterName(VstInt32, char* text) {
    *text = 0;
}

void AudioEffect::setProgram(VstInt32 program) {
    // Atomic because getProgram may run on another thread at the same time.
    curProgram_.store(program);
}
VstInt32 AudioEffect::getProgram() {
    return curProgram_.load();
}
void AudioEffect::setProgramName(const char*) {}
void AudioEffect::getProgramName(char* text) {
    *text = 0;
}
// Answers zero bytes and leaves the data pointer unwritten.
VstInt32 AudioEffect::getChunk(void**, bool) {
    return 0;
}
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) {
    return 0;
}

void AudioEffect::process(float**, float**, VstInt32) {}
// Writes nothing to the outputs, so an effect that announces canProcessReplacing(true) needs its
// own override.
void AudioEffect::processReplacing(float**, float**, VstInt32) {}
void AudioEffect::setSampleRate(float rate) {
    sampleRate_ = rate;
}
void AudioEffect::setBlockSize(VstInt32 frames) {
    blockSize_ = frames;
}
void AudioEffect::suspend() {}
void AudioEffect::resume() {}
float AudioEffect::getVu() {
    return 0.0f;
}
void AudioEffect::open() {}
void AudioEffect::close() {}

void AudioEffect::hasVu(bool state) {
    if (state)
        effectRecord_.flags |= effFlagsHasVu;
    else
        effectRecord_.flags &= ~effFlagsHasVu;
}

void AudioEffect::canProcessReplacing(bool state) {
    if (state)
        effectRecord_.flags |= effFlagsCanReplacing;
    else
        effectRecord_.flags &= ~effFlagsCanReplacing;
}

// Also called from the AEffEditor constructor, when the derived editor is not built yet, so it may
// store the pointer but must not call the editor's virtual methods. Null takes the flag back.
void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor_ = newEditor;
    if (editor_ != nullptr)
        effectRecord_.flags |= effFlagsHasEditor;
    else
        effectRecord_.flags &= ~effFlagsHasEditor;
}

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    if (audioMaster_ == nullptr) return 0;
    return audioMaster_(&effectRecord_, opcode, index, value, ptr, opt);
}

// --- Dispatcher --------------------------------------------------------------

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // What ptr means depends on the opcode; this view of it serves the text cases alone.
    auto* text = static_cast<char*>(ptr);
    switch (opcode) {
        case effOpen:
            open();
            return 0;
        case effClose:
            close();
            return 0;
        case effSetProgram:
            // The range is tested at full width, before the narrowing cast: on a 64-bit build
            // 4294967296 would otherwise become program 0. A program out of range is ignored and
            // the current one stays.
            if (value >= 0 && value < numPrograms_) setProgram(static_cast<VstInt32>(value));
            return 0;
        case effGetProgram:
            return getProgram();
        case effSetProgramName:
            if (text != nullptr) setProgramName(text);
            return 0;
        case effGetProgramName:
            if (text != nullptr) getProgramName(text);
            return 0;
        case effGetParamLabel:
            if (text != nullptr) getParameterLabel(index, text);
            return 0;
        case effGetParamDisplay:
            if (text != nullptr) getParameterDisplay(index, text);
            return 0;
        case effGetParamName:
            if (text != nullptr) getParameterName(index, text);
            return 0;
        case effGetVu:
            // Scales a level of 0..1 to 0..32767 and drops the fraction: 0.5 gives 16383.
            return static_cast<VstIntPtr>(getVu() * 32767.0f);
        case effSetSampleRate:
            // NaN, infinite, zero and negative rates are dropped and the previous rate stays in
            // force.
            if (std::isfinite(opt) && opt > 0.0f) setSampleRate(opt);
            return 0;
        case effSetBlockSize: {
            // Limits the count to what VstInt32 holds before narrowing it: -5 becomes 0, and
            // anything above 2147483647 becomes 2147483647.
            const VstIntPtr frames = value < 0 ? 0 : value;
            const VstIntPtr limit = std::numeric_limits<VstInt32>::max();
            setBlockSize(static_cast<VstInt32>(frames > limit ? limit : frames));
            return 0;
        }
        case effMainsChanged:
            if (value == 0)
                suspend();
            else
                resume();
            return 0;
        case effGetChunk:
            // ptr is the place where the effect puts the address of its data, the answer is the
            // size in bytes, and a nonzero index sets isPreset.
            return ptr != nullptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
        case effSetChunk:
            // value is the size in bytes. Zero, negative and oversized counts are refused before
            // the cast, so setChunk gets a positive size.
            return ptr != nullptr && value > 0 && value <= std::numeric_limits<VstInt32>::max()
                       ? setChunk(ptr, static_cast<VstInt32>(value), index != 0)
                       : 0;
        case effEditGetRect:
            // getRect writes through the pointer without testing it, so null has to be stopped
            // here.
            if (editor_ == nullptr || ptr == nullptr) return 0;
            return editor_->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
        case effEditOpen:
            return editor_ != nullptr && editor_->open(ptr) ? 1 : 0;
        case effEditClose:
            if (editor_ != nullptr) editor_->close();
            return 0;
        case effEditIdle:
            if (editor_ != nullptr) editor_->idle();
            return 0;
        default:
            // Opcodes without a case answer 0, including those a derived dispatcher passes down
            // unhandled.
            return 0;
    }
}

// --- Entry points ------------------------------------------------------------

namespace {

// The host is C: nothing the effect throws may unwind into it. Each entry
// point runs its operation through one of these and answers a neutral value
// when the operation throws.
template <class Operation>
auto answerOf(Operation&& operation, decltype(operation()) failed) noexcept -> decltype(operation()) {
    // An exception leaving a noexcept function would terminate the host process, so the catch-all
    // turns it into the caller's neutral value.
    try {
        return operation();
    } catch (...) {
        return failed;
    }
}

// For operations that return nothing: the bool tells the caller whether follow-up work, such as
// silencing a block, is needed.
template <class Operation>
bool completes(Operation&& operation) noexcept {
    try {
        operation();
        return true;
    } catch (...) {
        return false;
    }
}

// The fixed two channels match the two output pointers that processCallIsSound has tested.
void silence(float** outputs, VstInt32 frames) noexcept {
    for (int channel = 0; channel < 2; ++channel)
        for (VstInt32 i = 0; i < frames; ++i)
            outputs[channel][i] = 0.0f;
}

}  // namespace

VstIntPtr VSTCALLBACK AudioEffect::dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                                 void* ptr, float opt) noexcept {
    AudioEffect* self = fromAeffect(effect);
    if (self == nullptr) return 0;
    // Runs before the effClose test below, so close() still finds a complete object.
    const VstIntPtr answer = answerOf([&] { return self->dispatcher(opcode, index, value, ptr, opt); }, VstIntPtr{0});
    if (opcode == effClose) {
        // The record dies with the object: a host must not use it after effClose,
        // whether or not the effect's close succeeded.
        effect->magic = 0;
        // effect points at the record inside this object, so the delete frees both. Nothing may
        // touch self or effect afterwards, hence the constant answer.
        delete self;
        return 1;
    }
    return answer;
}

bool AudioEffect::processCallIsSound(float** inputs, float** outputs, VstInt32 frames) noexcept {
    // The order matters: the arrays are tested before their elements are read. A refused call
    // leaves the outputs untouched.
    return frames > 0 && inputs != nullptr && outputs != nullptr && inputs[0] != nullptr && inputs[1] != nullptr &&
           outputs[0] != nullptr && outputs[1] != nullptr;
}

void VSTCALLBACK AudioEffect::processEntry(AEffect* effect, float** inputs, float** outputs, VstInt32 frames) noexcept {
    AudioEffect* self = fromAeffect(effect);
    if (self == nullptr || !processCallIsSound(inputs, outputs, frames)) return;
    // A block that failed part-way is silence rather than what it left.
    if (!completes([&] { self->process(inputs, outputs, frames); })) silence(outputs, frames);
}

void VSTCALLBACK AudioEffect::processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                                    VstInt32 frames) noexcept {
    AudioEffect* self = fromAeffect(effect);
    if (self == nullptr || !processCallIsSound(inputs, outputs, frames)) return;
    // On a throw the whole block is zeroed, including frames that were already written.
    if (!completes([&] { self->processReplacing(inputs, outputs, frames); })) silence(outputs, frames);
}

void VSTCALLBACK AudioEffect::setParameterEntry(AEffect* effect, VstInt32 index, float value) noexcept {
    AudioEffect* self = fromAeffect(effect);
    // NaN needs its own test, since both comparisons in the clamp below are false for it and would
    // let it through. Infinities are clamped like other values, so +Inf arrives as 1.
    if (self == nullptr || std::isnan(value)) return;
    // The entry point returns nothing, so there is no way to report a failure to the host and the
    // result is dropped.
    static_cast<void>(
        completes([&] { self->setParameter(index, value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value)); }));
}

float VSTCALLBACK AudioEffect::getParameterEntry(AEffect* effect, VstInt32 index) noexcept {
    AudioEffect* self = fromAeffect(effect);
    return self != nullptr ? answerOf([&] { return self->getParameter(index); }, 0.0f) : 0.0f;
}

// --- Text helpers ------------------------------------------------------------

void AudioEffect::copyText(char* destination, const char* source, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) return;
    std::size_t length = 0;
    if (source != nullptr) {
        // Keeps one byte for the terminator: with capacity 4, "abcdef" becomes "abc" and a zero. A
        // null source gives an empty string.
        while (length + 1 < capacity && source[length] != 0)
            ++length;
        // Source and destination must not overlap.
        std::memcpy(destination, source, length);
    }
    destination[length] = 0;
}

void AudioEffect::float2string(float value, char* text, std::size_t capacity) {
    constexpr int kWidth = 8;
    if (text == nullptr || capacity == 0) return;
    if (!std::isfinite(value)) {
        copyText(text, std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf"), capacity);
        return;
    }
    const double magnitude = std::fabs(static_cast<double>(value));
    int integerDigits = 1;
    // Counts the digits before the point: 123.4 passes 10 and 100 and stops at 1000, so 3. The
    // largest float has 39 digits, so the bound of 40 is not reached by a finite value.
    for (double limit = 10.0; magnitude >= limit && integerDigits < 40; limit *= 10.0)
        ++integerDigits;
    const int sign = value < 0.0f ? 1 : 0;
    // The final 1 is the point. For -12.5 this gives 8 - 1 - 2 - 1 = 4, hence "-12.5000".
    int fractionDigits = kWidth - sign - integerDigits - 1;
    // Large numbers leave no room for a fraction; with zero digits the format prints no point
    // either.
    if (fractionDigits < 0) fractionDigits = 0;
    // Large enough for the longest result, a minus and 39 digits.
    char formatted[64];
    std::snprintf(formatted, sizeof formatted, "%.*f", fractionDigits, static_cast<double>(value));
    copyText(text, formatted, capacity);
}
