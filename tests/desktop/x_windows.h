// Test support: the windows an X client sees, for the whole-saver tests on a desktop.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <compare>
#include <string>
#include <vector>

namespace testing_x {

// A window's place: its position in its parent and its size.
struct Area {
    int x = 0, y = 0, width = 0, height = 0;
    auto operator<=>(const Area&) const = default;
};

// The viewable children of `parent` whose name is `name`, with their areas.
inline std::vector<Area> ViewableWindowsNamed(Display* x, ::Window parent,
                                              const std::string& name) {
    std::vector<Area> found;
    ::Window root, grandparent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, parent, &root, &grandparent, &children, &count)) return found;
    for (unsigned i = 0; i < count; ++i) {
        char* windowName = nullptr;
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(x, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        if (XFetchName(x, children[i], &windowName) && windowName && name == windowName)
            found.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
        if (windowName) XFree(windowName);
    }
    if (children) XFree(children);
    return found;
}

// The colour of pixel (x, y) of `window`, 0x00RRGGBB; 0xDEADBEEF where it cannot be read.
inline unsigned long PixelAt(Display* x, ::Window window, int px, int py) {
    XImage* image = XGetImage(x, window, px, py, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xDEADBEEF;
    const unsigned long value = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
}

}  // namespace testing_x
