/*
 * Turns host blocks of stereo float audio into processed output while control calls redesign the
 * coefficients alongside. A control call stores values in atomics and in the current program,
 * designs a whole coefficient set and publishes it; processReplacing acquires the newest set and
 * runs the block through it in pieces that fit the work buffers. Sound needs both setBlockSize,
 * which provides the work buffers, and setSampleRate, which provides the delay rings; until both
 * have succeeded, blocks come out silent. Filter, detector and delay state lives in members and
 * carries over from piece to piece and block to block.
 */
#include "effect/EnhancerEffect.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "effect/Denormals.h"
#include "vst2/aeffeditor.h"

namespace qlumen {
namespace {

constexpr double kDefaultSampleRateHz = 44100.0;
// The dynamics stages share one scratch area, used by one stage at a time.
constexpr std::size_t kScratchPerFrame = std::max(Compressor::kScratchPerFrame, Limiter::kScratchPerFrame);

// Parameter names are longer than the classic eight characters; hosts of
// this effect hand out program-name-sized buffers for them.
constexpr std::size_t kParameterNameCapacity = kVstMaxProgNameLen;
constexpr std::size_t kParameterTextCapacity = kVstMaxParamStrLen + 1;

// Display strings for one parameter; the label is the unit text shown beside the value.
struct ParameterText {
    const char* name;
    const char* label;
};
// Indexed directly by parameter index, so the rows must stay in the order of ParameterIndex.
constexpr ParameterText kParameterTexts[kNumParams] = {
    {"Q-lumen3D", "  "},
    {"Q-lumenEQ", "    "},
    {"Q-lumenBoost", " dB "},
    {"Music/Voice", "  "},
};

// Translates a parameter index into its position in a program's slots. Code here that reads or
// writes slots goes through this table, so the two orders may differ without values landing in the
// wrong place.
constexpr int kSlotOfParameter[kNumParams] = {kSlotWidth, kSlotEq, kSlotBoost, kSlotMusicVoice};

// False for NaN as well; a compare and a mask, which vectorises.
QLUMEN_INLINE double finiteOrSilence(float sample) noexcept {
    // fabs maps both infinities to a value above the largest float, so one compare rejects them
    // along with NaN, while a finite sample such as -3.5 passes unchanged.
    return std::fabs(sample) <= std::numeric_limits<float>::max() ? static_cast<double>(sample) : 0.0;
}

bool isParameter(VstInt32 index) {
    return index >= 0 && index < kNumParams;
}
bool isProgram(VstInt32 index) {
    return index >= 0 && index < kProgramCount;
}

}  // namespace

// Leaves the effect with program 0 loaded and a set published, but with no work buffers or delay
// rings, so canProcess stays false until the host gives a block size and a sample rate.
EnhancerEffect::EnhancerEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kProgramCount, kNumParams),
      programs_(makeBuiltInPrograms()),
      published_(CoefficientSet{}) {
    sampleRate_ = static_cast<float>(kDefaultSampleRateHz);
    sampleRateHz_ = kDefaultSampleRateHz;
    blockSize_ = 0;
    // Must precede the loop below, because storing a parameter also writes it into the program
    // that curProgram_ names.
    curProgram_.store(0);
    const EnhancerProgram& first = programs_[0];
    // The qualified call bypasses virtual dispatch during construction. Each pass publishes a set,
    // and the fourth is the first to combine all of program 0's values.
    for (VstInt32 index = 0; index < kNumParams; ++index)
        EnhancerEffect::setParameter(index, first.slots[kSlotOfParameter[index]]);
    setNumInputs(2);
    setNumOutputs(2);
    hasVu(true);
    canProcessReplacing(true);
    setUniqueID(kUniqueId);
    EnhancerEffect::resume();
}

EnhancerEffect::~EnhancerEffect() = default;

// --- Parameters -----------------------------------------------------------------

void EnhancerEffect::setParameter(VstInt32 index, float value) {
    // Returns with the mutex released and the new set published, so parameterChanged can read the
    // effect back without deadlocking.
    storeAndRecompute(index, value);
    parameterChanged(index, value);
}

