// Focus changes: the focus window is the registry's; the messages go through the windows'
// procedures.
#include "platform/win32/focus.h"

#include "platform/win32/device_windows.h"
#include "platform/win32/window_procedure.h"
#include "platform/win32/window_registry.h"

namespace winsim {

// Moves the focus in two steps: the new window is recorded under the desktop lock, then the
// messages are sent with the lock released, the losing window's before the gaining one's. A
// procedure that calls GetFocus meanwhile already sees the new window.
void MoveFocus(HWND handle) {
    HWND previous;
    {
        WindowRegistry& registry = Registry();
        auto lock = LockDesktop();
        previous = registry.focus;
        // Setting the same focus again sends no messages.
        if (previous == handle) return;
        registry.focus = handle;
    }
    if (previous && WindowExists(previous)) {
        SendToWindow(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(handle), 0);
        SendToWindow(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(handle));
    }
    if (handle) {
        SendToWindow(handle, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
        SendToWindow(handle, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
}

bool SetFocusWindow(HWND handle) {
    {
        auto lock = LockDesktop();
        if (!FindWindowLocked(handle)) return false;
        // Raised even when it already has the focus.
        BringToFrontLocked(handle);
    }
    MoveFocus(handle);
    return true;
}

}  // namespace winsim

HWND WINAPI GetFocus(void) {
    auto lock = winsim::LockDesktop();
    return winsim::Registry().focus;
}
