// Calling window procedures: the one way the services reach up into the program.
#include "platform/win32/window_procedure.h"

#include <vector>

#include "platform/hooks.h"
#include "platform/win32/window_registry.h"

namespace winsim {

// Looks a window's procedure up under the desktop lock and calls it after letting go, so the
// program can call back in or destroy the window. Callers must not hold the lock either.
LRESULT SendToWindow(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure;
    {
        auto lock = LockDesktop();
        Window* window = FindWindowLocked(handle);
        if (!window) return 0;
        procedure = window->procedure;
    }
    return procedure(handle, message, wParam, lParam);
}

}  // namespace winsim

using namespace winsim;

LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    hooks::NoteCall("SendMessageA");
    if (hWnd == HWND_BROADCAST) {
        // Copied so that handlers may open or close windows; handles gone by their turn are passed
        // over.
        std::vector<HWND> handles;
        {
            auto lock = LockDesktop();
            handles = Registry().zOrder;
        }
        for (HWND handle : handles) SendToWindow(handle, Msg, wParam, lParam);
        return 0;
    }
    // Tested first because SendToWindow's 0 for a missing window looks like a procedure's own 0.
    if (!WindowExists(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return SendToWindow(hWnd, Msg, wParam, lParam);
}
