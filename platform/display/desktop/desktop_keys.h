// Keys as Windows names them: the desktop reports a key by its physical position (an SDL scan
// code) and by what the layout makes of it (an SDL key code); Windows programs see a virtual-key
// code and a PC scan code instead.
#pragma once

#include <cstdint>

namespace display {

struct WindowsKey {
    uint32_t virtualKey = 0;  // VK_* value; 0xFF for a key Windows has no code for
    uint32_t scanCode = 0;  // PC set-1 code; 0xE0nn for the extended keys (arrows, right Alt, ...)
};

// `keyCode` is an SDL_Keycode and `scanCode` an SDL_Scancode (plain integers here so that the
// table can be used without the toolkit's headers). Letters follow the layout where it names a
// Latin letter and the key's position otherwise (as Windows does for non-Latin layouts); every
// other key is named by its position, so digits stay '0'..'9' on layouts such as AZERTY.
WindowsKey TranslateKey(int32_t keyCode, int32_t scanCode);

}  // namespace display
