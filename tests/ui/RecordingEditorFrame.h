// What the recording stand-in of the editor frame saw; one page at a time.
#pragma once

#include <windows.h>

#include <vector>

namespace qlumen::ui {
class FrameOwner;
}

namespace qlumen::ui::test {

struct FrameLog {
    FrameOwner* owner = nullptr;
    std::vector<bool> opens;  // the force flag of each open()
    int closes = 0;
    std::vector<bool> bypassShown;
    HWND window = nullptr;          // the "open frame"
    bool openWithoutForce = false;  // what the stored settings would say
    POINT position{};

    void reset() {
        if (window != nullptr) {
            DestroyWindow(window);
        }
        *this = FrameLog{};
    }
};

extern FrameLog frameLog;

}  // namespace qlumen::ui::test
