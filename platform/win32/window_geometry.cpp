// Frame insets and client rectangles, from the window's styles and metrics.
#include "platform/win32/window_geometry.h"

#include "platform/win32/metrics.h"

namespace winsim {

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
    if (window.fullScreenMonitor >= 0) return {};
    return FrameFor(window.style, window.exStyle);
}

RECT ClientRectOnDesktop(const Window& window) {
    FrameInsets insets = FrameOf(window);
    RECT client{window.rect.left + insets.left, window.rect.top + insets.top,
                window.rect.right - insets.right, window.rect.bottom - insets.bottom};
    if (client.right < client.left) client.right = client.left;
    if (client.bottom < client.top) client.bottom = client.top;
    return client;
}

}  // namespace winsim
