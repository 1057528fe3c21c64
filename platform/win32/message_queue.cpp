// The thread's message queue, posting to it, and dispatching what it handed out.
#include "platform/win32/message_queue.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

#include "platform/hooks.h"
#include "platform/win32/cursor.h"
#include "platform/win32/process_entry.h"
#include "platform/win32/service_state.h"
#include "platform/win32/system.h"
#include "platform/win32/window_procedure.h"
#include "platform/win32/window_registry.h"

namespace winsim {
namespace {

constexpr size_t kPostedLimit = 10000;  // as Windows limits a thread's posted messages

// The signal handler stores this flag and touches nothing else: taking the desktop lock there
// could deadlock if the interrupted thread already held it.
std::atomic<bool> gQuitRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

struct MessageQueue {
    std::deque<MSG> posted;
    std::deque<MSG> input;  // input messages, already aimed at their windows
    // A flag and not a queued message, so the quit can be held back until other messages have been
    // looked for.
    bool quitPending = false;
    int quitCode = 0;
};

MessageQueue& Queue() {
    return ServiceState<MessageQueue>();
}

[[maybe_unused]] const bool kReset = ResetWithMachine<MessageQueue>();

bool IsMouseMove(UINT message) {
    return message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE;
}

// Finds the oldest message the filter admits, even behind others it does not, and leaves those in
// their order. `message` is written only on success.
bool TakeFirstLocked(std::deque<MSG>& messages, const MessageFilter& filter, bool remove,
                     MSG& message) {
    auto found = std::find_if(messages.begin(), messages.end(),
                              [&](const MSG& m) { return filter.Admits(m); });
    if (found == messages.end()) return false;
    message = *found;
    if (remove) messages.erase(found);
    return true;
}

}  // namespace

bool MessageFilter::Admits(const MSG& message) const {
    // -1 admits only messages without a window; a null filter window falls through both tests and
    // admits any window.
    if (window == reinterpret_cast<HWND>(-1)) {
        if (message.hwnd) return false;
    } else if (window && message.hwnd != window) {
        return false;
    }
    // Only 0, 0 lifts the range. With first = 0 and last = 5, messages 0 to 5 pass.
    return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

void StampLocked(MSG& message) {
    const POINT cursor = CursorPositionLocked();
    message.time = TickCount();
    message.pt = cursor;
}

void QueueInputMessageLocked(MSG message) {
    StampLocked(message);
    std::deque<MSG>& input = Queue().input;
    if (IsMouseMove(message.message) && !input.empty()) {
        MSG& last = input.back();
        // Only the very last waiting message is compared. Move, click, move stays three messages,
        // so the click keeps its place between the two positions.
        if (last.hwnd == message.hwnd && IsMouseMove(last.message)) {
            last = message;
            return;
        }
    }
    input.push_back(message);
}

void PostFirstLocked(const MSG& message) {
    Queue().posted.push_front(message);
}

void DropInputMessagesLocked(HWND window) {
    std::erase_if(Queue().input, [&](const MSG& m) { return m.hwnd == window; });
}

// A second quit before the first is taken replaces its code: 3 and then 4 hands out a single
// WM_QUIT with 4.
void QuitLocked(int exitCode) {
    Queue().quitPending = true;
    Queue().quitCode = exitCode;
}

void TakeSignalQuitLocked() {
    // exchange reads and clears in one step, so a signal arriving around this moment is either
    // taken now or kept for the next call, never lost.
    if (gQuitRequested.exchange(false)) QuitLocked(0);
}

bool TakePostedLocked(const MessageFilter& filter, bool remove, MSG& message) {
    return TakeFirstLocked(Queue().posted, filter, remove, message);
}

bool TakeInputMessageLocked(const MessageFilter& filter, bool remove, MSG& message) {
    return TakeFirstLocked(Queue().input, filter, remove, message);
}

// Takes no filter on purpose. The caller has to try the other messages first, or the quit would
// overtake them.
bool TakeQuitLocked(bool remove, MSG& message) {
    MessageQueue& queue = Queue();
    if (!queue.quitPending) return false;
    message = MSG{};
    message.message = WM_QUIT;
    message.wParam = static_cast<WPARAM>(queue.quitCode);
    StampLocked(message);
    if (remove) queue.quitPending = false;
    return true;
}

void RequestQuitFromSignal() {
    gQuitRequested.store(true);
}

}  // namespace winsim

using namespace winsim;

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    hooks::NoteCall("PostMessageA");
    auto lock = LockDesktop();
    // The targets are gathered first, so that a broadcast is checked against the limit as a whole.
    std::vector<HWND> targets;
    if (hWnd == HWND_BROADCAST)
        targets = Registry().zOrder;
    else if (!hWnd || FindWindowLocked(hWnd))
        targets.push_back(hWnd);  // a null window makes a thread message
    else {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    std::deque<MSG>& posted = Queue().posted;
    // All or nothing: with 9999 messages waiting, a broadcast to two windows makes 10001 and is
    // refused without posting either.
    if (posted.size() + targets.size() > kPostedLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    for (HWND target : targets) {
        MSG message{target, Msg, wParam, lParam, 0, {}};
        // Stamped at posting, so time and cursor position tell when the message was posted, not
        // when it is taken.
        StampLocked(message);
        posted.push_back(message);
    }
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
    hooks::NoteCall("PostQuitMessage");
    auto lock = LockDesktop();
    QuitLocked(nExitCode);
}

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
    hooks::NoteCall("DispatchMessageA");
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!lpMsg->hwnd) return 0;  // thread messages have no procedure
    // A window may be destroyed between the taking of a message and its dispatch.
    if (!WindowExists(lpMsg->hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // The result is the window procedure's own. Time and cursor position stay behind in the MSG,
    // as a procedure takes only these four values.
    return SendToWindow(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
