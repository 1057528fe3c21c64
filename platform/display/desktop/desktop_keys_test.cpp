/*
 * Checks TranslateKey against a table of key code and position pairs, each with the Windows codes
 * expected for it. The cases cover each way through the function that ends in the letter block,
 * the position table or the unknown-key result. Only SDL's constants are used, so no display or
 * SDL start-up is needed.
 */
#include "platform/display/desktop/desktop_keys.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>
#include <gtest/gtest.h>

namespace display {
namespace {

struct KeyCase {
    // Printed when a check fails, since the loop alone wouldn't show which row it was.
    const char* what;
    SDL_Keycode keyCode;
    SDL_Scancode position;
    // Named keys are written as numbers because the kVk constants are private to desktop_keys.cpp;
    // a wrong constant there therefore shows up here.
    uint32_t virtualKey;
    uint32_t scanCode;
};

// Key code and position disagree on purpose in the AZERTY and non-Latin rows, which shows which of
// the two decides.
TEST(DesktopKeys, NamesKeysAsWindowsDoes) {
    const KeyCase cases[] = {
        {"letter", SDLK_a, SDL_SCANCODE_A, 'A', 0x1E},
        {"letter z", SDLK_z, SDL_SCANCODE_Z, 'Z', 0x2C},
        {"AZERTY: the layout names the letter, the position the scan code", SDLK_a, SDL_SCANCODE_Q,
         'A', 0x10},
        {"non-Latin layout: the position names the letter", 0x0444, SDL_SCANCODE_A, 'A', 0x1E},
        {"digit", SDLK_5, SDL_SCANCODE_5, '5', 0x06},
        {"AZERTY digit row stays digits", SDLK_AMPERSAND, SDL_SCANCODE_1, '1', 0x02},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, 0x70, 0x3B},
        {"F10, a system key", SDLK_F10, SDL_SCANCODE_F10, 0x79, 0x44},
        {"F12", SDLK_F12, SDL_SCANCODE_F12, 0x7B, 0x58},
        {"left Alt", SDLK_LALT, SDL_SCANCODE_LALT, 0x12, 0x38},
        {"right Alt is extended", SDLK_RALT, SDL_SCANCODE_RALT, 0x12, 0xE038},
        {"left Shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 0x10, 0x2A},
        {"right Shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 0x10, 0x36},
        {"right Control", SDLK_RCTRL, SDL_SCANCODE_RCTRL, 0x11, 0xE01D},
        {"Return", SDLK_RETURN, SDL_SCANCODE_RETURN, 0x0D, 0x1C},
        {"keypad Enter is an extended Return", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 0x0D, 0xE01C},
        {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0x1B, 0x01},
        {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, 0x20, 0x39},
        {"up arrow", SDLK_UP, SDL_SCANCODE_UP, 0x26, 0xE048},
        {"left arrow", SDLK_LEFT, SDL_SCANCODE_LEFT, 0x25, 0xE04B},
        {"keypad 7", SDLK_KP_7, SDL_SCANCODE_KP_7, 0x67, 0x47},
        {"minus", SDLK_MINUS, SDL_SCANCODE_MINUS, 0xBD, 0x0C},
        {"left Windows key", SDLK_LGUI, SDL_SCANCODE_LGUI, 0x5B, 0xE05B},
        {"media key", SDLK_AUDIOPLAY, SDL_SCANCODE_AUDIOPLAY, 0xB3, 0xE022},
        {"volume up", SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP, 0xAF, 0xE030},
        {"a key Windows has no code for", SDLK_BRIGHTNESSUP, SDL_SCANCODE_BRIGHTNESSUP, 0xFF, 0},
    };
    for (const KeyCase& c : cases) {
        const WindowsKey key = TranslateKey(c.keyCode, c.position);
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch.
        EXPECT_EQ(key.virtualKey, c.virtualKey) << c.what;
        EXPECT_EQ(key.scanCode, c.scanCode) << c.what;
    }
}

}  // namespace
}  // namespace display
