// Taking messages from the thread's queue. PeekMessageA first gathers what arrived (host
// input, injected input, a signal's quit request, the quit-after press, a mouse move due
// because windows changed under the cursor) and has the keyboard and mouse turn it into input
// messages aimed at their windows; then it hands out, in the order Windows does: posted
// messages, input messages, WM_PAINT for windows that need painting, and last WM_QUIT once
// PostQuitMessage was called and nothing else is waiting.
#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/display/display_backend.h"
#include "platform/hooks.h"
#include "platform/win32/keyboard.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/mouse.h"
#include "platform/win32/pending_input.h"
#include "platform/win32/quit_after.h"
#include "platform/win32/window_registry.h"

namespace winsim {
namespace {

// Turns one input into the messages it makes, aimed at their windows.
void QueueMessagesForLocked(const display::InputEvent& input) {
    if (IsMouseInput(input)) {
        QueueMouseInputLocked(input);
    } else if (MSG message; KeyMessageForLocked(input, message)) {
        QueueInputMessageLocked(message);
    }
}

void GatherInputLocked() {
    TakeSignalQuitLocked();
    QueueQuitPressIfDue();
    if (display::Backend* backend = display::ActiveBackend()) {
        // The host's input joins what was injected before it.
        display::InputEvent event;
        while (backend->PollInput(event)) {
            if (event.kind == display::InputEvent::Kind::Quit)
                QuitLocked(0);
            else
                QueueInput(event);
        }
    }
    for (display::InputEvent input; TakePendingInput(input);) QueueMessagesForLocked(input);
    QueueDueMouseMoveLocked();
}

// The WM_PAINT of the front window the filter admits that needs painting; false when none.
bool PaintMessageLocked(HWND filter, MSG& message) {
    for (HWND handle : Registry().zOrder) {
        Window* window = FindWindowLocked(handle);
        if (!window || !window->visible || window->minimized || !window->needsPaint) continue;
        if (filter && filter != handle) continue;
        // Stays due until the window is painted (the default procedure or ValidateRect).
        message = MSG{};
        message.hwnd = handle;
        message.message = WM_PAINT;
        StampLocked(message);
        return true;
    }
    return false;
}

}  // namespace
}  // namespace winsim

using namespace winsim;

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
    hooks::NoteCall("PeekMessageA");
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto lock = LockDesktop();
    if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !FindWindowLocked(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const bool remove = (wRemoveMsg & PM_REMOVE) != 0;
    const MessageFilter filter{hWnd, wMsgFilterMin, wMsgFilterMax};
    GatherInputLocked();

    if (TakePostedLocked(filter, remove, *lpMsg)) return TRUE;

    while (TakeInputMessageLocked(filter, remove, *lpMsg)) {
        if (!remove) return TRUE;
        NoteKeyMessageTakenLocked(*lpMsg);
        NoteMouseMessageTakenLocked(*lpMsg);
        lock.unlock();
        const bool deliver = PrepareMouseMessage(*lpMsg);
        lock.lock();
        if (deliver) return TRUE;
    }

    if (((wMsgFilterMin == 0 && wMsgFilterMax == 0) ||
         (WM_PAINT >= wMsgFilterMin && WM_PAINT <= wMsgFilterMax)) &&
        PaintMessageLocked(hWnd, *lpMsg))
        return TRUE;

    // WM_QUIT is handed out whatever the filter, once nothing else is waiting.
    return TakeQuitLocked(remove, *lpMsg) ? TRUE : FALSE;
}

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
    hooks::NoteCall("GetMessageA");
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !WindowExists(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    // Waits by polling: the host's input arrives only through the backend's poll.
    while (!PeekMessageA(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE)) {
        if (hWnd && hWnd != reinterpret_cast<HWND>(-1) && !WindowExists(hWnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
        std::this_thread::sleep_for(
            std::chrono::milliseconds(1));  // not counted as the program's Sleep
    }
    return lpMsg->message != WM_QUIT;
}
