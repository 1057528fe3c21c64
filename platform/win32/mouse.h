// Mouse input as Windows reports it: every mouse message goes to the window under the cursor,
// in that window's client coordinates (or as a non-client message with the desktop position
// over its frame); the wheel goes to the focus window. A button changes no position, so a click
// brings no move message anywhere.
#pragma once

#include <windows.h>

#include "platform/win32/desktop_state.h"

namespace winsim {

bool IsMouseInput(const display::InputEvent& input);

// Turns a move, button or wheel input into its message and queues it. A button pressed away
// from where the cursor was moves the cursor there first, with the move's own message.
void QueueMouseInputLocked(DesktopState& state, const display::InputEvent& input);

// A mouse move for the window under `point`, where windows changed under a cursor that stood
// still: skipped when that window already knows this position.
void QueueSynthesizedMouseMoveLocked(DesktopState& state, POINT point);

// Notes a button message taken from the queue, for GetKeyState.
void NoteMouseMessageTakenLocked(DesktopState& state, const MSG& message);

// What happens as a mouse message is taken from the queue, before the program sees it: a
// press on a window that is not the active one offers it activation (WM_MOUSEACTIVATE); the
// window under the cursor then chooses the cursor (WM_SETCURSOR). False when the window's
// answer to WM_MOUSEACTIVATE eats the press. Call without holding the lock.
bool PrepareMouseMessage(const MSG& message);

}  // namespace winsim
