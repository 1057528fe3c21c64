#include "platform/d3d9/mode_pacing.h"

#include "platform/display/display_backend.h"
#include "platform/display/retrace_clock.h"

namespace d3d9 {

void HoldToModeRate(UINT head, UINT modeHz, int monitorHz) {
    if (modeHz == 0 || monitorHz <= 0 || static_cast<UINT>(monitorHz) <= modeHz) return;
    if (!display::PresentationPaced()) return;
    // The mode's own retraces: a frame at most per period, frames of the heads in turn sharing
    // one; a late frame takes the next period rather than crowding the one after.
    static display::RetraceClock* modeRetraces = new display::RetraceClock;
    modeRetraces->WaitForRetrace(static_cast<int>(head), static_cast<int>(modeHz));
}

}  // namespace d3d9
