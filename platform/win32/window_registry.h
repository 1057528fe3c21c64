// The core of the simulated Win32 desktop: the registered classes, the windows in z-order and
// the focus, behind the desktop's one lock. The services around it (message queue, keyboard,
// cursor, mouse routing) keep their own state, each behind its own header, under the same
// lock: a service locks it while it reads or changes its state, and never holds it while a
// window procedure runs (procedures call back into the services).
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/display_backend.h"

namespace winsim {

struct WindowClass {
    std::string name;
    WNDCLASSEXA info{};  // lpszClassName and lpszMenuName are not kept
    HINSTANCE instance = nullptr;
    ATOM atom = 0;
    int windowCount = 0;
};

struct Window {
    HWND handle = nullptr;
    WindowClass* windowClass = nullptr;
    WNDPROC procedure = nullptr;
    std::string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};  // desktop coordinates, frame included
    HINSTANCE instance = nullptr;
    HWND owner = nullptr;
    bool visible = false;
    bool minimized = false;
    bool shownBefore = false;
    bool needsPaint = true;
    bool destroying = false;
    int fullScreenMonitor = -1;  // covers this monitor, no frame, above the others
    RECT rectBeforeFullScreen{};
    display::NativeWindowId native = 0;
};

struct WindowRegistry {
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> zOrder;  // front first
    HWND focus = nullptr;
    uintptr_t nextWindowId = 1;
    ATOM nextAtom = 0xC000;
    int defaultPositions = 0;  // windows placed at CW_USEDEFAULT so far, for the cascade
};

// The registry; read or change it only with the desktop locked.
WindowRegistry& Registry();

// The desktop's one lock. Recursive: a service that holds it may call another that takes it.
using DesktopLock = std::unique_lock<std::recursive_mutex>;
DesktopLock LockDesktop();

// The window behind a handle, or null for a handle that is not (or no longer) a window.
Window* FindWindowLocked(HWND handle);

// Whether the handle is a window. Locks the desktop itself.
bool WindowExists(HWND handle);

// The class with this name (or MAKEINTATOM atom) registered by `instance`, or by any module
// when `instance` is null.
WindowClass* FindClassLocked(LPCSTR name, HINSTANCE instance);

// Raises a window to the front of its band (full-screen windows stay above the others).
void BringToFrontLocked(HWND handle);

}  // namespace winsim
