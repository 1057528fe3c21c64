// The cursor: the system's shapes, which one is set, whether it shows, where it is.
#include <windows.h>

#include "platform/sim.h"
#include "platform/win32/desktop_state.h"
#include "platform/win32/pending_input.h"

namespace winsim {
namespace {

struct SystemCursor {
    WORD id;
};
// The shapes the system offers; a cursor handle points at one of these.
SystemCursor gSystemCursors[] = {{32512}, {32513}, {32514}, {32515}, {32649}};

bool IsCursor(HCURSOR cursor) {
    for (SystemCursor& known : gSystemCursors)
        if (reinterpret_cast<HCURSOR>(&known) == cursor) return true;
    return false;
}

void UpdateVisibilityLocked(DesktopState& state) {
    if (display::Backend* backend = Backend())
        backend->SetCursorVisible(state.currentCursor != nullptr && state.cursorShowCount >= 0);
}

}  // namespace
}  // namespace winsim

using namespace winsim;

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName) {
    sim::NoteCall("LoadCursorA");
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
    sim::NoteCall("SetCursor");
    if (hCursor && !IsCursor(hCursor)) {
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return nullptr;
    }
    DesktopState& state = Desktop();
    auto lock = LockDesktop();
    HCURSOR previous = state.currentCursor;
    state.currentCursor = hCursor;
    UpdateVisibilityLocked(state);
    return previous;
}

int WINAPI ShowCursor(BOOL bShow) {
    DesktopState& state = Desktop();
    auto lock = LockDesktop();
    state.cursorShowCount += bShow ? 1 : -1;
    UpdateVisibilityLocked(state);
    return state.cursorShowCount;
}

BOOL WINAPI GetCursorPos(LPPOINT lpPoint) {
    if (!lpPoint) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DesktopState& state = Desktop();
    auto lock = LockDesktop();
    RefreshCursorLocked(state);
    *lpPoint = state.cursor;
    return TRUE;
}

BOOL WINAPI SetCursorPos(int X, int Y) {
    // Moves the cursor as the user would: the window under it hears of the move.
    display::InputEvent move;
    move.kind = display::InputEvent::Kind::MouseMove;
    move.x = X;
    move.y = Y;
    QueueInput(move);
    DesktopState& state = Desktop();
    auto lock = LockDesktop();
    PlaceCursorLocked(state);
    state.cursor = POINT{X, Y};
    return TRUE;
}
