// Keyboard input as Windows reports it: which message a key makes, its lParam bits, and the
// character a key gives (US layout).
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/win32/desktop_state.h"

namespace winsim {

// Turns a key press or release into the message for the focus window, updating the key
// state. False when no window has the focus (the key goes nowhere).
bool MakeKeyMessageLocked(DesktopState& state, const display::InputEvent& input, MSG& message);

// Notes a key message taken from the queue, for GetKeyState.
void NoteKeyMessageTakenLocked(DesktopState& state, const MSG& message);

// The character a virtual key gives with the given modifiers, or 0 for none.
char CharacterForKey(uint32_t virtualKey, bool shift, bool control);

}  // namespace winsim
