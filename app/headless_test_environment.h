// The stand-in as the in-process saver tests want it: a simulated headless monitor, no
// presentation pacing, and no fault, caps or quit controls left over from the environment.
#pragma once

#include <cstdlib>

inline void UseHeadlessStandIn() {
    setenv("WINSIM_VSYNC", "0", 1);
    unsetenv("WINSIM_FAIL");
    unsetenv("WINSIM_CAPS");
    unsetenv("WINSIM_QUIT_AFTER");
    unsetenv("DISPLAY");
    setenv("WINSIM_DISPLAY", "headless", 1);
}
