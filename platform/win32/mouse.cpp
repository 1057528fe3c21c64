// Mouse messages: the window under the cursor, client or frame, key-state flags, click
// activation and the cursor's shape; and which window last heard where the mouse is.
#include "platform/win32/mouse.h"

#include <algorithm>

#include "platform/hooks.h"
#include "platform/win32/cursor.h"
#include "platform/win32/device_windows.h"
#include "platform/win32/keyboard.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/service_state.h"
#include "platform/win32/window_geometry.h"
#include "platform/win32/window_procedure.h"
#include "platform/win32/window_registry.h"

namespace winsim {
namespace {

// The window and position of the last queued move are kept as a pair, so that a move made up after
// a window change can be dropped when it would repeat them.
struct MouseState {
    // A mouse move is due because windows changed under the cursor; it is made when the queue
    // is next read, from where the cursor is then.
    bool moveDue = false;
    // Null after a move over no window or once that window is gone; no window's handle matches
    // null, so the next due move that hits a window is then queued.
    HWND lastWindow = nullptr;
    POINT lastClient{-1, -1};
};

MouseState& Mouse() {
    return ServiceState<MouseState>();
}

[[maybe_unused]] const bool kReset = ResetWithMachine<MouseState>();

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
WPARAM KeyFlagsLocked() {
    WPARAM flags = 0;
    if (KeyHeldLocked(VK_LBUTTON)) flags |= MK_LBUTTON;
    if (KeyHeldLocked(VK_RBUTTON)) flags |= MK_RBUTTON;
    if (KeyHeldLocked(VK_SHIFT)) flags |= MK_SHIFT;
    if (KeyHeldLocked(VK_CONTROL)) flags |= MK_CONTROL;
    if (KeyHeldLocked(VK_MBUTTON)) flags |= MK_MBUTTON;
    return flags;
}

// Holds the point inside the box around all monitors; right and bottom are exclusive, hence the -
// 1. With monitors spanning x 0 to 1824 and y 0 to 768, (5000, -40) becomes (1823, 0). Without a
// backend or monitors the point is left as it is.
void ClampToDesktop(POINT& point) {
    display::Backend* backend = display::ActiveBackend();
    if (!backend || backend->Monitors().empty()) return;
    LONG left = 0, top = 0, right = 0, bottom = 0;
    // The first monitor sets all four edges, otherwise the zeros above would pull the origin into
    // the box.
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

// The top visible window whose rectangle holds the point, or null.
Window* WindowAtLocked(POINT point) {
    // The list runs from front to back, so the first match is the topmost; hidden and minimized
    // windows let the point through to those behind.
    for (HWND handle : Registry().zOrder) {
        Window* window = FindWindowLocked(handle);
        if (window && window->visible && !window->minimized && Contains(window->rect, point))
            return window;
    }
    return nullptr;
}

// Expects a point already inside the window's rectangle. With a client area starting at (503,
// 423), (600, 410) is above it and gives HTCAPTION, while (501, 450) gives HTBORDER; the top
// border counts as caption.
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

void QueueMessageLocked(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG queued{};
    queued.hwnd = window;
    queued.message = message;
    queued.wParam = wParam;
    queued.lParam = lParam;
    QueueInputMessageLocked(queued);
}

// The cursor moves even where no window is below it. A real move is queued for whatever window it
// hits, while a synthesized one is dropped if that window last heard the same position.
void QueueMoveLocked(POINT point, bool synthesized) {
    MouseState& state = Mouse();
    ClampToDesktop(point);
    MoveCursorLocked(point);
    Window* window = WindowAtLocked(point);
    if (!window) {
        state.lastWindow = nullptr;
        return;
    }
    const WindowPoint where = LocateIn(*window, point);
    // A frame position is kept apart from every client position.
    const POINT reported =
        where.inClient ? where.client : POINT{-32768 - point.x, -32768 - point.y};
    // The frame point (600, 410) is remembered as (-33368, -33178), which no client position,
    // being zero or more, can equal.
    if (synthesized && state.lastWindow == window->handle && state.lastClient.x == reported.x &&
        state.lastClient.y == reported.y)
        return;
    state.lastWindow = window->handle;
    state.lastClient = reported;
    if (where.inClient)
        QueueMessageLocked(window->handle, WM_MOUSEMOVE, KeyFlagsLocked(),
                           MAKELPARAM(where.client.x, where.client.y));
    else
        QueueMessageLocked(window->handle, WM_NCMOUSEMOVE, where.hitTest,
                           MAKELPARAM(point.x, point.y));
}

void QueueButtonLocked(const display::InputEvent& input) {
    const bool down = input.kind == display::InputEvent::Kind::ButtonDown;
    const ButtonMessages messages = MessagesOf(input.button);
    // Set before the flags are read, so a press includes its own button and a release does not;
    // done even over the bare desktop, so the held state keeps up.
    SetButtonHeldLocked(messages.virtualKey, down);
    const POINT cursor = CursorPositionLocked();
    Window* window = WindowAtLocked(cursor);
    if (!window) return;
    const WindowPoint where = LocateIn(*window, cursor);
    if (where.inClient)
        QueueMessageLocked(window->handle, down ? messages.down : messages.up, KeyFlagsLocked(),
                           MAKELPARAM(where.client.x, where.client.y));
    else
        QueueMessageLocked(window->handle, down ? messages.frameDown : messages.frameUp,
                           where.hitTest, MAKELPARAM(cursor.x, cursor.y));
}

void QueueWheelLocked(const display::InputEvent& input) {
    const HWND focus = Registry().focus;
    if (!focus || !FindWindowLocked(focus)) return;
    // The delta travels in a signed 16-bit half: -2 clicks give -240, stored as 0xFF10 in the high
    // word. 274 clicks would be 32880 and are held at 32767.
    const int delta = std::clamp(input.wheelClicks * WHEEL_DELTA, -32768, 32767);
    const WPARAM wParam =
        (KeyFlagsLocked() & 0xFFFF) | (static_cast<WPARAM>(static_cast<WORD>(delta)) << 16);
    const POINT cursor = CursorPositionLocked();
    QueueMessageLocked(focus, WM_MOUSEWHEEL, wParam, MAKELPARAM(cursor.x, cursor.y));
}

HWND FocusWindow() {
    auto lock = LockDesktop();
    return Registry().focus;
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

// The move comes first, since the button code looks up the window from the cursor's position, not
// from the input. With atCursor set, the x and y of a button or wheel input are ignored.
void QueueMouseInputLocked(const display::InputEvent& input) {
    using Kind = display::InputEvent::Kind;
    if (input.kind == Kind::MouseMove || !input.atCursor) {
        POINT point{input.x, input.y};
        // Clamped before the comparison, so a press reported beyond the edge is no move when the
        // cursor is already at that edge.
        ClampToDesktop(point);
        const POINT cursor = CursorPositionLocked();
        // Only a real move: a button where the cursor already is moves nothing.
        if (input.kind == Kind::MouseMove || point.x != cursor.x || point.y != cursor.y) {
            // The real move already tells the window under the cursor its position, so the due one
            // would be a repeat.
            Mouse().moveDue = false;
            QueueMoveLocked(point, false);
        }
    }
    if (input.kind == Kind::ButtonDown || input.kind == Kind::ButtonUp)
        QueueButtonLocked(input);
    else if (input.kind == Kind::Wheel)
        QueueWheelLocked(input);
}

// Setting a flag merges several changes into one move, worked out from the layout at the next
// read.
void NoteWindowChangeLocked(const RECT& rect) {
    if (Contains(rect, CursorPositionLocked())) Mouse().moveDue = true;
}

void QueueDueMouseMoveLocked() {
    if (!Mouse().moveDue) return;
    Mouse().moveDue = false;
    QueueMoveLocked(RefreshCursorLocked(), true);
}

// Otherwise a later window given the same handle could be taken for one that already knows the
// position.
void ForgetMouseWindowLocked(HWND window) {
    if (Mouse().lastWindow == window) Mouse().lastWindow = nullptr;
}

// Runs when a message is removed, not when it is queued: the state noted here follows the messages
// the program takes, while KeyFlagsLocked follows the input as gathered.
void NoteMouseMessageTakenLocked(const MSG& message) {
    for (display::MouseButton button :
         {display::MouseButton::Left, display::MouseButton::Right, display::MouseButton::Middle}) {
        const ButtonMessages messages = MessagesOf(button);
        if (message.message == messages.down || message.message == messages.frameDown)
            NoteButtonTakenLocked(messages.virtualKey, true);
        else if (message.message == messages.up || message.message == messages.frameUp)
            NoteButtonTakenLocked(messages.virtualKey, false);
    }
}

bool PrepareMouseMessage(const MSG& message) {
    const bool client = IsClientMessage(message.message);
    const bool frame = message.message >= WM_NCMOUSEMOVE && message.message <= WM_NCMBUTTONUP;
    // The wheel goes to the focus window, so it neither activates nor picks a cursor. Other
    // messages pass straight through, as PeekMessageA sends every input message it removes here,
    // keys included.
    if ((!client && !frame) || message.message == WM_MOUSEWHEEL) return true;
    const WORD hitTest = client ? HTCLIENT : static_cast<WORD>(message.wParam);
    const LPARAM where = MAKELPARAM(hitTest, message.message);
    bool eaten = false;
    if (IsButtonDown(message.message) && FocusWindow() != message.hwnd) {
        // Every window here is a top-level window: it is its own window to activate.
        const LRESULT answer = SendToWindow(message.hwnd, WM_MOUSEACTIVATE,
                                            reinterpret_cast<WPARAM>(message.hwnd), where);
        // Activating and eating are separate answers: MA_ACTIVATEANDEAT moves the focus yet drops
        // the press, MA_NOACTIVATE does the reverse.
        eaten = answer == MA_ACTIVATEANDEAT || answer == MA_NOACTIVATEANDEAT;
        if (answer != MA_NOACTIVATE && answer != MA_NOACTIVATEANDEAT && WindowExists(message.hwnd))
            SetFocusWindow(message.hwnd);
    }
    // The window's own handler may have destroyed it above, so it is looked up again. An eaten
    // press still gets its WM_SETCURSOR.
    if (WindowExists(message.hwnd))
        SendToWindow(message.hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(message.hwnd), where);
    return !eaten;
}

}  // namespace winsim
