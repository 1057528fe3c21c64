// Mouse messages: the window under the cursor, client or frame, key-state flags, click
// activation and the cursor's shape.
#include "platform/win32/mouse.h"

#include <algorithm>

#include "platform/win32/winsim_hooks.h"

namespace winsim {
namespace {

struct ButtonMessages {
    UINT down, up, frameDown, frameUp;
    uint32_t virtualKey;
};

ButtonMessages MessagesOf(display::MouseButton button) {
    switch (button) {
        case display::MouseButton::Right:
            return {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_NCRBUTTONDOWN, WM_NCRBUTTONUP, VK_RBUTTON};
        case display::MouseButton::Middle:
            return {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_NCMBUTTONDOWN, WM_NCMBUTTONUP, VK_MBUTTON};
        case display::MouseButton::Left:
            break;
    }
    return {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_NCLBUTTONDOWN, WM_NCLBUTTONUP, VK_LBUTTON};
}

bool IsButtonDown(UINT message) {
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
        case WM_NCMBUTTONDOWN:
            return true;
        default:
            return false;
    }
}

bool IsClientMessage(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

// The buttons held and Shift and Ctrl, as the input stands (a press counts itself).
WPARAM KeyFlagsLocked(const DesktopState& state) {
    WPARAM flags = 0;
    if (state.keyDown[VK_LBUTTON]) flags |= MK_LBUTTON;
    if (state.keyDown[VK_RBUTTON]) flags |= MK_RBUTTON;
    if (state.keyDown[VK_SHIFT]) flags |= MK_SHIFT;
    if (state.keyDown[VK_CONTROL]) flags |= MK_CONTROL;
    if (state.keyDown[VK_MBUTTON]) flags |= MK_MBUTTON;
    return flags;
}

void ClampToDesktop(POINT& point) {
    display::Backend* backend = Backend();
    if (!backend || backend->Monitors().empty()) return;
    LONG left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const display::Monitor& m : backend->Monitors()) {
        if (first || m.x < left) left = m.x;
        if (first || m.y < top) top = m.y;
        if (first || m.x + m.width > right) right = m.x + m.width;
        if (first || m.y + m.height > bottom) bottom = m.y + m.height;
        first = false;
    }
    point.x = std::clamp(point.x, left, right - 1);
    point.y = std::clamp(point.y, top, bottom - 1);
}

// Where `point` falls in `window`: its client coordinates, or the frame's hit-test code.
struct WindowPoint {
    bool inClient = false;
    POINT client{};
    WORD hitTest = HTNOWHERE;
};

WindowPoint LocateIn(const Window& window, POINT point) {
    const RECT client = ClientRectOnDesktop(window);
    WindowPoint where;
    if (point.x >= client.left && point.x < client.right && point.y >= client.top &&
        point.y < client.bottom) {
        where.inClient = true;
        where.client = POINT{point.x - client.left, point.y - client.top};
        where.hitTest = HTCLIENT;
    } else {
        where.hitTest = point.y < client.top ? HTCAPTION : HTBORDER;
    }
    return where;
}

void QueueMessageLocked(DesktopState& state, HWND window, UINT message, WPARAM wParam,
                        LPARAM lParam) {
    MSG queued{};
    queued.hwnd = window;
    queued.message = message;
    queued.wParam = wParam;
    queued.lParam = lParam;
    StampLocked(state, queued);
    state.hardware.push_back(queued);
}

void QueueMoveLocked(DesktopState& state, POINT point, bool synthesized) {
    ClampToDesktop(point);
    state.cursor = point;
    Window* window = WindowAtLocked(point);
    if (!window) {
        state.lastMouseWindow = nullptr;
        return;
    }
    const WindowPoint where = LocateIn(*window, point);
    // A frame position is kept apart from every client position.
    const POINT reported =
        where.inClient ? where.client : POINT{-32768 - point.x, -32768 - point.y};
    if (synthesized && state.lastMouseWindow == window->handle &&
        state.lastMouseClient.x == reported.x && state.lastMouseClient.y == reported.y)
        return;
    state.lastMouseWindow = window->handle;
    state.lastMouseClient = reported;
    MSG message{};
    message.hwnd = window->handle;
    if (where.inClient) {
        message.message = WM_MOUSEMOVE;
        message.wParam = KeyFlagsLocked(state);
        message.lParam = MAKELPARAM(where.client.x, where.client.y);
    } else {
        message.message = WM_NCMOUSEMOVE;
        message.wParam = where.hitTest;
        message.lParam = MAKELPARAM(point.x, point.y);
    }
    StampLocked(state, message);
    // Mouse moves are merged: a waiting move to the same window takes the newer position.
    if (!state.hardware.empty()) {
        MSG& last = state.hardware.back();
        if (last.hwnd == message.hwnd &&
            (last.message == WM_MOUSEMOVE || last.message == WM_NCMOUSEMOVE)) {
            last = message;
            return;
        }
    }
    state.hardware.push_back(message);
}

void QueueButtonLocked(DesktopState& state, const display::InputEvent& input) {
    const bool down = input.kind == display::InputEvent::Kind::ButtonDown;
    const ButtonMessages messages = MessagesOf(input.button);
    state.keyDown[messages.virtualKey] = down;
    Window* window = WindowAtLocked(state.cursor);
    if (!window) return;
    const WindowPoint where = LocateIn(*window, state.cursor);
    if (where.inClient)
        QueueMessageLocked(state, window->handle, down ? messages.down : messages.up,
                           KeyFlagsLocked(state), MAKELPARAM(where.client.x, where.client.y));
    else
        QueueMessageLocked(state, window->handle, down ? messages.frameDown : messages.frameUp,
                           where.hitTest, MAKELPARAM(state.cursor.x, state.cursor.y));
}

void QueueWheelLocked(DesktopState& state, const display::InputEvent& input) {
    if (!state.focus || !FindWindowLocked(state.focus)) return;
    const int delta = std::clamp(input.wheelClicks * WHEEL_DELTA, -32768, 32767);
    const WPARAM wParam =
        (KeyFlagsLocked(state) & 0xFFFF) | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16);
    QueueMessageLocked(state, state.focus, WM_MOUSEWHEEL, wParam,
                       MAKELPARAM(state.cursor.x, state.cursor.y));
}

}  // namespace

