/*
 * Turns a host window choice into a concrete window id with its current width and height, by
 * opening a short-lived connection to the X server and asking for the window's attributes. The
 * caller's geometry is assigned on success alone; a failure sets error instead.
 */
#include "platform/display/xscreensaver/host_window_geometry.h"

#include <X11/Xlib.h>

#include <cstdio>

namespace display::x11 {

bool FindHostGeometry(const HostWindow& host, HostGeometry& geometry, std::string& error) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        error = "cannot open the X display";
        return false;
    }
    const Window window =
        host.kind == HostWindow::Kind::Root ? DefaultRootWindow(display) : Window(host.id);
    XWindowAttributes attributes;
    const bool found = XGetWindowAttributes(display, window, &attributes) != 0;
    // The attributes are already in a local struct, so this one close serves the success path and
    // both failures below.
    XCloseDisplay(display);
    if (!found) {
        char text[64];
        std::snprintf(text, sizeof text, "there is no window 0x%lx on the X display",
                      static_cast<unsigned long>(window));
        error = text;
        return false;
    }
    if (attributes.c_class == InputOnly) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "window 0x%lx is an InputOnly window: nothing can be drawn in it",
                      static_cast<unsigned long>(window));
        error = text;
        return false;
    }
    geometry = HostGeometry{window, attributes.width, attributes.height};
    return true;
}

}  // namespace display::x11
