// Mouse input as Windows reports it: every mouse message goes to the window under the cursor,
// in that window's client coordinates (or as a non-client message with the desktop position
// over its frame); the wheel goes to the focus window. A button changes no position, so a click
// brings no move message anywhere. Call the ...Locked functions with the desktop locked.
#pragma once

#include <windows.h>

#include "platform/display/display_backend.h"

namespace winsim {

bool IsMouseInput(const display::InputEvent& input);

// Turns a move, button or wheel input into its message and queues it. A button pressed away
// from where the cursor was moves the cursor there first, with the move's own message.
void QueueMouseInputLocked(const display::InputEvent& input);

// Windows changed in `rect` (shown, hidden, moved): if it holds the cursor, a mouse move is
// due at the next look at the queue.
void NoteWindowChangeLocked(const RECT& rect);
// Queues the move that is due for the window under the cursor, from where the cursor is now:
// skipped when that window already knows this position.
void QueueDueMouseMoveLocked();
// A window goes: it is no longer the one that last heard of the mouse.
void ForgetMouseWindowLocked(HWND window);

// Notes a button message taken from the queue, for GetKeyState.
void NoteMouseMessageTakenLocked(const MSG& message);

// What happens as a mouse message is taken from the queue, before the program sees it: a
// press on a window that is not the active one offers it activation (WM_MOUSEACTIVATE); the
// window under the cursor then chooses the cursor (WM_SETCURSOR). False when the window's
// answer to WM_MOUSEACTIVATE eats the press. Call without holding the lock.
bool PrepareMouseMessage(const MSG& message);

}  // namespace winsim
