// The state of the simulated Win32 desktop that the window, message, keyboard and cursor
// services share: classes, windows in z-order, the thread's queue, key and cursor state.
// Every service locks `mutex` while it reads or changes the state, and never holds it while
// a window procedure runs (procedures call back into the services).
#pragma once

#include <windows.h>

#include <array>
#include <deque>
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

struct DesktopState {
    std::recursive_mutex mutex;

    std::vector<std::unique_ptr<WindowClass>> classes;
    std::map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> zOrder;  // front first
    HWND focus = nullptr;
    uintptr_t nextWindowId = 1;
    ATOM nextAtom = 0xC000;
    int defaultPositions = 0;  // windows placed at CW_USEDEFAULT so far, for the cascade

    std::deque<MSG> posted;
    std::deque<MSG> hardware;  // input messages, already aimed at their windows
    bool quitPending = false;
    int quitCode = 0;

    // A mouse move is due because windows changed under the cursor; it is made when the queue
    // is next read, from where the cursor is then.
    bool mouseMoveDue = false;
    HWND lastMouseWindow = nullptr;
    POINT lastMouseClient{-1, -1};

    POINT cursor{};
    HCURSOR currentCursor = nullptr;
    int cursorShowCount = 0;
    bool cursorPlaced = false;

    std::array<bool, 256> keyDown{};         // as input arrives
    std::array<bool, 256> messageKeyDown{};  // as key messages are taken from the queue
};

DesktopState& Desktop();
using DesktopLock = std::unique_lock<std::recursive_mutex>;
inline DesktopLock LockDesktop() {
    return DesktopLock(Desktop().mutex);
}

// The window behind a handle, or null for a handle that is not (or no longer) a window.
Window* FindWindowLocked(HWND handle);

// The class with this name (or MAKEINTATOM atom) registered by `instance`, or by any module
// when `instance` is null.
WindowClass* FindClassLocked(LPCSTR name, HINSTANCE instance);

// Calls a window's procedure (without holding the lock); 0 for a handle that is no window.
LRESULT SendToWindow(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

// Gives the keyboard focus and activation to a window (null: to none), with the messages
// Windows sends the windows losing and gaining it. Call without holding the lock.
void MoveFocus(HWND handle);

// The frame around the client area of a window with these styles.
struct FrameInsets {
    int left = 0, top = 0, right = 0, bottom = 0;
};
FrameInsets FrameFor(DWORD style, DWORD exStyle);
FrameInsets FrameOf(const Window& window);
RECT ClientRectOnDesktop(const Window& window);

// The top visible window whose rectangle holds the point, or null.
Window* WindowAtLocked(POINT point);

// Sets a message's time and cursor position as the queue hands it out.
void StampLocked(DesktopState& state, MSG& message);

// Puts the cursor where it starts: the middle of the first monitor.
void PlaceCursorLocked(DesktopState& state);

// Takes the pointer's position from the host when it has a pointer of its own.
void RefreshCursorLocked(DesktopState& state);

// Notes that windows changed under the cursor if `rect` holds it.
void NoteWindowChangeLocked(DesktopState& state, const RECT& rect);

// Raises a window to the front of its band (full-screen windows stay above the others).
void BringToFrontLocked(DesktopState& state, HWND handle);

// The display backend, or null without a display.
display::Backend* Backend();

DWORD TickCount();

// The program's own module: what GetModuleHandleA(NULL) returns. A null module handle given
// to the services means this one too.
HINSTANCE ProgramModule();
inline HINSTANCE ModuleOrProgram(HINSTANCE module) {
    return module ? module : ProgramModule();
}

// Case-insensitive comparison of names (classes and resources), as Windows does.
bool SameName(const char* a, const char* b);

}  // namespace winsim
