// A full-screen device sets its heads to the refresh rate it asked for, and its animation
// advances a step a frame. The monitor itself cannot be switched to that rate from here: where
// it runs faster, each head's frames are held to the mode's rate, and the display shows each
// of them at the monitor's next retrace (a 144 Hz monitor shows a 60 Hz frame for two or three
// of its retraces). The picture then changes at the same pace on every monitor, and costs no
// more than at the mode's rate.
#pragma once

#include <d3d9.h>

namespace d3d9 {

// Blocks until the head's next frame is due at `modeHz`; returns at once where the monitor
// is no faster than the mode (its own retraces pace it), or where pacing is turned off.
// Heads presented one after another within a period share that period's frame.
void HoldToModeRate(UINT head, UINT modeHz, int monitorHz);

}  // namespace d3d9
