// The simulated monitors and what they were shown, through the display's own controls.
#include "platform/display/simulated_monitors.h"
#include "platform/sim.h"

namespace sim {

void SetMonitors(const std::vector<display::Monitor>& monitors) {
    display::ReplaceHeadlessMonitors(monitors);
}

display::Image PresentedImage(int head) {
    return display::HeadlessPresentedImage(head);
}

int PresentCount(int head) {
    return display::PresentCount(head);
}

}  // namespace sim
