// The device's side of its link with the Win32 layer's windows.
#include "platform/d3d9/window_link.h"

namespace d3d9 {

bool IsDeviceWindow(HWND window) {
    // WIN32-LINK: ask the Win32 layer whether the handle names a live window once it offers
    // that; until then any non-null handle is taken as one.
    return window != nullptr;
}

bool WindowClientSize(HWND, UINT&, UINT&) {
    // WIN32-LINK: the client size of the window, from the Win32 layer.
    return false;
}

void TakeFullScreenWindows(HWND, const std::vector<UINT>&, const std::vector<D3DPRESENT_PARAMETERS>&) {
    // WIN32-LINK: tell the Win32 layer that each head's device window now covers its monitor
    // and that head 0's device window has the focus (its hook is not there yet).
}

void ReleaseFullScreenWindows(const std::vector<D3DPRESENT_PARAMETERS>&) {
    // WIN32-LINK: the windows leave full-screen use.
}

}  // namespace d3d9
