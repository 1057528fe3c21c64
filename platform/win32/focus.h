// The keyboard focus and activation, and the messages they bring.
#pragma once

#include <windows.h>

namespace winsim {

// Gives the keyboard focus and activation to a window (null: to none), with the messages
// Windows sends the windows losing and gaining it. Call without holding the desktop's lock.
void MoveFocus(HWND handle);

}  // namespace winsim
