// Monitors of the display backend as Win32 sees them, and the system metrics.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/display/display_backend.h"
#include "platform/hooks.h"
#include "platform/win32/device_windows.h"
#include "platform/win32/metrics.h"
#include "platform/win32/system.h"

namespace winsim {
namespace {

// Monitor handles are small tagged numbers: index + 1 above a base.
constexpr ULONG_PTR kMonitorBase = 0x00100000;

// Without an active backend the list is empty, which the callers treat as a desktop with no
// monitors. Each call returns its own copy, so a caller works on one unchanging list.
std::vector<display::Monitor> Monitors() {
    display::Backend* backend = display::ActiveBackend();
    return backend ? backend->Monitors() : std::vector<display::Monitor>{};
}

// Right and bottom lie just outside the monitor: x = 1920 with width 1280 gives left 1920 and
// right 3200.
RECT RectOf(const display::Monitor& m) {
    return RECT{m.x, m.y, m.x + m.width, m.y + m.height};
}

RECT VirtualScreen(const std::vector<display::Monitor>& monitors) {
    if (monitors.empty()) return RECT{};
    // Starts from a real monitor, not from an empty rectangle, which would pull the point 0, 0
    // into the result even when no monitor covers it.
    RECT all = RectOf(monitors.front());
    for (const display::Monitor& m : monitors) {
        RECT r = RectOf(m);
        all = RECT{std::min(all.left, r.left), std::min(all.top, r.top),
                   std::max(all.right, r.right), std::max(all.bottom, r.bottom)};
    }
    return all;
}

}  // namespace

// Index 0 becomes 0x00100001. GetMonitorInfoA undoes the sum, so the two must change together.
HMONITOR MonitorHandleOf(size_t monitorIndex) {
    return reinterpret_cast<HMONITOR>(kMonitorBase + monitorIndex + 1);
}

}  // namespace winsim

using namespace winsim;

BOOL WINAPI EnumDisplayMonitors(HDC hdc, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum,
                                LPARAM dwData) {
    hooks::NoteCall("EnumDisplayMonitors");
    // There are no device contexts on the simulated desktop: only the whole desktop is offered.
    if (hdc || !lpfnEnum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<display::Monitor> monitors = Monitors();
    for (size_t i = 0; i < monitors.size(); ++i) {
        RECT rect = RectOf(monitors[i]);
        if (lprcClip) {
            // The part of the monitor inside the clip, which is also what the callback gets. A
            // monitor that only touches the clip has an empty part and is left out.
            rect = RECT{std::max(rect.left, lprcClip->left), std::max(rect.top, lprcClip->top),
                        std::min(rect.right, lprcClip->right),
                        std::min(rect.bottom, lprcClip->bottom)};
            if (rect.left >= rect.right || rect.top >= rect.bottom) continue;
        }
        HMONITOR handle = MonitorHandleOf(i);
        // A callback that returns FALSE ends the enumeration.
        if (!lpfnEnum(handle, nullptr, &rect, dwData)) break;
    }
    return TRUE;
}

BOOL WINAPI GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi) {
    // The caller has to set cbSize beforehand. A larger structure is accepted, but only the fields
    // of MONITORINFO are filled.
    if (!lpmi || lpmi->cbSize < sizeof(MONITORINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::vector<display::Monitor> monitors = Monitors();
    const ULONG_PTR value = reinterpret_cast<ULONG_PTR>(hMonitor);
    // With two monitors just 0x00100001 and 0x00100002 pass. A handle is a position in the current
    // list, so it names whichever monitor has that index now.
    if (value <= kMonitorBase || value > kMonitorBase + monitors.size()) {
        SetLastError(ERROR_INVALID_MONITOR_HANDLE);
        return FALSE;
    }
    const size_t index = value - kMonitorBase - 1;
    lpmi->rcMonitor = RectOf(monitors[index]);
    lpmi->rcWork = lpmi->rcMonitor;  // no task bar
    lpmi->dwFlags = index == 0 ? MONITORINFOF_PRIMARY : 0;
    return TRUE;
}

// Fixed sizes are answered in the first switch, without asking the display; only the others need
// the monitor list.
int WINAPI GetSystemMetrics(int nIndex) {
    hooks::NoteCall("GetSystemMetrics");
    switch (nIndex) {
        case SM_CXBORDER:
        case SM_CYBORDER:
            return kBorderWidth;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return kDialogFrame;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return kSizingFrame;
        case SM_CYCAPTION:
            return kCaptionHeight;
        case SM_CYMENU:
            return kMenuHeight;
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return kCursorSize;
        case SM_MOUSEPRESENT:
            return 1;
        default:
            break;
    }
    const std::vector<display::Monitor> monitors = Monitors();
    const RECT all = VirtualScreen(monitors);
    switch (nIndex) {
        case SM_CXSCREEN:
            // The first monitor counts as the primary one, as in GetMonitorInfoA.
            return monitors.empty() ? 0 : monitors.front().width;
        case SM_CYSCREEN:
            return monitors.empty() ? 0 : monitors.front().height;
        case SM_CMONITORS:
            return static_cast<int>(monitors.size());
        case SM_XVIRTUALSCREEN:
            return all.left;
        case SM_YVIRTUALSCREEN:
            return all.top;
        case SM_CXVIRTUALSCREEN:
            // With monitors from -1280 to 0 and from 0 to 1920 the width is 1920 - (-1280) = 3200.
            return all.right - all.left;
        case SM_CYVIRTUALSCREEN:
            return all.bottom - all.top;
        default:
            return 0;  // as Windows answers an unknown index
    }
}
