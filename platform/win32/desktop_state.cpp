// The shared desktop state, window geometry and z-order, and its reset for tests.
#include "platform/win32/desktop_state.h"

#include <chrono>

#include "platform/sim.h"
#include "platform/sim_internal.h"
#include "platform/win32/metrics.h"
#include "platform/win32/pending_input.h"
#include "platform/win32/quit_after.h"

namespace winsim {
namespace {

// Holds the one desktop that the window services share, and answers questions about it: which
// window a handle names, how wide its frame is, what lies under a point, where the cursor is. The
// z-order runs from front to back, so WindowAtLocked takes the first hit and BringToFrontLocked
// inserts at or near the beginning. Functions named Locked take no lock themselves and rely on the
// caller holding it. ResetDesktop empties the state for the next test.
void ResetDesktop() {
    DesktopState& state = Desktop();
    auto lock = LockDesktop();
    // Windows a test left behind go without messages; they still stop being counted.
    for (auto& entry : state.windows) {
        (void)entry;
        sim::ObjectDestroyed();
    }
    // Windows refer to their class, so they are cleared first. The z-order and focus must go as
    // well, or they would name windows that no longer exist.
    state.windows.clear();
    state.classes.clear();
    state.zOrder.clear();
    state.focus = nullptr;
    state.defaultPositions = 0;
    state.posted.clear();
    state.hardware.clear();
    state.quitPending = false;
    state.quitCode = 0;
    state.mouseMoveDue = false;
    state.lastMouseWindow = nullptr;
    state.lastMouseClient = POINT{-1, -1};
    state.currentCursor = nullptr;
    state.cursorShowCount = 0;
    // Makes PlaceCursorLocked choose a starting point afresh, so the old cursor position needs no
    // clearing.
    state.cursorPlaced = false;
    state.keyDown.fill(false);
    state.messageKeyDown.fill(false);
    DropPendingInput();
    SetQuitAfterFrames(0);
}

// The initialiser runs during static initialisation and only registers the reset; it does not run
// it.
[[maybe_unused]] const bool kResetRegistered = [] {
    sim::detail::RegisterReset(ResetDesktop);
    return true;
}();

// The right and bottom edges are outside: a rectangle from 0 to 640 holds 639 but not 640, so
// windows side by side share no pixel and an empty rectangle holds none.
bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

}  // namespace

DesktopState& Desktop() {
    static DesktopState* state = new DesktopState;  // outlives every static user
    return *state;
}

// The map keeps ownership; the pointer is good only until the window is erased, so don't keep it
// past the lock.
Window* FindWindowLocked(HWND handle) {
    DesktopState& state = Desktop();
    auto it = state.windows.find(handle);
    return it == state.windows.end() ? nullptr : it->second.get();
}

FrameInsets FrameFor(DWORD style, DWORD /*exStyle*/) {
    // An overlapped window always has a caption; a pop-up only when it asks for one.
    const bool caption = !(style & WS_POPUP) || (style & WS_CAPTION) == WS_CAPTION;
    int side = 0;
    if (style & WS_THICKFRAME)
        side = kSizingFrame;
    else if (caption || (style & WS_DLGFRAME))
        side = kDialogFrame;
    else if (style & WS_BORDER)
        side = kBorderWidth;
    FrameInsets insets{side, side, side, side};
    if (caption) insets.top += kCaptionHeight;
    return insets;
}

FrameInsets FrameOf(const Window& window) {
    // A full-screen window has no frame whatever its style says, so its client area is its whole
    // rectangle.
    if (window.fullScreenMonitor >= 0) return {};
    return FrameFor(window.style, window.exStyle);
}

RECT ClientRectOnDesktop(const Window& window) {
    FrameInsets insets = FrameOf(window);
    RECT client{window.rect.left + insets.left, window.rect.top + insets.top,
                window.rect.right - insets.right, window.rect.bottom - insets.bottom};
    // A window smaller than its frame gets an empty client area, not a negative one: width 4 with
    // insets of 3 gives left 3 and right 1, and right becomes 3.
    if (client.right < client.left) client.right = client.left;
    if (client.bottom < client.top) client.bottom = client.top;
    return client;
}

Window* WindowAtLocked(POINT point) {
    DesktopState& state = Desktop();
    // The whole rectangle counts, so a point on the frame finds the window too.
    for (HWND handle : state.zOrder) {
        Window* window = FindWindowLocked(handle);
        if (window && window->visible && !window->minimized && Contains(window->rect, point))
            return window;
    }
    return nullptr;
}

void PlaceCursorLocked(DesktopState& state) {
    if (state.cursorPlaced) return;
    state.cursorPlaced = true;
    state.cursor = POINT{0, 0};
    display::Backend* backend = Backend();
    if (int x = 0, y = 0; backend && backend->CursorPosition(x, y)) {
        state.cursor = POINT{x, y};
    } else if (backend && !backend->Monitors().empty()) {
        const display::Monitor& first = backend->Monitors().front();
        state.cursor = POINT{first.x + first.width / 2, first.y + first.height / 2};
    }
}

void StampLocked(DesktopState& state, MSG& message) {
    // Needed first, so that a message stamped before any mouse input still carries a real starting
    // position.
    PlaceCursorLocked(state);
    message.time = TickCount();
    message.pt = state.cursor;
}

void RefreshCursorLocked(DesktopState& state) {
    PlaceCursorLocked(state);
    // A host with a pointer of its own knows better where it is than the last move told us.
    display::Backend* backend = Backend();
    int x = 0, y = 0;
    if (backend && backend->CursorPosition(x, y)) state.cursor = POINT{x, y};
}

// A window changing under a resting cursor calls for a mouse move. The flag is only raised here,
// so several changes before it is handled need just one move.
void NoteWindowChangeLocked(DesktopState& state, const RECT& rect) {
    PlaceCursorLocked(state);
    if (Contains(rect, state.cursor)) state.mouseMoveDue = true;
}

void BringToFrontLocked(DesktopState& state, HWND handle) {
    // Removing the handle first keeps it from being listed twice; if its window is gone, it simply
    // stays out.
    std::erase(state.zOrder, handle);
    Window* window = FindWindowLocked(handle);
    if (!window) return;
    auto position = state.zOrder.begin();
    // A full-screen window skips the search and goes to the very front. With full-screen F and
    // ordinary A and B in that order, raising B gives F, B, A.
    if (window->fullScreenMonitor < 0) {
        // Behind the full-screen windows, in front of every other.
        while (position != state.zOrder.end()) {
            Window* other = FindWindowLocked(*position);
            if (!other || other->fullScreenMonitor < 0) break;
            ++position;
        }
    }
    state.zOrder.insert(position, handle);
}

display::Backend* Backend() {
    return display::ActiveBackend();
}

DWORD TickCount() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed. The cast keeps the low 32
    // bits, so the count wraps after about 49.7 days; compare ticks by unsigned subtraction.
    return static_cast<DWORD>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace winsim
