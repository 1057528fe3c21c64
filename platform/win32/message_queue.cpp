// The thread's message queue. PeekMessageA first gathers what arrived (host input, injected
// input, a signal's quit request, a mouse move due because windows changed under the
// cursor) and turns it into input messages aimed at their windows; then it hands out, in
// the order Windows does: posted messages, input messages, WM_PAINT for windows that need
// painting, and last WM_QUIT once PostQuitMessage was called and nothing else is waiting.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sim.h"
#include "platform/win32/desktop_state.h"
#include "platform/win32/keyboard.h"
#include "platform/win32/process_entry.h"
#include "platform/win32/winsim_hooks.h"

namespace winsim {
namespace {

constexpr size_t kPostedLimit = 10000;  // as Windows limits a thread's posted messages

std::atomic<bool> gQuitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

bool Matches(const MSG& message, HWND filter, UINT first, UINT last) {
    if (filter == reinterpret_cast<HWND>(-1)) {
        if (message.hwnd) return false;
    } else if (filter && message.hwnd != filter) {
        return false;
    }
    return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

void Stamp(DesktopState& state, MSG& message) {
    PlaceCursorLocked(state);
    message.time = TickCount();
    message.pt = state.cursor;
}

WPARAM MouseKeyFlagsLocked(const DesktopState& state) {
    WPARAM flags = 0;
    if (state.keyDown[VK_SHIFT]) flags |= MK_SHIFT;
    if (state.keyDown[VK_CONTROL]) flags |= MK_CONTROL;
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

// A mouse move at `point` for the window under it. A synthesized move (windows changed
// under a cursor that stood still) is skipped when that window already knows this position.
void MakeMouseMoveLocked(DesktopState& state, POINT point, bool synthesized) {
    ClampToDesktop(point);
    state.cursor = point;
    Window* window = WindowAtLocked(point);
    if (!window) {
        state.lastMouseWindow = nullptr;
        return;
    }
    const RECT client = ClientRectOnDesktop(*window);
    MSG message{};
    message.hwnd = window->handle;
    POINT reported;
    if (point.x >= client.left && point.x < client.right && point.y >= client.top &&
        point.y < client.bottom) {
        reported = POINT{point.x - client.left, point.y - client.top};
        message.message = WM_MOUSEMOVE;
        message.wParam = MouseKeyFlagsLocked(state);
        message.lParam = MAKELPARAM(reported.x, reported.y);
    } else {
        reported = POINT{-32768 - point.x, -32768 - point.y};  // never equal to a client position
        message.message = WM_NCMOUSEMOVE;
        message.wParam = point.y < client.top ? HTCAPTION : HTBORDER;
        message.lParam = MAKELPARAM(point.x, point.y);
    }
    if (synthesized && state.lastMouseWindow == window->handle &&
        state.lastMouseClient.x == reported.x && state.lastMouseClient.y == reported.y)
        return;
    state.lastMouseWindow = window->handle;
    state.lastMouseClient = reported;
    Stamp(state, message);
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

void GatherInputLocked(DesktopState& state) {
    if (gQuitRequested.exchange(false)) {
        state.quitPending = true;
        state.quitCode = 0;
    }
    if (state.quitAfterFrames > 0 && !state.quitAfterInjected &&
        sim::PresentCount(0) >= state.quitAfterFrames) {
        state.quitAfterInjected = true;
        state.rawInput.push_back(RawInput{RawInput::Kind::KeyDown, VK_ESCAPE});
        state.rawInput.push_back(RawInput{RawInput::Kind::KeyUp, VK_ESCAPE});
    }
    if (display::Backend* backend = Backend()) {
        display::InputEvent event;
        while (backend->PollInput(event)) {
            switch (event.kind) {
                case display::InputEvent::Kind::Quit:
                    state.quitPending = true;
                    state.quitCode = 0;
                    break;
                case display::InputEvent::Kind::KeyDown:
                case display::InputEvent::Kind::KeyUp:
                    state.rawInput.push_back(RawInput{
                        event.kind == display::InputEvent::Kind::KeyDown ? RawInput::Kind::KeyDown
                                                                         : RawInput::Kind::KeyUp,
                        event.virtualKey, event.scanCode, event.repeat});
                    break;
                case display::InputEvent::Kind::MouseMove:
                    state.rawInput.push_back(
                        RawInput{RawInput::Kind::MouseMove, 0, 0, false, POINT{event.x, event.y}});
                    break;
            }
        }
    }
    PlaceCursorLocked(state);
    while (!state.rawInput.empty()) {
        RawInput input = state.rawInput.front();
        state.rawInput.pop_front();
        if (input.kind == RawInput::Kind::MouseMove) {
            state.mouseMoveDue = false;
            MakeMouseMoveLocked(state, input.position, false);
        } else if (MSG message; MakeKeyMessageLocked(state, input, message)) {
            Stamp(state, message);
            state.hardware.push_back(message);
        }
    }
    if (state.mouseMoveDue) {
        state.mouseMoveDue = false;
        RefreshCursorLocked(state);
        MakeMouseMoveLocked(state, state.cursor, true);
    }
}

}  // namespace

void RequestQuitFromSignal() {
    gQuitRequested.store(true);
}

void SetQuitAfterFrames(int frames) {
    auto lock = LockDesktop();
    Desktop().quitAfterFrames = frames > 0 ? frames : 0;
    Desktop().quitAfterInjected = false;
}

void QueueRawInput(const RawInput& input) {
    auto lock = LockDesktop();
    Desktop().rawInput.push_back(input);
}

}  // namespace winsim

using namespace winsim;

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
    sim::NoteCall("PeekMessageA");
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DesktopState& state = Desktop();
    auto lock = LockDesktop();
    if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !FindWindowLocked(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const bool remove = (wRemoveMsg & PM_REMOVE) != 0;
    GatherInputLocked(state);

    auto posted = std::find_if(state.posted.begin(), state.posted.end(), [&](const MSG& m) {
        return Matches(m, hWnd, wMsgFilterMin, wMsgFilterMax);
    });
    if (posted != state.posted.end()) {
        *lpMsg = *posted;
        if (remove) state.posted.erase(posted);
        return TRUE;
    }

    auto input = std::find_if(state.hardware.begin(), state.hardware.end(), [&](const MSG& m) {
        return Matches(m, hWnd, wMsgFilterMin, wMsgFilterMax);
    });
    if (input != state.hardware.end()) {
        *lpMsg = *input;
        if (!remove) return TRUE;
        state.hardware.erase(input);
        NoteKeyMessageTakenLocked(state, *lpMsg);
        if (lpMsg->message == WM_MOUSEMOVE || lpMsg->message == WM_NCMOUSEMOVE) {
            // The window under the cursor chooses the cursor before it hears of the move.
            const WORD hitTest =
                lpMsg->message == WM_MOUSEMOVE ? HTCLIENT : static_cast<WORD>(lpMsg->wParam);
            const HWND target = lpMsg->hwnd;
            const UINT mouseMessage = lpMsg->message;
            lock.unlock();
            SendToWindow(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                         MAKELPARAM(hitTest, mouseMessage));
        }
        return TRUE;
    }

    if ((wMsgFilterMin == 0 && wMsgFilterMax == 0) ||
        (WM_PAINT >= wMsgFilterMin && WM_PAINT <= wMsgFilterMax)) {
        for (HWND handle : state.zOrder) {
            Window* window = FindWindowLocked(handle);
            if (!window || !window->visible || window->minimized || !window->needsPaint) continue;
            if (hWnd && hWnd != handle) continue;
            // Stays due until the window is painted (the default procedure or ValidateRect).
            *lpMsg = MSG{};
            lpMsg->hwnd = handle;
            lpMsg->message = WM_PAINT;
            Stamp(state, *lpMsg);
            return TRUE;
        }
    }

    // WM_QUIT is handed out whatever the filter, once nothing else is waiting.
    if (state.quitPending) {
        *lpMsg = MSG{};
        lpMsg->message = WM_QUIT;
        lpMsg->wParam = static_cast<WPARAM>(state.quitCode);
        Stamp(state, *lpMsg);
        if (remove) state.quitPending = false;
        return TRUE;
    }
    return FALSE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    sim::NoteCall("GetMessageA");
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // Waits by polling: the host's input arrives only through the backend's poll.
    while (!PeekMessageA(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE)) {
        if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !IsWindow(hWnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(1));  // not counted as the program's Sleep
    }
    return lpMsg->message != WM_QUIT;
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    sim::NoteCall("PostMessageA");
    DesktopState& state = Desktop();
    auto lock = LockDesktop();
    std::vector<HWND> targets;
    if (hWnd == HWND_BROADCAST)
        targets = state.zOrder;
    else if (!hWnd || FindWindowLocked(hWnd))
        targets.push_back(hWnd);  // a null window makes a thread message
    else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (state.posted.size() + targets.size() > kPostedLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    for (HWND target : targets) {
        MSG message{target, Msg, wParam, lParam, 0, {}};
        Stamp(state, message);
        state.posted.push_back(message);
    }
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
    sim::NoteCall("PostQuitMessage");
    auto lock = LockDesktop();
    Desktop().quitPending = true;
    Desktop().quitCode = nExitCode;
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    sim::NoteCall("DispatchMessageA");
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!lpMsg->hwnd) return 0;  // thread messages have no procedure
    if (!IsWindow(lpMsg->hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return SendToWindow(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
