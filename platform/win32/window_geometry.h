// Where a window's parts lie: the frame around its client area, and the client area on the
// desktop. Window sizing and mouse routing both measure with these.
#pragma once

#include <windows.h>

#include "platform/win32/window_registry.h"

namespace winsim {

// The frame around the client area of a window with these styles.
struct FrameInsets {
    int left = 0, top = 0, right = 0, bottom = 0;
};
FrameInsets FrameFor(DWORD style, DWORD exStyle);
// A full-screen window has no frame.
FrameInsets FrameOf(const Window& window);
RECT ClientRectOnDesktop(const Window& window);

inline bool Contains(const RECT& rect, POINT point) {
    return point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
           point.y < rect.bottom;
}

}  // namespace winsim
