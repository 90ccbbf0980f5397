// The property page that the player shows for the plug-in: a child dialog
// with the page background and three skinned buttons (Open GUI, Bypass,
// the maker's web page). It owns the editor frame and writes the user's
// settings as its window closes.
//
// An apartment object: every method, dialog message and button runs on the
// host thread that created it ([ui thread]).
#pragma once

#include <windows.h>
#include <unknwn.h>

#include "com/ComObject.h"
#include "com/ComPtr.h"
#include "com/PropertyPageImpl.h"
#include "plugin/IKestrelControl.h"
#include "ui/EditorFrame.h"
#include "ui/FrameOwner.h"
#include "win32/Dialog.h"
#include "win32/GdiObjects.h"

namespace qlumen::ui {

// The maker's web page, opened by the page's maker button.
inline constexpr char kMakerAddress[] = "http://www.torvel-soft.example/default.asp?area=2";

class KestrelPropertyPage : public com::ComObjectRoot,
                            public com::PropertyPageImpl<KestrelPropertyPage>,
                            public win32::Dialog,
                            public FrameOwner {
public:
    KestrelPropertyPage() noexcept;
    ~KestrelPropertyPage() override;

    // --- COM object -----------------------------------------------------
    [[nodiscard]] void* interfaceFor(REFIID riid) noexcept;
    // Fails when the window classes or the button font are missing.
    [[nodiscard]] HRESULT finalConstruct() noexcept;

    // --- IPropertyPage (the rest in PropertyPageImpl) ---------------------
    // [ui thread] The first object with the control interface becomes the
    // page's; objects without it are skipped; none changes nothing.
    HRESULT STDMETHODCALLTYPE SetObjects(ULONG count, IUnknown** objects) noexcept override;
    // [ui thread] Every change applies at once: nothing is left to do.
    HRESULT STDMETHODCALLTYPE Apply() noexcept override;

    // Large enough for the background, which the template's own size may
    // not be at the system's dialog units.
    [[nodiscard]] SIZE pageSize(SIZE dialogSize) const noexcept;

    // --- FrameOwner -------------------------------------------------------
    HWND ownerWindow() const noexcept override { return handle(); }
    HFONT buttonFont() const noexcept override { return buttonFont_.get(); }
    IKestrelControl* control() const noexcept override { return control_.get(); }
    AEffect* effect() const noexcept override { return effect_; }
    const PresetEntry* presetTable() const noexcept override { return presetTable_; }
    // [ui thread] Switches bypass by the object's current state; both Bypass
    // buttons follow. Nothing without a control interface.
    void toggleBypass() noexcept override;

    // [ui thread] Opens target in the user's browser; on failure, with
    // report, a message box owned by window says why. True when opened.
    bool openMakerPage(HWND window, const char* target, bool report) noexcept;

private:
    friend class com::PropertyPageImpl<KestrelPropertyPage>;

    INT_PTR handleDialogMessage(UINT message, WPARAM wParam, LPARAM lParam) noexcept override;
    void createButtons() noexcept;
    void saveSettings() noexcept;
    void paintBackground() noexcept;

    com::ComPtr<IKestrelControl> control_;
    HINSTANCE instance_;
    AEffect* effect_ = nullptr;           // not owned
    PresetEntry* presetTable_ = nullptr;  // not owned
    win32::UniqueBitmap background_;
    SIZE backgroundSize_{};
    win32::UniqueFont buttonFont_;
    bool classesRegistered_ = false;
    // Last, so that it closes an open frame while everything it uses lives.
    EditorFrame frame_;
};

// [any thread] Creation form of the page's class: plain, or aggregated
// when outer is given.
[[nodiscard]] HRESULT createKestrelPropertyPage(IUnknown* outer, REFIID riid, void** object) noexcept;

// [any thread] The text of the message box for a failed opening of target
// with the shell's result code; always terminated, cut to capacity.
void makerFailureText(INT_PTR code, const char* target, char* text, size_t capacity) noexcept;

}  // namespace qlumen::ui
