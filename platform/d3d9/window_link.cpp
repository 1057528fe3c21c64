// The device's side of its link with the Win32 layer's windows.
#include "platform/d3d9/window_link.h"

#include "platform/win32/device_windows.h"

namespace d3d9 {

bool IsDeviceWindow(HWND window) {
    return window != nullptr && IsWindow(window);
}

bool WindowClientSize(HWND window, UINT& width, UINT& height) {
    RECT client;
    if (!window || !GetClientRect(window, &client)) return false;
    width = static_cast<UINT>(client.right - client.left);
    height = static_cast<UINT>(client.bottom - client.top);
    return true;
}

void TakeFullScreenWindows(HWND focusWindow, const std::vector<UINT>& heads,
                           const std::vector<D3DPRESENT_PARAMETERS>& parameters) {
    for (size_t i = 0; i < heads.size(); ++i)
        winsim::SetFullScreen(parameters[i].hDeviceWindow, static_cast<int>(heads[i]));
    // Head 0's device window takes the keyboard focus (the focus window, when it has none).
    winsim::SetFocusWindow(parameters.empty() || !parameters[0].hDeviceWindow
                               ? focusWindow
                               : parameters[0].hDeviceWindow);
}

void ReleaseFullScreenWindows(const std::vector<D3DPRESENT_PARAMETERS>& parameters) {
    for (const D3DPRESENT_PARAMETERS& p : parameters)
        if (IsWindow(p.hDeviceWindow)) winsim::LeaveFullScreen(p.hDeviceWindow);
}

}  // namespace d3d9
