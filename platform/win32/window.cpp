// Windows: creation, showing, painting, destruction, geometry and full screen.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/display/display_backend.h"
#include "platform/hooks.h"
#include "platform/win32/device_windows.h"
#include "platform/win32/focus.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/metrics.h"
#include "platform/win32/mouse.h"
#include "platform/win32/system.h"
#include "platform/win32/window_geometry.h"
#include "platform/win32/window_procedure.h"
#include "platform/win32/window_registry.h"

namespace winsim {
namespace {

// Carries top-level windows from creation through showing, painting and full screen to
// destruction, keeping the registry's record and the display's native window in step. The larger
// operations share one shape: change the window under the desktop lock, copy what is needed into
// locals, release the lock, then send messages or move the focus. A window procedure may call back
// in and destroy the window, so window pointers are not carried across a send; the handle is
// looked up again. Rectangles are stored in desktop coordinates with the frame included, and
// client values are derived from them.
RECT PrimaryMonitorRect() {
    if (display::Backend* backend = display::ActiveBackend();
        backend && !backend->Monitors().empty()) {
        const display::Monitor& m = backend->Monitors().front();
        return RECT{m.x, m.y, m.x + m.width, m.y + m.height};
    }
    return RECT{0, 0, 1024, 768};  // no display: windows still get a sensible size
}

// The index must already have passed ValidMonitor under the same lock; neither a missing display
// nor the range is checked here.
RECT MonitorRect(int index) {
    const display::Monitor& m = display::ActiveBackend()->Monitors()[static_cast<size_t>(index)];
    return RECT{m.x, m.y, m.x + m.width, m.y + m.height};
}

bool ValidMonitor(int index) {
    display::Backend* backend = display::ActiveBackend();
    return backend && index >= 0 && index < static_cast<int>(backend->Monitors().size());
}

// Only x is tested for a default position and only width for a default size; y or height is then
// replaced too, whatever the caller gave.
RECT DefaultRect(WindowRegistry& registry, DWORD style, int x, int y, int width, int height) {
    const RECT monitor = PrimaryMonitorRect();
    const bool popup = (style & WS_POPUP) != 0;
    if (x == CW_USEDEFAULT) {
        if (popup) {
            x = y = 0;
        } else {
            // The counter is read before it goes up: 0 gives step 1, kCascadeSteps - 1 gives the
            // last step, and the next window starts again at step 1.
            int step = registry.defaultPositions++ % kCascadeSteps + 1;
            x = monitor.left + kCascadeOffset * step;
            y = monitor.top + kCascadeOffset * step;
        }
    }
    if (width == CW_USEDEFAULT) {
        // Multiplied before dividing, so integer division loses little: a 1024 by 768 monitor
        // gives 768 by 576.
        width = popup ? 0 : (monitor.right - monitor.left) * 3 / 4;
        height = popup ? 0 : (monitor.bottom - monitor.top) * 3 / 4;
    }
    // A negative size becomes empty, so right and bottom never lie before left and top.
    width = std::max(width, 0);
    height = std::max(height, 0);
    return RECT{x, y, x + width, y + height};
}

// The window that gets the focus when the focus window goes: the front visible one.
HWND NextFocusLocked(WindowRegistry& registry, HWND leaving) {
    // The list runs front first, so the first usable window is the topmost. Null means none is
    // left, and callers hand that to MoveFocus as it is.
    for (HWND handle : registry.zOrder) {
        Window* window = FindWindowLocked(handle);
        if (handle != leaving && window && window->visible && !window->minimized &&
            !window->destroying)
            return handle;
    }
    return nullptr;
}

// Width goes in the low word and height in the high word, 16 bits each: 800 by 600 becomes
// 0x02580320.
LPARAM ClientSizeParam(const Window& window) {
    RECT client = ClientRectOnDesktop(window);
    return MAKELPARAM(client.right - client.left, client.bottom - client.top);
}

// On a monitor left of or above the primary one the origin can be negative; each word then holds a
// signed 16-bit value.
LPARAM ClientOriginParam(const Window& window) {
    RECT client = ClientRectOnDesktop(window);
    return MAKELPARAM(client.left, client.top);
}

// Tells a window its new size and place, as Windows does after it moved or resized it.
void SendGeometry(HWND handle) {
    // Both values are taken in one locked step before either message goes out, as the WM_SIZE
    // handler may move or destroy the window. If it is destroyed, the WM_MOVE send finds no window
    // and does nothing.
    LPARAM size, origin;
    WPARAM kind;
    {
        auto lock = LockDesktop();
        Window* window = FindWindowLocked(handle);
        if (!window) return;
        size = ClientSizeParam(*window);
        origin = ClientOriginParam(*window);
        kind = window->minimized ? SIZE_MINIMIZED : SIZE_RESTORED;
    }
    SendToWindow(handle, WM_SIZE, kind, size);
    SendToWindow(handle, WM_MOVE, 0, origin);
}

// SW_SHOWMINIMIZED counts as activating here, but ShowWindow still gives no focus to a window that
// ends up minimised.
bool ActivatingShow(int command) {
    switch (command) {
        case SW_SHOWNORMAL:
        case SW_SHOWMINIMIZED:
        case SW_SHOWMAXIMIZED:
        case SW_SHOW:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool SetFullScreen(HWND handle, int monitorIndex) {
    {
        auto lock = LockDesktop();
        Window* window = FindWindowLocked(handle);
        if (!window || !ValidMonitor(monitorIndex)) return false;
        // Saved only when coming from a normal rectangle. Going from monitor 0 to monitor 1 keeps
        // the first saved one; otherwise leaving would restore monitor 0's area.
        if (window->fullScreenMonitor < 0) window->rectBeforeFullScreen = window->rect;
        // The old area is noted before the rectangle is overwritten and the new one after, since
        // both parts of the desktop change.
        NoteWindowChangeLocked(window->rect);
        window->fullScreenMonitor = monitorIndex;
        window->rect = MonitorRect(monitorIndex);
        window->needsPaint = true;
        NoteWindowChangeLocked(window->rect);
        // Needs fullScreenMonitor already set, because that field decides which band of the
        // z-order the window joins.
        BringToFrontLocked(handle);
        if (display::Backend* backend = display::ActiveBackend(); window->native && backend)
            backend->MakeFullScreen(window->native, monitorIndex);
    }
    // Sent after the lock's block has ended, as the program's procedure runs here. With no frame
    // in full screen, WM_SIZE carries the whole monitor's size.
    SendGeometry(handle);
    return true;
}

bool LeaveFullScreen(HWND handle) {
    {
        auto lock = LockDesktop();
        Window* window = FindWindowLocked(handle);
        if (!window) return false;
        // Leaving twice succeeds quietly: no rectangle is restored and no messages are sent.
        if (window->fullScreenMonitor < 0) return true;
        NoteWindowChangeLocked(window->rect);
        // Cleared before BringToFrontLocked, so the window lands behind any that are still full
        // screen.
        window->fullScreenMonitor = -1;
        window->rect = window->rectBeforeFullScreen;
        window->needsPaint = true;
        NoteWindowChangeLocked(window->rect);
        BringToFrontLocked(handle);
        // The display has no way back from full screen; its window keeps covering the monitor
        // until the window goes, which the program does right after its device.
    }
    SendGeometry(handle);
    return true;
}

}  // namespace winsim

using namespace winsim;

// Registers the window first and only then sends WM_NCCREATE and WM_CREATE, so the procedure can
// already use the handle in other calls. The checks before registration leave nothing to undo; a
// refusal by the procedure afterwards goes through DestroyWindow.
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
    if (hooks::ShouldFail("CreateWindowExA")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (!lpClassName) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    HWND handle;
    {
        WindowRegistry& registry = Registry();
        auto lock = LockDesktop();
        // The null instance lets a class registered by any module match; hInstance is only
        // recorded in the window.
        WindowClass* windowClass = FindClassLocked(lpClassName, nullptr);
        if (!windowClass) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        if (dwStyle & WS_CHILD) {
            // Child windows are not part of the simulated desktop.
            if (hWndParent)
                std::fprintf(stderr, "winsim: CreateWindowExA: child windows are not supported\n");
            SetLastError(hWndParent ? ERROR_INVALID_PARAMETER : ERROR_TLW_WITH_WSCHILD);
            return nullptr;
        }
        if (hWndParent && !FindWindowLocked(hWndParent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        if (hMenu) {  // there are no menus to attach
            SetLastError(ERROR_INVALID_MENU_HANDLE);
            return nullptr;
        }
        auto window = std::make_unique<Window>();
        // Ids start at 1 and count up, giving 0x00010002, then 0x00010004. A destroyed window's
        // number is not handed out again, so a stale handle does not reach a newer window.
        handle = reinterpret_cast<HWND>(0x00010000u + registry.nextWindowId++ * 2);
        window->handle = handle;
        window->windowClass = windowClass;
        window->procedure = windowClass->info.lpfnWndProc;
        // A resource-style name is a small integer in a pointer's place and must not be read as
        // text; it gives an empty title.
        window->title = lpWindowName && !IS_INTRESOURCE(lpWindowName) ? lpWindowName : "";
        // WS_VISIBLE stays out until ShowWindow sets it together with `visible`, so the two agree
        // while WM_CREATE runs. The request itself is read from dwStyle at the end.
        window->style = dwStyle & ~static_cast<DWORD>(WS_VISIBLE);
        window->exStyle = dwExStyle;
        window->rect = DefaultRect(registry, dwStyle, X, Y, nWidth, nHeight);
        window->instance = ModuleOrProgram(hInstance);
        window->owner = hWndParent;
        if (display::Backend* backend = display::ActiveBackend()) {
            const RECT& r = window->rect;
            window->native = backend->CreateWindow(window->title, r.left, r.top, r.right - r.left,
                                                   r.bottom - r.top);
        }
        // This count stops UnregisterClassA from freeing the class while the window points to it;
        // DestroyWindow takes it off again.
        ++windowClass->windowCount;
        // The registry owns the window from here and the local pointer is empty.
        // BringToFrontLocked looks the handle up, so it must come after this.
        registry.windows.emplace(handle, std::move(window));
        BringToFrontLocked(handle);
        hooks::ObjectCreated();
    }

    // Holds the caller's own arguments, so a CW_USEDEFAULT reaches the procedure unresolved. It
    // lives on this stack, so the procedure may use the pointer only during the two sends.
    CREATESTRUCTA create{
        lpParam, ModuleOrProgram(hInstance), hMenu,        hWndParent,  nHeight,  nWidth, Y,
        X,       static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
    // WM_NCCREATE refuses with 0 and WM_CREATE with -1; after the first refusal the second is not
    // sent. A window destroyed during WM_NCCREATE makes the WM_CREATE send return 0, which passes
    // here and is caught by the IsWindow check.
    if (!SendToWindow(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) ||
        SendToWindow(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle)) return nullptr;  // destroyed itself while being created
    if (dwStyle & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    return handle;
}

// Returns whether the window was visible before, not whether the call worked. All state changes
// happen under the lock; WM_SHOWWINDOW, the geometry messages and the focus change follow in that
// order once it is released.
BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
    hooks::NoteCall("ShowWindow");
    if (nCmdShow < SW_HIDE || nCmdShow > 11) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WindowRegistry& registry = Registry();
    bool wasVisible, firstShow = false, activate = ActivatingShow(nCmdShow);
    HWND newFocus = nullptr;
    bool focusChanges = false;
    {
        auto lock = LockDesktop();
        Window* window = FindWindowLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = window->visible;
        const RECT before = window->rect;
        const bool wasMinimized = window->minimized;
        if (nCmdShow == SW_HIDE) {
            window->visible = false;
            window->style &= ~static_cast<DWORD>(WS_VISIBLE);
            // The successor is only chosen here; MoveFocus waits until the lock is released.
            if (registry.focus == hWnd) {
                newFocus = NextFocusLocked(registry, hWnd);
                focusChanges = true;
            }
        } else {
            window->visible = true;
            window->style |= WS_VISIBLE;
            window->minimized = nCmdShow == SW_SHOWMINIMIZED || nCmdShow == SW_MINIMIZE ||
                                nCmdShow == SW_SHOWMINNOACTIVE || nCmdShow == 11;
            if (nCmdShow == SW_SHOWMAXIMIZED && window->fullScreenMonitor < 0) {
                // Maximised: the client area fills the monitor below the caption, the side
                // frames hang off its edges.
                FrameInsets frame = FrameOf(*window);
                RECT monitor = PrimaryMonitorRect();
                // The top uses the side inset because frame.top includes the caption, which must
                // stay on the monitor. With sides of 4 and a caption of 20 on a monitor at 0,0,
                // the window starts at -4,-4 and its client area at 0,20.
                window->rect = RECT{monitor.left - frame.left, monitor.top - frame.left,
                                    monitor.right + frame.right, monitor.bottom + frame.bottom};
            }
            if (!wasVisible || wasMinimized != window->minimized) window->needsPaint = true;
            firstShow = !window->shownBefore;
            window->shownBefore = true;
            // A minimised window never takes the focus here, and gives it up to the next window if
            // it had it.
            if (activate && !window->minimized) {
                BringToFrontLocked(hWnd);
                newFocus = hWnd;
                focusChanges = true;
            } else if (window->minimized && registry.focus == hWnd) {
                newFocus = NextFocusLocked(registry, hWnd);
                focusChanges = true;
            }
        }
        if (display::Backend* backend = display::ActiveBackend(); window->native && backend)
            backend->ShowWindow(window->native, window->visible && !window->minimized);
        if (wasVisible != window->visible || wasMinimized != window->minimized)
            NoteWindowChangeLocked(before);
        NoteWindowChangeLocked(window->rect);
    }
    // Sent only when visibility really changes; showing a visible window or hiding a hidden one
    // sends nothing.
    if (wasVisible != (nCmdShow != SW_HIDE))
        SendToWindow(hWnd, WM_SHOWWINDOW, nCmdShow != SW_HIDE, 0);
    // Creation sends no WM_SIZE or WM_MOVE, so the first show is where the procedure learns its
    // client size and place.
    if (firstShow) SendGeometry(hWnd);
    if (focusChanges) MoveFocus(newFocus);
    return wasVisible ? TRUE : FALSE;
}

// Succeeds even when there is nothing to paint; only a bad handle fails.
BOOL WINAPI UpdateWindow(HWND hWnd) {
    hooks::NoteCall("UpdateWindow");
    bool paint;
    {
        auto lock = LockDesktop();
        Window* window = FindWindowLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        paint = window->visible && !window->minimized && window->needsPaint;
    }
    // Painted at once, not through the queue; the default procedure marks it painted.
    if (paint) SendToWindow(hWnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* /*lpRect: the whole window is validated*/) {
    auto lock = LockDesktop();
    Window* window = FindWindowLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Clears the flag UpdateWindow tests, so it sends no WM_PAINT until something marks the window
    // again.
    window->needsPaint = false;
    return TRUE;
}

// Works in two locked steps with the messages between them. The window stays registered through
// WM_DESTROY and WM_NCDESTROY, because SendToWindow must still find its procedure; only then is it
// removed and freed.
BOOL WINAPI DestroyWindow(HWND hWnd) {
    hooks::NoteCall("DestroyWindow");
    WindowRegistry& registry = Registry();
    bool focusChanges = false;
    HWND newFocus = nullptr;
    {
        auto lock = LockDesktop();
        Window* window = FindWindowLocked(hWnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (window->destroying) return TRUE;  // asked again from its own WM_DESTROY
        // Set before any message goes out: it makes nested calls return early and keeps
        // NextFocusLocked from choosing this window.
        window->destroying = true;
        if (window->visible) NoteWindowChangeLocked(window->rect);
        window->visible = false;
        if (display::Backend* backend = display::ActiveBackend(); window->native && backend)
            backend->ShowWindow(window->native, false);
        if (registry.focus == hWnd) {
            newFocus = NextFocusLocked(registry, hWnd);
            focusChanges = true;
        }
    }
    if (focusChanges) MoveFocus(newFocus);
    SendToWindow(hWnd, WM_DESTROY, 0, 0);
    SendToWindow(hWnd, WM_NCDESTROY, 0, 0);
    {
        auto lock = LockDesktop();
        Window* window = FindWindowLocked(hWnd);
        // The handlers ran unlocked, so the entry may be gone; going on would use a null window.
        if (!window) return TRUE;
        if (display::Backend* backend = display::ActiveBackend(); window->native && backend)
            backend->DestroyWindow(window->native);
        --window->windowClass->windowCount;
        std::erase(registry.zOrder, hWnd);
        DropInputMessagesLocked(hWnd);
        ForgetMouseWindowLocked(hWnd);
        // Checked again because a handler may have given the focus back during the messages.
        if (registry.focus == hWnd) registry.focus = nullptr;
        // Frees the Window, so every use of `window` has to come before this.
        registry.windows.erase(hWnd);
        hooks::ObjectDestroyed();
        hooks::NoteEvent("DestroyWindow");
    }
    return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    auto lock = LockDesktop();
    return FindWindowLocked(hWnd) ? TRUE : FALSE;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
    auto lock = LockDesktop();
    Window* window = FindWindowLocked(hWnd);
    return window && window->visible ? TRUE : FALSE;
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    auto lock = LockDesktop();
    Window* window = FindWindowLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *lpRect = window->rect;
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    auto lock = LockDesktop();
    Window* window = FindWindowLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the size survives: a client area from x 104 to 904 is reported as 0 to 800.
    RECT client = ClientRectOnDesktop(*window);
    *lpRect = RECT{0, 0, client.right - client.left, client.bottom - client.top};
    return TRUE;
}

// Grows a wanted client area to the window around it. With sides of 4, a caption of 20 and no
// menu, 0,0,800,600 becomes -4,-24,804,604.
BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle) {
    if (!lpRect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    FrameInsets frame = FrameFor(dwStyle, dwExStyle);
    lpRect->left -= frame.left;
    lpRect->top -= frame.top + (bMenu ? kMenuHeight : 0);
    lpRect->right += frame.right;
    lpRect->bottom += frame.bottom;
    return TRUE;
}

int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
    auto lock = LockDesktop();
    Window* window = FindWindowLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!lpString || nMaxCount <= 0) return 0;
    // One place is kept for the terminator, and the check above keeps the subtraction from going
    // below zero. "Hello" with nMaxCount 4 gives "Hel" and returns 3.
    size_t count = std::min(window->title.size(), static_cast<size_t>(nMaxCount - 1));
    std::memcpy(lpString, window->title.data(), count);
    lpString[count] = '\0';
    return static_cast<int>(count);
}

BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam) {
    if (!lpEnumFunc) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A copy of the z-order, so the callback can run unlocked and create, raise or destroy windows
    // without upsetting the loop. Windows created meanwhile are not visited.
    std::vector<HWND> handles;
    {
        auto lock = LockDesktop();
        handles = Registry().zOrder;
    }
    // Windows destroyed since the copy are skipped; FALSE from the callback ends the walk and
    // becomes the result.
    for (HWND handle : handles)
        if (IsWindow(handle) && !lpEnumFunc(handle, lParam)) return FALSE;
    return TRUE;
}
