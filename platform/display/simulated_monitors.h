// What the display lets the simulated machine's controls (the test API) do with its headless
// monitors, and how many pictures a monitor has been shown, whichever display shows them.
#pragma once

#include <vector>

#include "platform/display/display_backend.h"

namespace display {

// Replaces the headless monitors, placed side by side from left to right; none at all means
// no display. Only before windows or devices exist.
void ReplaceHeadlessMonitors(std::vector<Monitor> monitors);

// The last picture presented on a headless head (empty image when none).
Image HeadlessPresentedImage(int head);

// How many pictures a head of the active display has been shown.
int PresentCount(int head);

}  // namespace display
