/*
 * Turns screen points into absolute SendInput events; clicks and drags are sequences of these,
 * with a pause after each event.
 */
#include "tools/host/MouseInput.h"

namespace qlumen::host {
namespace {

INPUT mouseInput(POINT screenPoint, DWORD flags) noexcept {
    const POINT absolute = absoluteMousePosition(screenPoint);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = absolute.x;
    input.mi.dy = absolute.y;
    // A button event carries its position too, so the press or release lands on the given point.
    input.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    return input;
}

void send(POINT screenPoint, DWORD flags) noexcept {
    INPUT input = mouseInput(screenPoint, flags);
    SendInput(1, &input, sizeof input);
    // Gives the owning thread time to take each event as a separate message.
    Sleep(15);
}

}  // namespace

void moveMouse(POINT screenPoint) noexcept {
    send(screenPoint, 0);
}

void clickMouse(POINT screenPoint) noexcept {
    send(screenPoint, 0);
    send(screenPoint, MOUSEEVENTF_LEFTDOWN);
    send(screenPoint, MOUSEEVENTF_LEFTUP);
}

void dragMouse(POINT from, POINT to, int steps) noexcept {
    send(from, 0);
    send(from, MOUSEEVENTF_LEFTDOWN);
    const int count = steps > 0 ? steps : 1;
    for (int step = 1; step <= count; ++step) {
        // MulDiv rounds to nearest: 10 to 20 in 4 steps visits 13, 15, 18 and 20, ending exactly
        // on the target.
        const POINT at{from.x + MulDiv(to.x - from.x, step, count), from.y + MulDiv(to.y - from.y, step, count)};
        send(at, 0);
    }
    send(to, MOUSEEVENTF_LEFTUP);
}

}  // namespace qlumen::host
