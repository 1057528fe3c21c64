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
#include "platform/win32/mouse.h"
#include "platform/win32/pending_input.h"
#include "platform/win32/process_entry.h"
#include "platform/win32/quit_after.h"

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

// Turns one input into the messages it makes, aimed at their windows.
void QueueMessagesForLocked(DesktopState& state, const display::InputEvent& input) {
    if (IsMouseInput(input)) {
        QueueMouseInputLocked(state, input);
    } else if (MSG message; MakeKeyMessageLocked(state, input, message)) {
        StampLocked(state, message);
        state.hardware.push_back(message);
    }
}

void GatherInputLocked(DesktopState& state) {
    if (gQuitRequested.exchange(false)) {
        state.quitPending = true;
        state.quitCode = 0;
    }
    QueueQuitPressIfDue();
    if (display::Backend* backend = Backend()) {
        // The host's input joins what was injected before it.
        display::InputEvent event;
        while (backend->PollInput(event)) {
            if (event.kind == display::InputEvent::Kind::Quit) {
                state.quitPending = true;
                state.quitCode = 0;
            } else {
                QueueInput(event);
            }
        }
    }
    PlaceCursorLocked(state);
    for (display::InputEvent input; TakePendingInput(input);) QueueMessagesForLocked(state, input);
    if (state.mouseMoveDue) {
        state.mouseMoveDue = false;
        RefreshCursorLocked(state);
        QueueSynthesizedMouseMoveLocked(state, state.cursor);
    }
}

}  // namespace

void RequestQuitFromSignal() {
    gQuitRequested.store(true);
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

    for (;;) {
        auto input = std::find_if(state.hardware.begin(), state.hardware.end(), [&](const MSG& m) {
            return Matches(m, hWnd, wMsgFilterMin, wMsgFilterMax);
        });
        if (input == state.hardware.end()) break;
        *lpMsg = *input;
        if (!remove) return TRUE;
        state.hardware.erase(input);
        NoteKeyMessageTakenLocked(state, *lpMsg);
        NoteMouseMessageTakenLocked(state, *lpMsg);
        lock.unlock();
        const bool deliver = PrepareMouseMessage(*lpMsg);
        lock.lock();
        if (deliver) return TRUE;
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
            StampLocked(state, *lpMsg);
            return TRUE;
        }
    }

    // WM_QUIT is handed out whatever the filter, once nothing else is waiting.
    if (state.quitPending) {
        *lpMsg = MSG{};
        lpMsg->message = WM_QUIT;
        lpMsg->wParam = static_cast<WPARAM>(state.quitCode);
        StampLocked(state, *lpMsg);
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
        StampLocked(state, message);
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