void EnhancerEffect::parameterChanged(VstInt32, float) {
    if (editor_ != nullptr) editor_->postUpdate();
}

// An index out of range stores nothing but still designs and publishes a set, so it counts in
// recomputations_.
void EnhancerEffect::storeAndRecompute(VstInt32 index, float value) {
    const std::lock_guard<CountedMutex> lock(controlMutex_);
    if (isParameter(index)) {
        parameterField(index).store(value, std::memory_order_relaxed);
        // Editing a parameter edits the current program too: moving away with setProgram and
        // coming back restores the edited value.
        programs_[curProgram_.load()].slots[kSlotOfParameter[index]] = value;
    }
    recomputeAndPublish();
}

void EnhancerEffect::setParametersInStream(const ParameterValues& values) noexcept {
    const float given[kNumParams] = {values.width, values.eqAmount, values.boost, values.musicVoice};
    bool changed = false;
    for (VstInt32 index = 0; index < kNumParams; ++index) {
        // The same checks the record's setParameter entry makes.
        if (std::isnan(given[index])) continue;
        // NaN has to be skipped before this line, because its comparisons are false and clamp
        // would return it unchanged.
        const float value = std::clamp(given[index], 0.0f, 1.0f);
        std::atomic<float>& field = parameterField(index);
        // Compares after clamping, so 1.3 given while 1.0 is stored counts as no change and costs
        // no redesign.
        if (field.load(std::memory_order_relaxed) == value) continue;
        field.store(value, std::memory_order_relaxed);
        programs_[curProgram_.load()].slots[kSlotOfParameter[index]] = value;
        changed = true;
    }
    if (changed) recomputeAndPublish();  // no other control thread: nothing to lock against
}

std::atomic<float>& EnhancerEffect::parameterField(VstInt32 index) {
    // Listed in ParameterIndex order. The index is not checked here; callers pass one that
    // isParameter accepted or a loop counter below kNumParams.
    std::atomic<float>* const fields[kNumParams] = {&width_, &eqAmount_, &boost_, &musicVoice_};
    return *fields[index];
}

// Allows one writer at a time: the caller's lock or thread ownership protects designed_, the write
// slot and the counter.
void EnhancerEffect::recomputeAndPublish() {
    const ParameterValues values{width_.load(std::memory_order_relaxed), eqAmount_.load(std::memory_order_relaxed),
                                 boost_.load(std::memory_order_relaxed), musicVoice_.load(std::memory_order_relaxed)};
    // designed_ keeps the control side's own copy, which coefficients() and setSampleRate read
    // without touching the exchange.
    designed_ = designCoefficients(values, sampleRateHz_);
    // The slot is filled completely before publish, since publishing is what offers it to the
    // streaming thread.
    published_.writeSlot() = designed_;
    published_.publish();
    ++recomputations_;
}

float EnhancerEffect::getParameter(VstInt32 index) {
    switch (index) {
        case kParamWidth:
            return width_.load(std::memory_order_relaxed);
        case kParamEq:
            return eqAmount_.load(std::memory_order_relaxed);
        case kParamBoost:
            return boost_.load(std::memory_order_relaxed);
        case kParamMusicVoice:
            return musicVoice_.load(std::memory_order_relaxed);
        default:
            return 0.0f;
    }
}

void EnhancerEffect::getParameterLabel(VstInt32 index, char* label) {
    if (isParameter(index)) copyText(label, kParameterTexts[index].label, kParameterTextCapacity);
}

void EnhancerEffect::getParameterName(VstInt32 index, char* text) {
    if (isParameter(index)) copyText(text, kParameterTexts[index].name, kParameterNameCapacity);
}

void EnhancerEffect::getParameterDisplay(VstInt32 index, char* text) {
    if (!isParameter(index)) return;
    float shown = getParameter(index);
    // Maps 0..1 onto -20..+20 dB: 0.5 shows 0, and 0.75 shows 10.
    if (index == kParamBoost) shown = shown * 40.0f - 20.0f;  // the boost in dB
    float2string(shown, text, kParameterTextCapacity);
}

