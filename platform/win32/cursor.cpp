// The cursor: the system's shapes, which one is set, whether it shows, where it is.
#include "platform/win32/cursor.h"

#include "platform/display/display_backend.h"
#include "platform/hooks.h"
#include "platform/win32/pending_input.h"
#include "platform/win32/service_state.h"
#include "platform/win32/window_registry.h"

namespace winsim {
namespace {

// Keeps the cursor's shape, show count and position behind the Win32 cursor calls. A cursor handle
// is the address of an entry in gSystemCursors: LoadCursorA hands it out and SetCursor checks it
// through IsCursor. The position is chosen on the first look, and replaced whenever the host
// reports one or the cursor is moved. Functions named Locked take no lock, so the public calls
// hold the desktop lock around them.
struct SystemCursor {
    WORD id;
};
// The shapes the system offers; a cursor handle points at one of these.
SystemCursor gSystemCursors[] = {{32512}, {32513}, {32514}, {32515}, {32649}};

// Only addresses are compared and the handle is not dereferenced, so any value may be tested.
bool IsCursor(HCURSOR cursor) {
    for (SystemCursor& known : gSystemCursors)
        if (reinterpret_cast<HCURSOR>(&known) == cursor) return true;
    return false;
}

// With no shape set the cursor starts hidden, although a show count of 0 already counts as shown.
struct CursorState {
    POINT position{};
    bool placed = false;
    HCURSOR shape = nullptr;
    int showCount = 0;
};

CursorState& Cursor() {
    return ServiceState<CursorState>();
}

// Nothing reads this constant; it exists for the call that initialises it.
[[maybe_unused]] const bool kReset = ResetWithMachine<CursorState>();

// One ShowCursor(FALSE) takes the count from 0 to -1 and hides the cursor; one ShowCursor(TRUE)
// brings it back to 0 and shows it, provided a shape is set.
void UpdateVisibilityLocked(const CursorState& state) {
    if (display::Backend* backend = display::ActiveBackend())
        backend->SetCursorVisible(state.shape != nullptr && state.showCount >= 0);
}

}  // namespace

POINT CursorPositionLocked() {
    CursorState& state = Cursor();
    if (state.placed) return state.position;
    // Set before the lookup, so even the (0, 0) fallback stays and later calls do not choose
    // again.
    state.placed = true;
    state.position = POINT{0, 0};
    display::Backend* backend = display::ActiveBackend();
    if (int x = 0, y = 0; backend && backend->CursorPosition(x, y)) {
        state.position = POINT{x, y};
    } else if (backend && !backend->Monitors().empty()) {
        const display::Monitor& first = backend->Monitors().front();
        // A 1024x768 monitor at (0, 0) gives (512, 384).
        state.position = POINT{first.x + first.width / 2, first.y + first.height / 2};
    }
    return state.position;
}

POINT RefreshCursorLocked() {
    // Called for its effect: it marks the cursor as placed, and leaves a usable position if the
    // host reports none.
    CursorPositionLocked();
    CursorState& state = Cursor();
    display::Backend* backend = display::ActiveBackend();
    if (int x = 0, y = 0; backend && backend->CursorPosition(x, y)) state.position = POINT{x, y};
    return state.position;
}

void MoveCursorLocked(POINT point) {
    CursorState& state = Cursor();
    // Without this the next CursorPositionLocked would replace the point with a starting position.
    state.placed = true;
    state.position = point;
}

}  // namespace winsim

using namespace winsim;

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    hooks::NoteCall("LoadCursorA");
    // The program has no cursor resources of its own; only the system's shapes exist.
    if (!hInstance && IS_INTRESOURCE(lpCursorName) && lpCursorName) {
        const WORD id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(lpCursorName));
        for (SystemCursor& known : gSystemCursors)
            if (known.id == id) return reinterpret_cast<HCURSOR>(&known);
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

HCURSOR WINAPI SetCursor(HCURSOR hCursor) {
    hooks::NoteCall("SetCursor");
    // Null is accepted and takes the shape away, which hides the cursor. A null result can
    // therefore mean either failure or that no shape was set before.
    if (hCursor && !IsCursor(hCursor)) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return nullptr;
    }
    CursorState& state = Cursor();
    auto lock = LockDesktop();
    HCURSOR previous = state.shape;
    state.shape = hCursor;
    UpdateVisibilityLocked(state);
    return previous;
}

int WINAPI ShowCursor(BOOL bShow) {
    CursorState& state = Cursor();
    auto lock = LockDesktop();
    state.showCount += bShow ? 1 : -1;
    UpdateVisibilityLocked(state);
    return state.showCount;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (!lpPoint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto lock = LockDesktop();
    *lpPoint = RefreshCursorLocked();
    return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
    // Moves the cursor as the user would: the window under it hears of the move.
    display::InputEvent move;
    move.kind = display::InputEvent::Kind::MouseMove;
    move.x = X;
    move.y = Y;
    QueueInput(move);
    auto lock = LockDesktop();
    // Stores the position at once instead of waiting for the queued move to be taken.
    MoveCursorLocked(POINT{X, Y});
    return TRUE;
}
