/*
 * Tests the desktop helpers for moving the pointer, sending wheel and key input, capturing pixels
 * and comparing pictures, against the real screen. Target puts a window of one known colour at a
 * known place, so that a capture can be compared with a picture built in memory. The same window
 * records the mouse messages it receives, and the modifier test sends input first and reads the
 * recorded list afterwards. The tests share the one cursor, keyboard and screen, so a modifier key
 * must be up again before a case ends.
 */
#include "tests/support/WindowsUi.h"

#include <gtest/gtest.h>

#include <vector>

namespace qlumen::test {
namespace {

constexpr std::uint32_t kFill = rgb(10, 200, 30);
constexpr RECT kBounds{50, 60, 114, 108};  // 64 x 48 on the screen

// A top-level window of one colour that records the mouse messages it takes.
class Target {
public:
    Target() {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Target::procedure;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        // No WM_PAINT handler is needed: DefWindowProcA erases the background with this brush.
        // WS_POPUP has no border or caption, so the client area is the whole 64 x 48 rectangle and
        // matches a screen capture of kBounds.
        windowClass.hbrBackground = brush_;
        windowClass.lpszClassName = "QlumenSupportTarget";
        RegisterClassExA(&windowClass);
        window_ = CreateWindowExA(WS_EX_TOPMOST, windowClass.lpszClassName, "target", WS_POPUP | WS_VISIBLE,
                                  kBounds.left, kBounds.top, kBounds.right - kBounds.left, kBounds.bottom - kBounds.top,
                                  nullptr, nullptr, windowClass.hInstance, nullptr);
        // Set only once the window exists, so messages sent during creation find a null pointer in
        // procedure and are not recorded.
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        SetForegroundWindow(window_);
        pumpFor(200);
    }
    ~Target() {
        // The window goes before its class, because a class with a living window can't be
        // unregistered. Unregistering lets the next test register the same name again.
        DestroyWindow(window_);
        UnregisterClassA("QlumenSupportTarget", GetModuleHandleA(nullptr));
        DeleteObject(brush_);
    }
    // The window keeps a pointer to this object, and a copy would destroy the same window a second
    // time.
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    [[nodiscard]] HWND handle() const { return window_; }

    struct Message {
        UINT id;
        WPARAM wParam;
    };
    std::vector<Message> messages;

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* target = reinterpret_cast<Target*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        // Just these two messages are kept. The modifier test relies on it when it counts anything
        // that is not a move as a wheel message.
        if (target != nullptr && (message == WM_MOUSEMOVE || message == WM_MOUSEWHEEL)) {
            target->messages.push_back({message, wParam});
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    HBRUSH brush_ = CreateSolidBrush(colorRef(kFill));
    HWND window_ = nullptr;
};

Pixels filled(int width, int height, std::uint32_t value) {
    Pixels pixels;
    pixels.width = width;
    pixels.height = height;
    pixels.values.assign(static_cast<size_t>(width) * height, value);
    return pixels;
}

bool cursorAt(POINT expected) {
    POINT cursor{};
    return GetCursorPos(&cursor) && cursor.x == expected.x && cursor.y == expected.y;
}

TEST(WindowsUi, ThePointerLandsOnThePixelAimedAtAcrossTheScreen) {
    // Coordinates start at 0, so on a screen 1920 wide the last pixel is 1919.
    const LONG right = GetSystemMetrics(SM_CXSCREEN) - 1;
    const LONG bottom = GetSystemMetrics(SM_CYSCREEN) - 1;
    const POINT points[] = {{0, 0},
                            {right, bottom},
                            {right, 0},
                            {0, bottom},
                            {1, 1},
                            {right / 2, bottom / 2},
                            {333, 777},
                            {right - 1, bottom - 1},
                            {kBounds.left, kBounds.top}};
    for (const POINT point : points) {
        moveToScreen(point);
        EXPECT_TRUE(waitFor([&] { return cursorAt(point); }, 2000)) << point.x << ", " << point.y;
    }
}

TEST(WindowsUi, TheWindowAndTheScreenShowTheSamePixels) {
    Target target;
    const int width = kBounds.right - kBounds.left;
    const int height = kBounds.bottom - kBounds.top;
    const Pixels expected = filled(width, height, kFill);

    const Pixels client = capture(target.handle());
    ASSERT_EQ(client.width, width);
    ASSERT_EQ(client.height, height);
    EXPECT_EQ(differingPixels(client, expected, width, height), 0);
    const Pixels screen = captureScreen(kBounds);
    ASSERT_EQ(screen.width, width);
    ASSERT_EQ(screen.height, height);
    EXPECT_EQ(differingPixels(screen, expected, width, height), 0);

    // One column beyond both pictures, and one pixel of another colour.
    EXPECT_EQ(differingPixels(screen, expected, width + 1, height), height);
    // A copy with one pixel changed at column 7 of row 5, index 5 * 64 + 7 = 327, so exactly one
    // difference must be counted.
    Pixels changed = expected;
    changed.values[static_cast<size_t>(5) * width + 7] = rgb(1, 2, 3);
    EXPECT_EQ(differingPixels(screen, changed, width, height), 1);
    EXPECT_TRUE(changed.contains(rgb(1, 2, 3)));
    EXPECT_FALSE(screen.contains(rgb(1, 2, 3)));

    // Left equals right, so the rectangle has no area and the capture must hold no values.
    EXPECT_TRUE(captureScreen(RECT{10, 10, 10, 20}).values.empty());
}

TEST(WindowsUi, AModifierSentWithTheMouseEventIsSeenHeld) {
    Target target;
    const POINT inside{kBounds.left + 20, kBounds.top + 20};
    struct Case {
        WORD key;
        WPARAM flag;
    };
    for (const Case test : {Case{VK_SHIFT, MK_SHIFT}, Case{VK_CONTROL, MK_CONTROL}}) {
        target.messages.clear();
        ASSERT_TRUE(runWhileDispatching([&] {
            // This first move carries no key and brings the pointer over the window. The pauses
            // keep the moves apart, since Windows merges mouse moves that are still waiting in the
            // queue.
            moveToScreen(inside);
            Sleep(50);
            moveToScreen({inside.x + 5, inside.y + 3}, test.key);
            Sleep(50);
            wheelNotches(-2, test.key);
            Sleep(50);
            // Releases the modifier for the next case; the last check below reads the high bit,
            // which is set while a key is down.
            holdKey(test.key, false);
        }));
        pumpFor(100);
        std::vector<WPARAM> moves;
        std::vector<WPARAM> wheels;
        for (const Target::Message& message : target.messages) {
            (message.id == WM_MOUSEMOVE ? moves : wheels).push_back(message.wParam);
        }
        ASSERT_FALSE(moves.empty());
        // Earlier moves may lack the flag, so only the last one, sent with the key, is checked.
        EXPECT_EQ(moves.back() & test.flag, test.flag) << "key " << test.key;
        ASSERT_EQ(wheels.size(), 1u);
        EXPECT_EQ(GET_KEYSTATE_WPARAM(wheels[0]) & test.flag, test.flag) << "key " << test.key;
        // Both notches must arrive in a single message, with a delta of -2 * 120 = -240.
        EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[0]), -2 * WHEEL_DELTA);
        EXPECT_EQ(GetAsyncKeyState(test.key) & 0x8000, 0) << "key " << test.key << " left held";
    }
}

}  // namespace
}  // namespace qlumen::test
