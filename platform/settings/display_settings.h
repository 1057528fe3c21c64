// What the settings ask of the display: which backend, which simulated monitors, where to
// capture presented frames, whether to pace presentation to a simulated retrace.
//
//   WINSIM_DISPLAY  headless[:WxH[@HZ][,WxH[@HZ]...]]  simulated monitors, side by side from
//                   left to right on the virtual desktop (default one 1024x768 at 60 Hz)
//                   desktop                            real windows on the user's desktop
//                   unset: the desktop when DISPLAY is set, else no display at all
//   WINSIM_CAPTURE  DIR: every presented frame is written as DIR/head<i>-<frame>.png; on
//                   the headless display only, refused with the desktop
//   WINSIM_VSYNC    0: presentation does not wait for the simulated retrace (default 1)
//   WINSIM_PRESENT_COUNTS  1: at the end, how many pictures each desktop monitor was shown,
//                   and how many a second from its first to its last
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/display/display_backend.h"

namespace display {

struct DisplayConfig {
    enum class Kind { None, Headless, Desktop };
    Kind kind = Kind::None;
    std::vector<Monitor> monitors;  // the headless monitors
    std::string captureDirectory;   // empty: no capture
    bool vsync = true;
    bool reportPresentCounts = false;
};

// One 1024x768 monitor at 60 Hz.
std::vector<Monitor> DefaultMonitors();

// Places monitors side by side from x = 0, left to right, all at y = 0.
void ArrangeSideBySide(std::vector<Monitor>& monitors);

// Parses a WINSIM_DISPLAY value into `config` (kind and monitors). On a bad value returns
// false and says why in `error`.
bool ParseDisplayValue(std::string_view text, DisplayConfig& config, std::string& error);

// Parses a WINSIM_VSYNC value ("0" or "1").
bool ParseVsyncValue(std::string_view text, bool& vsync, std::string& error);

}  // namespace display
