// The cursor's position as the Win32 services see it. Call with the desktop locked.
#pragma once

#include <windows.h>

namespace winsim {

// Where the cursor is. The first look places it where it starts: where the host's pointer is,
// else the middle of the first monitor.
POINT CursorPositionLocked();

// Takes the position from the host when it has a pointer of its own (it knows better where
// it is than the last move told us), and returns it.
POINT RefreshCursorLocked();

// The cursor has moved here.
void MoveCursorLocked(POINT point);

}  // namespace winsim