// --- Programs -------------------------------------------------------------------

void EnhancerEffect::setProgram(VstInt32 program) {
    if (!isProgram(program)) return;
    // Copied out under the lock so the notifications below report this program's values even if
    // another thread changes a parameter meanwhile.
    float values[kNumParams];
    {
        // One critical section and one published set for the whole change, so
        // no block runs with part of the old program and part of the new one,
        // and no other control call lands in between.
        const std::lock_guard<CountedMutex> lock(controlMutex_);
        curProgram_.store(program);
        for (VstInt32 index = 0; index < kNumParams; ++index) {
            values[index] = programs_[program].slots[kSlotOfParameter[index]];
            parameterField(index).store(values[index], std::memory_order_relaxed);
        }
        recomputeAndPublish();
    }
    for (VstInt32 index = 0; index < kNumParams; ++index)
        parameterChanged(index, values[index]);
}

void EnhancerEffect::setProgramName(const char* name) {
    const std::lock_guard<CountedMutex> lock(controlMutex_);
    programs_[curProgram_.load()].setName(name);
}

void EnhancerEffect::getProgramName(char* text) {
    const std::lock_guard<CountedMutex> lock(controlMutex_);
    const VstInt32 program = curProgram_.load();
    const char* name = programs_[program].name;
    // A program still named "Init" is shown with its one-based number: index 4 reads "Init 5".
    // getProgramNameIndexed returns the stored name without a number.
    if (std::strcmp(name, "Init") == 0)
        std::snprintf(text, kVstMaxProgNameLen, "%s %d", name, static_cast<int>(program) + 1);
    else
        copyText(text, name, kVstMaxProgNameLen);
}

bool EnhancerEffect::getProgramNameIndexed(VstInt32, VstInt32 index, char* text) {
    if (!isProgram(index)) return false;
    const std::lock_guard<CountedMutex> lock(controlMutex_);
    copyText(text, programs_[index].name, kVstMaxProgNameLen);
    return true;
}

// --- Sample rate, block size, resume ----------------------------------------------

void EnhancerEffect::setSampleRate(float rate) {
    const double rateHz = std::clamp(static_cast<double>(rate), kMinSampleRateHz, kMaxSampleRateHz);
    AudioEffect::setSampleRate(static_cast<float>(rateHz));
    // Carried out of the critical section so that the ring allocations below do not hold up
    // control threads waiting for the mutex.
    double lookaheadMs;
    {
        // Every rate-dependent coefficient follows the new rate, designed from
        // the live parameter values in the same critical section: a parameter
        // or program change from another thread can neither be overwritten nor
        // land in between, and no program is written.
        const std::lock_guard<CountedMutex> lock(controlMutex_);
        sampleRateHz_ = rateHz;
        recomputeAndPublish();
        lookaheadMs = designed_.compressor.compLookaheadMs;
    }

    // Lengths are in frames at the clamped rate. A ring of n frames delays by n - 1.
    const int compLength = samplesForTime(lookaheadMs, rateHz);
    const int limLength = samplesForTime(kLookaheadMs, rateHz);
    const int holdLength = samplesForTime(kLimiterHoldMs, rateHz);
    // A failed allocation leaves the stage without rings; processing then
    // outputs silence until a later rate change succeeds.
    if (!compressor_.allocate(compLength)) compressor_.release();
    if (!limiter_.allocate(limLength, holdLength)) limiter_.release();
    // Both look-ahead delays add up because the stages run in series: rings of 100 and 50 frames
    // give 99 + 49 = 148. If either stage lacks its rings the output is silence, and 0 is
    // reported.
    const VstInt32 latency =
        compressor_.ready() && limiter_.ready() ? compressor_.delaySamples() + limiter_.delaySamples() : 0;
    latencyFrames_.store(latency);
    setInitialDelay(latency);
}

