/*
 * Ties an editor to its effect during construction; a null effect leaves the editor unregistered.
 */
#include "vst2/aeffeditor.h"

#include "vst2/audioeffect.h"

AEffEditor::AEffEditor(AudioEffect* effect) : effect_(effect) {
    if (effect != nullptr) effect->setEditor(this);
}