bool IsMouseInput(const display::InputEvent& input) {
    switch (input.kind) {
        case display::InputEvent::Kind::MouseMove:
        case display::InputEvent::Kind::ButtonDown:
        case display::InputEvent::Kind::ButtonUp:
        case display::InputEvent::Kind::Wheel:
            return true;
        default:
            return false;
    }
}

void QueueMouseInputLocked(DesktopState& state, const display::InputEvent& input) {
    PlaceCursorLocked(state);
    if (input.kind == display::InputEvent::Kind::MouseMove || !input.atCursor) {
        POINT point{input.x, input.y};
        ClampToDesktop(point);
        // Only a real move: a button where the cursor already is moves nothing.
        if (input.kind == display::InputEvent::Kind::MouseMove || point.x != state.cursor.x ||
            point.y != state.cursor.y) {
            state.mouseMoveDue = false;
            QueueMoveLocked(state, point, false);
        }
    }
    if (input.kind == display::InputEvent::Kind::ButtonDown ||
        input.kind == display::InputEvent::Kind::ButtonUp)
        QueueButtonLocked(state, input);
    else if (input.kind == display::InputEvent::Kind::Wheel)
        QueueWheelLocked(state, input);
}

void QueueSynthesizedMouseMoveLocked(DesktopState& state, POINT point) {
    QueueMoveLocked(state, point, true);
}

void NoteMouseMessageTakenLocked(DesktopState& state, const MSG& message) {
    for (display::MouseButton button :
         {display::MouseButton::Left, display::MouseButton::Right, display::MouseButton::Middle}) {
        const ButtonMessages messages = MessagesOf(button);
        if (message.message == messages.down || message.message == messages.frameDown)
            state.messageKeyDown[messages.virtualKey] = true;
        else if (message.message == messages.up || message.message == messages.frameUp)
            state.messageKeyDown[messages.virtualKey] = false;
    }
}

bool PrepareMouseMessage(const MSG& message) {
    const bool client = IsClientMessage(message.message);
    const bool frame = message.message >= WM_NCMOUSEMOVE && message.message <= WM_NCMBUTTONUP;
    if ((!client && !frame) || message.message == WM_MOUSEWHEEL) return true;
    const WORD hitTest = client ? HTCLIENT : static_cast<WORD>(message.wParam);
    const LPARAM where = MAKELPARAM(hitTest, message.message);
    bool eaten = false;
    if (IsButtonDown(message.message) && GetFocus() != message.hwnd) {
        // Every window here is a top-level window: it is its own window to activate.
        const LRESULT answer = SendToWindow(message.hwnd, WM_MOUSEACTIVATE,
                                            reinterpret_cast<WPARAM>(message.hwnd), where);
        eaten = answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT;
        if (answer != MA_NOACTIVATE && answer != MA_NOACTIVATEANDEAT && IsWindow(message.hwnd))
            SetFocusWindow(message.hwnd);
    }
    if (IsWindow(message.hwnd))
        SendToWindow(message.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(message.hwnd), where);
    return !eaten;
}

}  // namespace winsim
