// What the Direct3D device does to windows and monitors beyond the Win32 calls: a full-screen
// device covers a monitor with its window and takes the keyboard focus, and its adapters stand
// on the monitors EnumDisplayMonitors hands out.
#pragma once

#include <windows.h>

#include <cstddef>

namespace winsim {

// Makes the window the focus window (active, in front), as activating it would. False for a
// handle that is no window.
bool SetFocusWindow(HWND window);

// Makes the window cover the monitor exactly, without frame, above every other window;
// its client area is then the monitor. False for a bad window or monitor.
bool SetFullScreen(HWND window, int monitorIndex);
// Puts a full-screen window back where it was before, as far as Win32 sees it (the display's
// own window stays as it is). False for a bad window.
bool LeaveFullScreen(HWND window);

// The HMONITOR of the display's monitor with this index (the handles EnumDisplayMonitors hands
// out), for the Direct3D adapters that stand on those monitors.
HMONITOR MonitorHandleOf(size_t monitorIndex);

}  // namespace winsim
