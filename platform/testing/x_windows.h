// Test support: the windows an X client sees, for the whole-saver tests on a desktop.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <compare>
#include <set>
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

// Whether `area` of `image` shows the saver's picture: many colours, and little of
// `emptyColor` (0x00RRGGBB: what the window shows before or instead of the picture).
inline bool ShowsThePicture(XImage* image, const Area& area, unsigned long emptyColor) {
    std::set<unsigned long> colors;
    long empty = 0, samples = 0;
    for (int y = area.y; y < area.y + area.height; y += 7)
        for (int x = area.x; x < area.x + area.width; x += 7) {
            const unsigned long color = XGetPixel(image, x, y) & 0xFFFFFF;
            colors.insert(color);
            empty += color == emptyColor;
            ++samples;
        }
    return colors.size() >= 32 && empty * 10 < samples;
}

// The same for a whole window, read now.
inline bool WindowShowsThePicture(Display* x, ::Window window, unsigned long emptyColor) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, window, &attributes)) return false;
    XImage* image = XGetImage(x, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return false;
    const bool shown =
        ShowsThePicture(image, {0, 0, attributes.width, attributes.height}, emptyColor);
    XDestroyImage(image);
    return shown;
}

}  // namespace testing_x
