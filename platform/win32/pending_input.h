// Input not yet turned into messages: what is injected (tests, SetCursorPos, the quit-after
// press) waits here, from any thread, until the message queue is next looked at.
#pragma once

#include "platform/display/display_backend.h"

namespace winsim {

// Queues input for the next look at the message queue. Any thread.
void QueueInput(const display::InputEvent& event);

// Takes the oldest input queued; false when there is none.
bool TakePendingInput(display::InputEvent& event);

}  // namespace winsim
