// A stand-in effect for the frame tests: an AEffect record whose
// dispatcher answers the editor opcodes and records on which thread each
// arrives, and whose parameter entries record the values set.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>
#include <set>
#include <vector>

#include "vst2/aeffect.h"

namespace qlumen::ui::testing {

// Posted to the fake editor's window: send the frame's Preset button a text
// from the client thread, as the plug-in's host callback does.
inline constexpr UINT kSendPresetTextCue = WM_APP + 7;

class FakeEditorEffect {
public:
    static constexpr int kEditorWidth = 300;
    static constexpr int kEditorHeight = 150;

    explicit FakeEditorEffect(int programs = 3) noexcept;
    FakeEditorEffect(const FakeEditorEffect&) = delete;
    FakeEditorEffect& operator=(const FakeEditorEffect&) = delete;

    [[nodiscard]] AEffect* record() noexcept { return &record_; }

    // Idle calls so far, and how long each one sleeps (to widen races).
    std::atomic<int> idleCalls{0};
    std::atomic<int> idleSleepMs{0};
    // Idle calls that arrived once effEditClose had begun: must stay 0.
    std::atomic<int> idleAfterClose{0};
    std::atomic<bool> idleRunning{false};
    std::atomic<bool> closeBegun{false};  // from effEditClose to the next effEditOpen

    // An effect without an editor: effEditGetRect answers no rectangle.
    std::atomic<bool> hasEditor{true};
    std::atomic<int> editOpens{0};
    std::atomic<int> editCloses{0};
    std::atomic<int> programChanges{0};
    std::atomic<int> knobMode{-1};
    std::atomic<DWORD> openThread{0};
    std::atomic<DWORD> closeThread{0};
    std::atomic<HWND> editorView{nullptr};
    // Where the Preset text goes on cue: the frame window the control was given.
    std::atomic<HWND> presetTextTarget{nullptr};
    std::atomic<HANDLE> sendingEvent{nullptr};  // set just before the cued send

    [[nodiscard]] std::set<DWORD> idleThreads() const;
    [[nodiscard]] std::vector<std::pair<int, float>> parameterCalls() const;
    void clearParameterCalls();

private:
    static VstIntPtr VSTCALLBACK dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
    static void VSTCALLBACK setParameter(AEffect* effect, VstInt32 index, float value);
    static float VSTCALLBACK getParameter(AEffect* effect, VstInt32 index);
    static LRESULT CALLBACK viewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    AEffect record_{};
    ERect rect_{0, 0, kEditorHeight, kEditorWidth};
    float parameters_[4] = {};
    mutable std::mutex lock_;
    std::set<DWORD> idleThreads_;
    std::vector<std::pair<int, float>> parameterCalls_;
};

}  // namespace qlumen::ui::testing