void EnhancerEffect::setBlockSize(VstInt32 frames) {
    frames = std::max<VstInt32>(frames, 0);
    AudioEffect::setBlockSize(frames);
    // Records the size requested, even when the buffers end up smaller; workCapacityFrames_ holds
    // what was obtained.
    workLength_ = frames;
    if (frames == 0) {
        workLeft_.release();
        workRight_.release();
        dynamicsScratch_.release();
        workCapacityFrames_.store(0);
        return;
    }
    // A request for 100000 frames gets 65536, and such a block then runs as pieces of 65536 and
    // 34464 frames.
    const VstInt32 wanted = std::min(frames, kMaxBlockFrames);
    if (wanted <= workCapacityFrames_.load()) return;  // grow only: block lengths vary chunk to chunk
    // Allocated into locals first, so a failure on the second or third leaves the existing three
    // buffers and their capacity matching. The scratch takes 3 doubles per frame, the larger of
    // the two stages' needs.
    SampleBuffer left, right, scratch;
    if (!left.allocate(wanted) || !right.allocate(wanted) ||
        !scratch.allocate(kScratchPerFrame * static_cast<std::size_t>(wanted)))
        return;  // keep the buffers we have; longer blocks run in pieces
    workLeft_ = std::move(left);
    workRight_ = std::move(right);
    dynamicsScratch_ = std::move(scratch);
    workCapacityFrames_.store(wanted);
}

// Drops signal history only; parameters, programs and the published set stay as they are.
void EnhancerEffect::resume() {
    bandState_ = BandState{};
    // A block size of 0 means the buffers were released or never allocated.
    if (workLength_ != 0) {
        workLeft_.clear();
        workRight_.clear();
    }
    compressor_.reset();
    limiter_.reset();
}

// --- Processing -------------------------------------------------------------------

bool EnhancerEffect::canProcess() const {
    return workCapacityFrames_.load(std::memory_order_relaxed) > 0 && compressor_.ready() && limiter_.ready();
}

// Forwards to the replacing path, so the outputs are overwritten rather than added to.
void EnhancerEffect::process(float** inputs, float** outputs, VstInt32 frames) {
    processReplacing(inputs, outputs, frames);
}

void EnhancerEffect::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
    if (frames <= 0) return;
    if (!canProcess()) {
        // No buffers (never sized, or allocation failed): the chain cannot run.
        std::fill_n(outputs[0], frames, 0.0f);
        std::fill_n(outputs[1], frames, 0.0f);
        return;
    }
    // Acquired once outside the loop, so the pieces of a split block share one set even if a newer
    // one is published midway.
    const CoefficientSet& set = published_.acquire();
    const VstInt32 capacity = workCapacityFrames_.load(std::memory_order_relaxed);
    for (VstInt32 offset = 0; offset < frames; offset += capacity)
        processPiece(set, inputs, outputs, offset, std::min(capacity, frames - offset));
}

void EnhancerEffect::processPiece(const CoefficientSet& set, float** inputs, float** outputs, VstInt32 offset,
                                  VstInt32 frames) {
    // Each piece starts at the front of the work buffers; only the host pointers move by offset.
    double* left = workLeft_.data();
    double* right = workRight_.data();
    const float* inLeft = inputs[0] + offset;
    const float* inRight = inputs[1] + offset;
    // A host may hand over anything: NaN and infinities count as silence, so
    // one bad sample cannot poison the recursions for the rest of the stream.
    runInBuild(loadedBuild(), [&](auto) QLUMEN_PASS {
        for (VstInt32 i = 0; i < frames; ++i) {
            // The guard is added after the replacement, so a rejected sample enters the chain as
            // the guard value alone.
            left[i] = finiteOrSilence(inLeft[i]) + kDenormalGuard;
            right[i] = finiteOrSilence(inRight[i]) + kDenormalGuard;
        }
    });
    // The stages work in place on the same two buffers, each taking the previous one's output. The
    // limiter comes last so that its detector sees peaks raised by the equaliser.
    applyWidth(set.width, left, right, frames);
    applyCompressor(set.compressor, left, right, frames);
    applyBands(set.bands, left, right, frames);
    applyLimiter(set.limiter, left, right, frames);
    writeOutputs(outputs, offset, frames, left, right);
}

