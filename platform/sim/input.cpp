// Injected input: it joins the host's input and becomes messages exactly as that would.
#include "platform/sim.h"
#include "platform/win32/desktop_state.h"
#include "platform/win32/winsim_hooks.h"

namespace sim {

void InjectKeyDown(uint32_t virtualKey) {
    winsim::QueueRawInput(winsim::RawInput{winsim::RawInput::Kind::KeyDown, virtualKey});
}

void InjectKeyUp(uint32_t virtualKey) {
    winsim::QueueRawInput(winsim::RawInput{winsim::RawInput::Kind::KeyUp, virtualKey});
}

void InjectMouseMove(int desktopX, int desktopY) {
    winsim::QueueRawInput(winsim::RawInput{winsim::RawInput::Kind::MouseMove, 0, 0, false,
                                           POINT{desktopX, desktopY}});
}

namespace {

void InjectAtCursor(winsim::RawInput::Kind kind, display::MouseButton button, int wheelClicks) {
    winsim::RawInput input{kind};
    input.atCursor = true;
    input.button = button;
    input.wheelClicks = wheelClicks;
    winsim::QueueRawInput(input);
}

}  // namespace

void InjectMouseButtonDown(display::MouseButton button) {
    InjectAtCursor(winsim::RawInput::Kind::ButtonDown, button, 0);
}

void InjectMouseButtonUp(display::MouseButton button) {
    InjectAtCursor(winsim::RawInput::Kind::ButtonUp, button, 0);
}

void InjectMouseWheel(int clicks) {
    InjectAtCursor(winsim::RawInput::Kind::Wheel, display::MouseButton::Left, clicks);
}

}  // namespace sim
