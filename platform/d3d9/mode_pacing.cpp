#include "platform/d3d9/mode_pacing.h"

#include "platform/display/display_backend.h"
#include "platform/display/presentation/retrace_clock.h"

namespace d3d9 {
namespace {

// 50 ms at 60 Hz: a frame drawn late now and then, not a stall.
constexpr int kCatchUpPeriods = 3;

}  // namespace

void HoldToModeRate(UINT head, UINT modeHz, int monitorHz) {
    if (modeHz == 0 || monitorHz <= 0 || static_cast<UINT>(monitorHz) <= modeHz) return;
    if (!display::PresentationPaced()) return;
    // The mode's own retraces: a frame at most per period on average, the heads presented in
    // turn sharing one. Frames a few periods late (a busy machine) are caught up on, so that
    // the animation keeps its pace; the monitor's own retraces still keep them apart.
    static display::RetraceClock* modeRetraces = new display::RetraceClock(
        std::chrono::steady_clock::now, display::RetraceClock::DefaultSleep, kCatchUpPeriods);
    modeRetraces->WaitForRetrace(static_cast<int>(head), static_cast<int>(modeHz));
}

}  // namespace d3d9
