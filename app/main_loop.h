// The saver's only loop: morph, message pump, frame, sleep.
#pragma once

// Cleared by the quit message and by user input; never set again.
extern bool gRunning;

// Runs until the run flag is cleared; returns the quit message's code, or 0.
int RunFrames();
