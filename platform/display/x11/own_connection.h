// An X connection of the stand-in's own beside the toolkit's, for a job that must go on
// whatever the toolkit does (holding the keyboard, giving the focus back, following the
// monitors): its loss only marks it lost, and it is closed with its owner.
#pragma once

#include <atomic>
#include <string>

// clang-format off
// Ours before Xlib's, whose macros (None) would spoil its names.
#include "platform/display/x11/xlib_calls.h"
// clang-format on

#include <X11/Xlib.h>

namespace display::x11 {

struct OwnConnection {
    Display* display = nullptr;
    std::atomic<bool> lost{false};

    OwnConnection() = default;
    OwnConnection(const OwnConnection&) = delete;
    OwnConnection& operator=(const OwnConnection&) = delete;
    ~OwnConnection() {
        if (!display) return;
        // Closed while still registered: a server lost unnoticed is then noticed here, not
        // taken for the loss of the toolkit's connection.
        XCloseDisplay(display);
        ForgetSurvivable(display);
    }

    // Opens the connection to the default display; false with `error` set otherwise.
    // `purpose` ends the message.
    bool Open(const char* purpose, std::string& error) {
        display = static_cast<Display*>(OpenSurvivableConnection(&lost, purpose, error));
        return display != nullptr;
    }
    bool usable() const { return display && !lost.load(); }
};

}  // namespace display::x11
