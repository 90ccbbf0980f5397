// The effect editor's base: what the effect's dispatcher forwards the editor
// opcodes to. The graphical editor base (with its frame and controls) builds
// on this in the control toolkit.
#pragma once

#include "vst2/aeffect.h"

class AudioEffect;

class AEffEditor {
public:
    // Registers the editor with its effect, which owns and deletes it.
    explicit AEffEditor(AudioEffect* effect);
    virtual ~AEffEditor() = default;

    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    // [editor client thread] Hands out the editor's own rectangle; the
    // pointer stays valid as long as the editor lives.
    virtual bool getRect(ERect** rect) {
        *rect = nullptr;
        return false;
    }
    // [editor client thread] ptr is the parent window.
    virtual bool open(void* ptr) {
        systemWindow_ = ptr;
        return false;
    }
    // [editor client thread]
    virtual void close() { systemWindow_ = nullptr; }
    // [idle thread]
    virtual void idle() {}
    // [any thread] Asks for a redraw at the next idle call.
    virtual void postUpdate() {}
    // [any thread] The effect took a new value of parameter index.
    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
    // [editor client thread]
    virtual bool setKnobMode(VstInt32 /*mode*/) { return false; }

    AudioEffect* getEffect() const { return effect_; }

protected:
    AudioEffect* effect_;
    void* systemWindow_ = nullptr;
};

// Makes the editor of effect (registered with it through AEffEditor's
// constructor); null when there is none.
using EditorFactory = AEffEditor* (*)(AudioEffect* effect) noexcept;
