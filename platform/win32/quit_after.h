// The quit-after setting (WINSIM_QUIT_AFTER): once the first monitor has shown a number of
// pictures, a press of Escape arrives as user input, so that a whole-program run ends the way
// a user ends it.
#pragma once

namespace winsim {

// After this many pictures shown on the first monitor, Escape is pressed once. 0 turns it
// off; a new setting may press it again.
void SetQuitAfterFrames(int frames);

// Queues the Escape press and release as pending input once the display has shown enough
// pictures; only the first time.
void QueueQuitPressIfDue();

}  // namespace winsim
