// Calling a window's procedure: how the services hand a message to the program.
#pragma once

#include <windows.h>

namespace winsim {

// Calls a window's procedure (without holding the desktop's lock); 0 for a handle that is no
// window.
LRESULT SendToWindow(HWND handle, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace winsim
