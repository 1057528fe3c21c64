// Where the device meets the Win32 layer's windows: checking a device window and handing
// the heads' windows over to full-screen use.
#pragma once

#include <d3d9.h>

#include <vector>

namespace d3d9 {

// Whether `window` names a window the device may present into.
bool IsDeviceWindow(HWND window);
// The client-area size of a window; false when it cannot be had.
bool WindowClientSize(HWND window, UINT& width, UINT& height);
// A full-screen device was created: each head's device window covers its monitor, and head
// 0's device window takes the keyboard focus.
void TakeFullScreenWindows(HWND focusWindow, const std::vector<UINT>& heads,
                           const std::vector<D3DPRESENT_PARAMETERS>& parameters);
// The full-screen device is gone.
void ReleaseFullScreenWindows(const std::vector<D3DPRESENT_PARAMETERS>& parameters);

}  // namespace d3d9
