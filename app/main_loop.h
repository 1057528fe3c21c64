// The saver's only loop: morph, message pump, frame, sleep.
#pragma once

// Runs until the run flag is cleared; returns the quit message's code, or 0.
int RunFrames();
