#include "tests/ui/FakeEditorEffect.h"

#include "win32/UiMessages.h"

namespace qlumen::ui::testing {
namespace {

constexpr char kViewClassName[] = "QlumenFakeEditorView";

FakeEditorEffect& self(AEffect* effect) {
    return *static_cast<FakeEditorEffect*>(effect->object);
}

}  // namespace

FakeEditorEffect::FakeEditorEffect(int programs) noexcept {
    record_.magic = kEffectMagic;
    record_.dispatcher = dispatcher;
    record_.setParameter = setParameter;
    record_.getParameter = getParameter;
    record_.numPrograms = programs;
    record_.numParams = 4;
    // The callbacks cast this pointer back, so the object must stay at one address while the
    // record is in use.
    record_.object = this;

    WNDCLASSEXA viewClass{};
    viewClass.cbSize = sizeof viewClass;
    viewClass.lpfnWndProc = viewProcedure;
    viewClass.hInstance = GetModuleHandleA(nullptr);
    viewClass.lpszClassName = kViewClassName;
    viewClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassExA(&viewClass);  // fails harmlessly when already there
}

// Returns a copy made under the lock, so the caller can walk it while idle calls keep inserting.
std::set<DWORD> FakeEditorEffect::idleThreads() const {
    const std::lock_guard guard(lock_);
    return idleThreads_;
}

std::vector<std::pair<int, float>> FakeEditorEffect::parameterCalls() const {
    const std::lock_guard guard(lock_);
    return parameterCalls_;
}

void FakeEditorEffect::clearParameterCalls() {
    const std::lock_guard guard(lock_);
    parameterCalls_.clear();
}

VstIntPtr VSTCALLBACK FakeEditorEffect::dispatcher(AEffect* effect, VstInt32 opcode, VstInt32, VstIntPtr value,
                                                   void* ptr, float) {
    FakeEditorEffect& fake = self(effect);
    switch (opcode) {
        case effEditGetRect:
            *static_cast<ERect**>(ptr) = fake.hasEditor ? &fake.rect_ : nullptr;
            return fake.hasEditor ? 1 : 0;
        case effEditOpen: {
            fake.openThread = GetCurrentThreadId();
            ++fake.editOpens;
            fake.closeBegun = false;
            const HWND view =
                CreateWindowExA(0, kViewClassName, "", WS_CHILD | WS_VISIBLE, 0, 0, kEditorWidth, kEditorHeight,
                                static_cast<HWND>(ptr), nullptr, GetModuleHandleA(nullptr), &fake);
            fake.editorView = view;
            return view != nullptr ? 1 : 0;
        }
        case effEditClose:
            fake.closeBegun = true;
            if (fake.idleRunning) {
                ++fake.idleAfterClose;  // an idle call still under way
            }
            fake.closeThread = GetCurrentThreadId();
            ++fake.editCloses;
            if (HWND view = fake.editorView.exchange(nullptr)) {
                DestroyWindow(view);
            }
            return 1;
        case effEditIdle: {
            fake.idleRunning = true;
            const bool closing = fake.closeBegun.load();
            {
                const std::lock_guard guard(fake.lock_);
                fake.idleThreads_.insert(GetCurrentThreadId());
            }
            if (closing) {
                ++fake.idleAfterClose;
            }
            if (const int sleep = fake.idleSleepMs.load(); sleep > 0) {
                Sleep(static_cast<DWORD>(sleep));
            }
            ++fake.idleCalls;
            fake.idleRunning = false;
            return 1;
        }
        case effSetEditKnobMode:
            fake.knobMode = static_cast<int>(value);
            return 1;
        case effSetProgram:
            ++fake.programChanges;
            return 0;
        default:
            return 0;
    }
}

void VSTCALLBACK FakeEditorEffect::setParameter(AEffect* effect, VstInt32 index, float value) {
    FakeEditorEffect& fake = self(effect);
    const std::lock_guard guard(fake.lock_);
    // An index outside 0 to 3 stores nothing but is still logged: (4, 0.5) only adds that pair to
    // the calls.
    if (index >= 0 && index < 4) {
        fake.parameters_[index] = value;
    }
    fake.parameterCalls_.emplace_back(index, value);
}

float VSTCALLBACK FakeEditorEffect::getParameter(AEffect* effect, VstInt32 index) {
    FakeEditorEffect& fake = self(effect);
    const std::lock_guard guard(fake.lock_);
    return index >= 0 && index < 4 ? fake.parameters_[index] : 0.0f;
}

LRESULT CALLBACK FakeEditorEffect::viewProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    }
    auto* fake = reinterpret_cast<FakeEditorEffect*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == kSendPresetTextCue && fake != nullptr) {
        // Signalled first because SendMessageA blocks until the button's thread handles the
        // message; a waiter would otherwise learn of the send only after it ended.
        if (HANDLE sending = fake->sendingEvent.load()) {
            SetEvent(sending);
        }
        // As the host callback does: across threads, to the page thread's button.
        const HWND button = GetDlgItem(fake->presetTextTarget.load(), IDC_FRAME_PRESET);
        SendMessageA(button, BTN_SETTEXT, 0, reinterpret_cast<LPARAM>("Custom"));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace qlumen::ui::testing
