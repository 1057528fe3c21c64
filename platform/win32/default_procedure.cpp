// What the default procedure does for the messages the saver leaves to it. It never ends the
// program: closing goes through WM_CLOSE and DestroyWindow, and only the program's own
// WM_DESTROY handling may quit.
#include <windows.h>

#include "platform/hooks.h"
#include "platform/win32/window_procedure.h"
#include "platform/win32/window_registry.h"

using namespace winsim;

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    hooks::NoteCall("DefWindowProcA");
    HCURSOR classCursor = nullptr;
    bool classHasBrush = false, noClose = false;
    {
        auto lock = LockDesktop();
        Window* window = FindWindowLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        classCursor = window->windowClass->info.hCursor;
        classHasBrush = window->windowClass->info.hbrBackground != nullptr;
        noClose = (window->windowClass->info.style & CS_NOCLOSE) != 0;
        if (Msg == WM_PAINT) {
            window->needsPaint = false;
            return 0;
        }
    }
    switch (Msg) {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(hWnd);
            return 0;
        case WM_SETCURSOR:
            // The class cursor over the client area, the arrow over the frame.
            if (LOWORD(lParam) == HTCLIENT) {
                if (classCursor) SetCursor(classCursor);
            } else {
                SetCursor(LoadCursorA(nullptr, IDC_ARROW));
            }
            return FALSE;
        case WM_MOUSEACTIVATE:
            // A top-level window is activated by a click and the click goes on to it.
            return MA_ACTIVATE;
        case WM_ERASEBKGND:
            return classHasBrush ? 1 : 0;
        case WM_SYSKEYDOWN:
            // Alt+F4 closes the window.
            if (wParam == VK_F4 && (lParam & (1 << 29)))
                SendToWindow(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        case WM_SYSKEYUP:
            // Releasing Alt or F10 would open the window menu; these windows have none.
            if (wParam == VK_MENU || wParam == VK_F10)
                SendToWindow(hWnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
            return 0;
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    if (!noClose) SendToWindow(hWnd, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(hWnd, SW_MINIMIZE);
                    return 0;
                case SC_MAXIMIZE:
                    ShowWindow(hWnd, SW_SHOWMAXIMIZED);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(hWnd, SW_RESTORE);
                    return 0;
                default:  // SC_KEYMENU and the rest: no menu to open
                    return 0;
            }
        default:  // WM_COMMAND, WM_SYSCHAR, key, mouse and the rest: nothing to do
            return 0;
    }
}