void EnhancerEffect::applyWidth(const WidthCoefficients& coefficients, double* left, double* right, VstInt32 frames) {
    processWidth(coefficients, widthState_, left, right, frames);
}

void EnhancerEffect::applyCompressor(const CompressorCoefficients& coefficients, double* left, double* right,
                                     VstInt32 frames) {
    // The scratch holds nothing between calls that must survive, which is why the limiter can
    // overwrite it later in the same piece.
    compressor_.process(coefficients, left, right, frames, dynamicsScratch_.data());
}

void EnhancerEffect::applyBands(const BandCoefficients& coefficients, double* left, double* right, VstInt32 frames) {
    // bandState_ carries the filter memory forward, so a piece boundary does not restart the
    // filters.
    processBands(coefficients, bandState_, left, right, frames);
}

void EnhancerEffect::applyLimiter(const LimiterCoefficients& coefficients, double* left, double* right,
                                  VstInt32 frames) {
    limiter_.process(coefficients, left, right, frames, dynamicsScratch_.data());
}

void EnhancerEffect::writeOutputs(float** outputs, VstInt32 offset, VstInt32 frames, const double* left,
                                  const double* right) {
    // Input was copied to the work buffers first, so a host may pass the same channel buffer as
    // input and output: a piece overwrites only frames already read.
    float* outLeft = outputs[0] + offset;
    float* outRight = outputs[1] + offset;
    runInBuild(loadedBuild(), [&](auto) QLUMEN_PASS {
        for (VstInt32 i = 0; i < frames; ++i) {
            // The one narrowing back to float; everything between input and here stays in double.
            outLeft[i] = static_cast<float>(left[i]);
            outRight[i] = static_cast<float>(right[i]);
        }
    });
}

// --- Identity -----------------------------------------------------------------------

VstInt32 EnhancerEffect::getPlugCategory() {
    return kPlugCategEffect;
}

bool EnhancerEffect::getEffectName(char* name) {
    copyText(name, "Q-Lumen - Lumen Enricher ", kVstMaxEffectNameLen);
    return true;
}

bool EnhancerEffect::getVendorString(char* text) {
    copyText(text, "TORVEL Soft", kVstMaxVendorStrLen);
    return true;
}

bool EnhancerEffect::getProductString(char* text) {
    copyText(text, "TORVEL Soft Q-Lumen", kVstMaxProductStrLen);
    return true;
}

VstInt32 EnhancerEffect::getVendorVersion() {
    return 101;
}

// --- Inspection -----------------------------------------------------------------------

CoefficientSet EnhancerEffect::coefficients() const {
    // Returns a copy made under the lock, so the caller gets one consistent set while other
    // threads redesign.
    const std::lock_guard<CountedMutex> lock(controlMutex_);
    return designed_;
}

const CoefficientSet& EnhancerEffect::blockCoefficients() const {
    return published_.current();
}

double EnhancerEffect::designSampleRateHz() const {
    // The rate is a plain double that setSampleRate writes on the streaming thread, hence the
    // lock. The value is the clamped rate, not necessarily the one the host gave.
    const std::lock_guard<CountedMutex> lock(controlMutex_);
    return sampleRateHz_;
}

unsigned EnhancerEffect::recomputeCount() const {
    const std::lock_guard<CountedMutex> lock(controlMutex_);
    return recomputations_;
}

unsigned long EnhancerEffect::controlLockCount() const noexcept {
    // Reads the counter without taking the mutex, so asking does not change the answer.
    return controlMutex_.acquisitionCount();
}

ProcessingSizes EnhancerEffect::processingSizes() const {
    // The two delay entries are ring lengths, each one more than the delay it gives, so with both
    // stages ready the latency is their sum minus 2.
    return {workLength_,           workCapacityFrames_.load(), compressor_.delayLength(), limiter_.delayLength(),
            limiter_.holdLength(), latencyFrames_.load()};
}

}  // namespace qlumen
