// Keyboard input as Windows reports it: which message a key makes, its lParam bits, and the
// character a key gives (US layout); the state of every key.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/display/display_backend.h"

namespace winsim {

// The key state is kept twice: as input arrives (what a message's flags tell), and as key
// messages are taken from the queue (what GetKeyState tells). Mouse buttons are keys too
// (VK_LBUTTON, ...). Call the ...Locked functions with the desktop locked.

// Turns a key press or release into the message for the focus window, updating the key
// state. False when no window has the focus (the key goes nowhere).
bool KeyMessageForLocked(const display::InputEvent& input, MSG& message);

// Notes a key message taken from the queue, for GetKeyState.
void NoteKeyMessageTakenLocked(const MSG& message);

// A key or button as the input stands, and a button pressed or released there.
bool KeyHeldLocked(uint32_t virtualKey);
void SetButtonHeldLocked(uint32_t virtualKey, bool down);
// A button message taken from the queue, for GetKeyState.
void NoteButtonTakenLocked(uint32_t virtualKey, bool down);

// The character a virtual key gives with the given modifiers, or 0 for none.
char CharacterForKey(uint32_t virtualKey, bool shift, bool control);

}  // namespace winsim
