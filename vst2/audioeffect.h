// C++ base of a VST 2 effect: owns the AEffect record, maps the dispatcher
// opcodes and the record's entry points onto virtual operations, and talks to
// the host through its callback.
//
// Each entry point is a static trampoline that recovers the object from the
// record, checks the call once (null pointers, value ranges, NaN, frame
// counts) and only then calls the virtual operation, so derived classes see
// well-formed calls only. The trampolines are noexcept: an operation that
// throws answers 0 (a block, silence) instead of unwinding into the host.
#pragma once

#include <atomic>
#include <cstddef>

#include "vst2/aeffect.h"

class AEffEditor;

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();  // deletes the editor

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The record a host uses; it lives as long as this object.
    AEffect* getAeffect() { return &effectRecord_; }
    // The object behind a record made by this class, or null for anything else.
    static AudioEffect* fromAeffect(AEffect* effect) noexcept;

    // --- Parameters -------------------------------------------------------
    // [any thread] value is already checked: finite and within 0..1.
    virtual void setParameter(VstInt32 index, float value);
    // [any thread]
    virtual float getParameter(VstInt32 index);
    // [ui thread] A change made by the user: set it, then tell the host.
    virtual void setParameterAutomated(VstInt32 index, float value);
    // [ui thread] Texts go into caller buffers of at least kVstMaxParamStrLen + 1 bytes.
    virtual void getParameterLabel(VstInt32 index, char* label);
    virtual void getParameterDisplay(VstInt32 index, char* text);
    virtual void getParameterName(VstInt32 index, char* text);

    // --- Programs ---------------------------------------------------------
    // [ui thread] program is already checked: 0 <= program < numPrograms.
    virtual void setProgram(VstInt32 program);
    // [any thread]
    virtual VstInt32 getProgram();
    // [ui thread] name is zero-terminated; text has kVstMaxProgNameLen bytes.
    virtual void setProgramName(const char* name);
    virtual void getProgramName(char* text);
    virtual VstInt32 getChunk(void** data, bool isPreset);
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset);

    // --- Processing -------------------------------------------------------
    // [streaming thread] frames > 0; all four channel pointers are non-null.
    virtual void process(float** inputs, float** outputs, VstInt32 frames);
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 frames);
    // [streaming thread] rate is finite and positive.
    virtual void setSampleRate(float rate);
    // [streaming thread] frames >= 0.
    virtual void setBlockSize(VstInt32 frames);
    // [streaming thread]
    virtual void suspend();
    virtual void resume();
    virtual float getVu();

    // --- Life cycle -------------------------------------------------------
    // [ui thread]
    virtual void open();
    virtual void close();

    // [any thread] The dispatcher's opcode mapping; derived classes extend it.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // --- Set-up and host calls --------------------------------------------
    void setUniqueID(VstInt32 id) { effectRecord_.uniqueID = id; }
    void setNumInputs(VstInt32 count) { effectRecord_.numInputs = count; }
    void setNumOutputs(VstInt32 count) { effectRecord_.numOutputs = count; }
    void hasVu(bool state);
    void canProcessReplacing(bool state);
    void setInitialDelay(VstInt32 frames) { effectRecord_.initialDelay = frames; }
    // Takes ownership of the editor and announces it in the record's flags.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor_; }
    float getSampleRate() const { return sampleRate_; }
    VstInt32 getBlockSize() const { return blockSize_; }

    // Asks the host; answers 0 when there is no host callback.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

    // Formats value with its integer digits, a point and as many fraction
    // digits as make eight characters (a leading minus counts).
    static void float2string(float value, char* text, std::size_t capacity = kVstMaxParamStrLen + 1);
    // Bounded, always terminated copy.
    static void copyText(char* destination, const char* source, std::size_t capacity);

protected:
    AEffect effectRecord_{};
    audioMasterCallback audioMaster_;
    AEffEditor* editor_ = nullptr;
    float sampleRate_ = 44100.0f;
    VstInt32 blockSize_ = 1024;
    VstInt32 numPrograms_;
    VstInt32 numParams_;
    std::atomic<VstInt32> curProgram_{0};

private:
    static VstIntPtr VSTCALLBACK dispatchEntry(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                               void* ptr, float opt) noexcept;
    static void VSTCALLBACK processEntry(AEffect* effect, float** inputs, float** outputs, VstInt32 frames) noexcept;
    static void VSTCALLBACK processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                                  VstInt32 frames) noexcept;
    static void VSTCALLBACK setParameterEntry(AEffect* effect, VstInt32 index, float value) noexcept;
    static float VSTCALLBACK getParameterEntry(AEffect* effect, VstInt32 index) noexcept;
    static bool processCallIsSound(float** inputs, float** outputs, VstInt32 frames) noexcept;
};
