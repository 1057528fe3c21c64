// The table from the desktop's key positions to Windows key codes.
#include "platform/display/desktop/desktop_keys.h"

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <array>

namespace display {
namespace {

// Windows virtual-key codes used below.
constexpr uint32_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkShift = 0x10,
                   kVkControl = 0x11, kVkMenu = 0x12, kVkPause = 0x13, kVkCapital = 0x14,
                   kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21, kVkNext = 0x22,
                   kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27,
                   kVkDown = 0x28, kVkSnapshot = 0x2C, kVkInsert = 0x2D, kVkDelete = 0x2E,
                   kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D, kVkNumpad0 = 0x60,
                   kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D, kVkDecimal = 0x6E,
                   kVkDivide = 0x6F, kVkF1 = 0x70, kVkF13 = 0x7C, kVkNumLock = 0x90,
                   kVkScroll = 0x91, kVkOem1 = 0xBA, kVkOemPlus = 0xBB, kVkOemComma = 0xBC,
                   kVkOemMinus = 0xBD, kVkOemPeriod = 0xBE, kVkOem2 = 0xBF, kVkOem3 = 0xC0,
                   kVkOem4 = 0xDB, kVkOem5 = 0xDC, kVkOem6 = 0xDD, kVkOem7 = 0xDE, kVkOem102 = 0xE2,
                   kVkNone = 0xFF;

// PC set-1 scan codes of the letters A..Z.
constexpr std::array<uint32_t, 26> kLetterScanCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// One row of the table that TranslateKey searches for keys outside the letter block. Rows may
// share a virtual key or a scan code, but each position appears once, so the order of the rows
// doesn't change any result.
struct PositionKey {
    // The search key, compared with the caller's plain integer scan code. A second row for the
    // same position would never be reached, because the search stops at the first match.
    SDL_Scancode position;
    // Doesn't identify a key by itself: Return and keypad Enter both give 0x0D, and the two Shift
    // keys both give 0x10. Digits use their character as the code, and function keys count up from
    // a base, so F10 is 0x70 + 9 = 0x79.
    uint32_t virtualKey;
    // Tells apart keys that share a virtual key: left Control is 0x1D and right Control 0xE01D,
    // the 0xE0 in the high byte marking the extended one. It isn't unique either: Pause and Num
    // Lock both carry 0x45 and differ only in virtual key.
    uint32_t scanCode;
};

// Every key other than the letters, by position.
constexpr PositionKey kPositionKeys[] = {
    {SDL_SCANCODE_1, '1', 0x02},
    {SDL_SCANCODE_2, '2', 0x03},
    {SDL_SCANCODE_3, '3', 0x04},
    {SDL_SCANCODE_4, '4', 0x05},
    {SDL_SCANCODE_5, '5', 0x06},
    {SDL_SCANCODE_6, '6', 0x07},
    {SDL_SCANCODE_7, '7', 0x08},
    {SDL_SCANCODE_8, '8', 0x09},
    {SDL_SCANCODE_9, '9', 0x0A},
    {SDL_SCANCODE_0, '0', 0x0B},
    {SDL_SCANCODE_RETURN, kVkReturn, 0x1C},
    {SDL_SCANCODE_ESCAPE, kVkEscape, 0x01},
    {SDL_SCANCODE_BACKSPACE, kVkBack, 0x0E},
    {SDL_SCANCODE_TAB, kVkTab, 0x0F},
    {SDL_SCANCODE_SPACE, kVkSpace, 0x39},
    {SDL_SCANCODE_MINUS, kVkOemMinus, 0x0C},
    {SDL_SCANCODE_EQUALS, kVkOemPlus, 0x0D},
    {SDL_SCANCODE_LEFTBRACKET, kVkOem4, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, kVkOem6, 0x1B},
    {SDL_SCANCODE_BACKSLASH, kVkOem5, 0x2B},
    {SDL_SCANCODE_NONUSHASH, kVkOem5, 0x2B},
    {SDL_SCANCODE_SEMICOLON, kVkOem1, 0x27},
    {SDL_SCANCODE_APOSTROPHE, kVkOem7, 0x28},
    {SDL_SCANCODE_GRAVE, kVkOem3, 0x29},
    {SDL_SCANCODE_COMMA, kVkOemComma, 0x33},
    {SDL_SCANCODE_PERIOD, kVkOemPeriod, 0x34},
    {SDL_SCANCODE_SLASH, kVkOem2, 0x35},
    {SDL_SCANCODE_NONUSBACKSLASH, kVkOem102, 0x56},
    {SDL_SCANCODE_CAPSLOCK, kVkCapital, 0x3A},
    {SDL_SCANCODE_F1, kVkF1 + 0, 0x3B},
    {SDL_SCANCODE_F2, kVkF1 + 1, 0x3C},
    {SDL_SCANCODE_F3, kVkF1 + 2, 0x3D},
    {SDL_SCANCODE_F4, kVkF1 + 3, 0x3E},
    {SDL_SCANCODE_F5, kVkF1 + 4, 0x3F},
    {SDL_SCANCODE_F6, kVkF1 + 5, 0x40},
    {SDL_SCANCODE_F7, kVkF1 + 6, 0x41},
    {SDL_SCANCODE_F8, kVkF1 + 7, 0x42},
    {SDL_SCANCODE_F9, kVkF1 + 8, 0x43},
    {SDL_SCANCODE_F10, kVkF1 + 9, 0x44},
    {SDL_SCANCODE_F11, kVkF1 + 10, 0x57},
    {SDL_SCANCODE_F12, kVkF1 + 11, 0x58},
    {SDL_SCANCODE_F13, kVkF13 + 0, 0x64},
    {SDL_SCANCODE_F14, kVkF13 + 1, 0x65},
    {SDL_SCANCODE_F15, kVkF13 + 2, 0x66},
    {SDL_SCANCODE_F16, kVkF13 + 3, 0x67},
    {SDL_SCANCODE_F17, kVkF13 + 4, 0x68},
    {SDL_SCANCODE_F18, kVkF13 + 5, 0x69},
    {SDL_SCANCODE_F19, kVkF13 + 6, 0x6A},
    {SDL_SCANCODE_F20, kVkF13 + 7, 0x6B},
    {SDL_SCANCODE_F21, kVkF13 + 8, 0x6C},
    {SDL_SCANCODE_F22, kVkF13 + 9, 0x6D},
    {SDL_SCANCODE_F23, kVkF13 + 10, 0x6E},
    {SDL_SCANCODE_F24, kVkF13 + 11, 0x76},
    {SDL_SCANCODE_PRINTSCREEN, kVkSnapshot, 0xE037},
    {SDL_SCANCODE_SCROLLLOCK, kVkScroll, 0x46},
    {SDL_SCANCODE_PAUSE, kVkPause, 0x45},
    {SDL_SCANCODE_INSERT, kVkInsert, 0xE052},
    {SDL_SCANCODE_DELETE, kVkDelete, 0xE053},
    {SDL_SCANCODE_HOME, kVkHome, 0xE047},
    {SDL_SCANCODE_END, kVkEnd, 0xE04F},
    {SDL_SCANCODE_PAGEUP, kVkPrior, 0xE049},
    {SDL_SCANCODE_PAGEDOWN, kVkNext, 0xE051},
    {SDL_SCANCODE_LEFT, kVkLeft, 0xE04B},
    {SDL_SCANCODE_RIGHT, kVkRight, 0xE04D},
    {SDL_SCANCODE_UP, kVkUp, 0xE048},
    {SDL_SCANCODE_DOWN, kVkDown, 0xE050},
    {SDL_SCANCODE_NUMLOCKCLEAR, kVkNumLock, 0x45},
    {SDL_SCANCODE_KP_DIVIDE, kVkDivide, 0xE035},
    {SDL_SCANCODE_KP_MULTIPLY, kVkMultiply, 0x37},
    {SDL_SCANCODE_KP_MINUS, kVkSubtract, 0x4A},
    {SDL_SCANCODE_KP_PLUS, kVkAdd, 0x4E},
    {SDL_SCANCODE_KP_ENTER, kVkReturn, 0xE01C},
    {SDL_SCANCODE_KP_PERIOD, kVkDecimal, 0x53},
    {SDL_SCANCODE_KP_0, kVkNumpad0 + 0, 0x52},
    {SDL_SCANCODE_KP_1, kVkNumpad0 + 1, 0x4F},
    {SDL_SCANCODE_KP_2, kVkNumpad0 + 2, 0x50},
    {SDL_SCANCODE_KP_3, kVkNumpad0 + 3, 0x51},
    {SDL_SCANCODE_KP_4, kVkNumpad0 + 4, 0x4B},
    {SDL_SCANCODE_KP_5, kVkNumpad0 + 5, 0x4C},
    {SDL_SCANCODE_KP_6, kVkNumpad0 + 6, 0x4D},
    {SDL_SCANCODE_KP_7, kVkNumpad0 + 7, 0x47},
    {SDL_SCANCODE_KP_8, kVkNumpad0 + 8, 0x48},
    {SDL_SCANCODE_KP_9, kVkNumpad0 + 9, 0x49},
    {SDL_SCANCODE_LSHIFT, kVkShift, 0x2A},
    {SDL_SCANCODE_RSHIFT, kVkShift, 0x36},
    {SDL_SCANCODE_LCTRL, kVkControl, 0x1D},
    {SDL_SCANCODE_RCTRL, kVkControl, 0xE01D},
    {SDL_SCANCODE_LALT, kVkMenu, 0x38},
    {SDL_SCANCODE_RALT, kVkMenu, 0xE038},
    {SDL_SCANCODE_LGUI, kVkLWin, 0xE05B},
    {SDL_SCANCODE_RGUI, kVkRWin, 0xE05C},
    {SDL_SCANCODE_APPLICATION, kVkApps, 0xE05D},
    {SDL_SCANCODE_SLEEP, 0x5F, 0xE05F},
    {SDL_SCANCODE_AC_BACK, 0xA6, 0xE06A},
    {SDL_SCANCODE_AC_FORWARD, 0xA7, 0xE069},
    {SDL_SCANCODE_AC_REFRESH, 0xA8, 0xE067},
    {SDL_SCANCODE_AC_STOP, 0xA9, 0xE068},
    {SDL_SCANCODE_AC_SEARCH, 0xAA, 0xE065},
    {SDL_SCANCODE_AC_BOOKMARKS, 0xAB, 0xE066},
    {SDL_SCANCODE_AC_HOME, 0xAC, 0xE032},
    {SDL_SCANCODE_MUTE, 0xAD, 0xE020},
    {SDL_SCANCODE_AUDIOMUTE, 0xAD, 0xE020},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE, 0xE02E},
    {SDL_SCANCODE_VOLUMEUP, 0xAF, 0xE030},
    {SDL_SCANCODE_AUDIONEXT, 0xB0, 0xE019},
    {SDL_SCANCODE_AUDIOPREV, 0xB1, 0xE010},
    {SDL_SCANCODE_AUDIOSTOP, 0xB2, 0xE024},
    {SDL_SCANCODE_AUDIOPLAY, 0xB3, 0xE022},
    {SDL_SCANCODE_MAIL, 0xB4, 0xE06C},
    {SDL_SCANCODE_MEDIASELECT, 0xB5, 0xE06D},
    {SDL_SCANCODE_CALCULATOR, 0xB7, 0xE021},
};

}  // namespace

