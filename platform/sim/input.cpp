// Injected input: it joins the host's input and becomes messages exactly as that would.
#include "platform/sim.h"
#include "platform/win32/pending_input.h"
#include "platform/win32/quit_after.h"

namespace sim {
namespace {

// Builds display::InputEvent values and hands each one to winsim::QueueInput. Key events go
// through Inject, buttons and the wheel go through InjectAtCursor, and a mouse move fills in its
// own desktop position.
void Inject(display::InputEvent::Kind kind, uint32_t virtualKey = 0) {
    display::InputEvent event;
    event.kind = kind;
    event.virtualKey = virtualKey;
    winsim::QueueInput(event);
}

void InjectAtCursor(display::InputEvent::Kind kind, display::MouseButton button, int wheelClicks) {
    display::InputEvent event;
    event.kind = kind;
    // Marks the event as happening wherever the cursor is, which is why no position is filled in.
    event.atCursor = true;
    event.button = button;
    event.wheelClicks = wheelClicks;
    winsim::QueueInput(event);
}

}  // namespace

void InjectKeyDown(uint32_t virtualKey) {
    Inject(display::InputEvent::Kind::KeyDown, virtualKey);
}

void InjectKeyUp(uint32_t virtualKey) {
    Inject(display::InputEvent::Kind::KeyUp, virtualKey);
}

void InjectMouseMove(int desktopX, int desktopY) {
    display::InputEvent event;
    event.kind = display::InputEvent::Kind::MouseMove;
    event.x = desktopX;
    event.y = desktopY;
    winsim::QueueInput(event);
}

void InjectMouseButtonDown(display::MouseButton button) {
    InjectAtCursor(display::InputEvent::Kind::ButtonDown, button, 0);
}

void InjectMouseButtonUp(display::MouseButton button) {
    InjectAtCursor(display::InputEvent::Kind::ButtonUp, button, 0);
}

// Left only fills the button parameter: the turn itself is carried by the clicks, where the button
// events pass 0.
void InjectMouseWheel(int clicks) {
    InjectAtCursor(display::InputEvent::Kind::Wheel, display::MouseButton::Left, clicks);
}

}  // namespace sim
