// Looking up the window xscreensaver names, over a connection of its own, before anything is
// drawn in it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display/xscreensaver/host_window.h"

namespace display::x11 {

struct HostGeometry {
    uint64_t window = 0;
    int width = 0;
    int height = 0;
};
// Finds the window named by `host` (the root window of the default screen for Kind::Root) on
// the display named by DISPLAY, over a connection of its own. False with a reason when there
// is no such window or no server.
bool FindHostGeometry(const HostWindow& host, HostGeometry& geometry, std::string& error);

}  // namespace display::x11