// Works from its two arguments and constant tables alone, so it needs no running SDL and no lock.
// The position decides first, through the letter block and then the table; the key code picks the
// letter within the block and is otherwise looked at only when no position matched. There is no
// failure result: an unknown key comes back as 0xFF with scan code 0.
WindowsKey TranslateKey(int32_t keyCode, int32_t scanCode) {
    // SDL numbers the positions A to Z without gaps, so this check also keeps the index below
    // within 0..25, the bounds of kLetterScanCodes.
    if (scanCode >= SDL_SCANCODE_A && scanCode <= SDL_SCANCODE_Z) {
        // The position is named after the letter a US keyboard has there, not after what the
        // user's layout prints on it. The key at SDL_SCANCODE_Q gives 16, and entry 16 of the
        // letter table is 0x10.
        const int position = scanCode - SDL_SCANCODE_A;
        const uint32_t scan = kLetterScanCodes[static_cast<size_t>(position)];
        // SDL's letter key codes are the lower-case characters, while the virtual keys are the
        // upper-case ones, hence the shift from SDLK_a to 'A'. On AZERTY the key at position Q
        // reports SDLK_a: the result is 'A' with scan code 0x10, the letter from the layout and
        // the scan code from the position.
        if (keyCode >= SDLK_a && keyCode <= SDLK_z)
            return {static_cast<uint32_t>('A' + (keyCode - SDLK_a)), scan};
        // Reached when the layout gives something other than a to z. Cyrillic 0x0444 at position A
        // lies above SDLK_z, so the position's own letter is used: 'A' with scan code 0x1E.
        return {static_cast<uint32_t>('A' + position), scan};
    }
    // The key code plays no part here: the key at SDL_SCANCODE_1 gives '1' and 0x02 even where the
    // layout makes an ampersand of it. A plain scan is enough for a table this short, read once
    // per key event.
    for (const PositionKey& key : kPositionKeys)
        if (key.position == scanCode) return {key.virtualKey, key.scanCode};
    // A Latin letter on a key outside the letter block (some layouts move them).
    if (keyCode >= SDLK_a && keyCode <= SDLK_z)
        return {static_cast<uint32_t>('A' + (keyCode - SDLK_a)), 0};
    // Still a usable answer: DesktopBackend::Translate passes on a key event whatever its codes
    // are, so a press of a key without a Windows code, such as brightness up, is reported as input
    // too.
    return {kVkNone, 0};
}

}  // namespace display
