// Key messages: system keys, lParam bits, key state, and TranslateMessage's characters.
#include "platform/win32/keyboard.h"

#include <array>
#include <cctype>

#include "platform/hooks.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/service_state.h"
#include "platform/win32/window_registry.h"

namespace winsim {
namespace {

// Turns the host's key events into Win32 key messages for the focus window, and key messages into
// characters. KeyMessageForLocked records an event in the arrival state and builds its message;
// once that message is taken from the queue, NoteKeyMessageTakenLocked records it in a second
// state, which TranslateMessage and GetKeyState read. Both states are arrays indexed by virtual
// key and guarded by the desktop lock, which callers of the Locked functions must already hold.
struct ScanCode {
    uint8_t code;
    bool extended;
};

// Set-1 scan codes of a US keyboard.
ScanCode ScanCodeFor(uint32_t key) {
    // A letter's index plus 0x10 is its scan code, and the zeros stand in for the keys between the
    // rows: A is at index 14, giving 0x1E, and Z at index 28, giving 0x2C.
    static const char kLetterRows[] =
        "QWERTYUIOP\0\0\0\0ASDFGHJKL\0\0\0\0\0ZXCVBNM";  // from scan code 0x10
    if (key >= 'A' && key <= 'Z')
        for (uint8_t i = 0; i < sizeof kLetterRows - 1; ++i)
            if (static_cast<uint32_t>(kLetterRows[i]) == key)
                return {static_cast<uint8_t>(0x10 + i), false};
    // The digit row runs from 1 to 9 and then 0, so '9' gives 0x0A and '0' needs its own case
    // below.
    if (key >= '1' && key <= '9') return {static_cast<uint8_t>(0x02 + key - '1'), false};
    if (key >= VK_F1 && key <= VK_F10) return {static_cast<uint8_t>(0x3B + key - VK_F1), false};
    switch (key) {
        case '0':
            return {0x0B, false};
        case VK_ESCAPE:
            return {0x01, false};
        case VK_BACK:
            return {0x0E, false};
        case VK_TAB:
            return {0x0F, false};
        case VK_RETURN:
            return {0x1C, false};
        case VK_CONTROL:
        case VK_LCONTROL:
            return {0x1D, false};
        case VK_RCONTROL:
            return {0x1D, true};
        case VK_SHIFT:
        case VK_LSHIFT:
            return {0x2A, false};
        case VK_RSHIFT:
            return {0x36, false};
        case VK_MENU:
        case VK_LMENU:
            return {0x38, false};
        case VK_RMENU:
            return {0x38, true};
        case VK_SPACE:
            return {0x39, false};
        case VK_CAPITAL:
            return {0x3A, false};
        case VK_F11:
            return {0x57, false};
        case VK_F12:
            return {0x58, false};
        case VK_HOME:
            return {0x47, true};
        case VK_UP:
            return {0x48, true};
        case VK_PRIOR:
            return {0x49, true};
        case VK_LEFT:
            return {0x4B, true};
        case VK_RIGHT:
            return {0x4D, true};
        case VK_END:
            return {0x4F, true};
        case VK_DOWN:
            return {0x50, true};
        case VK_NEXT:
            return {0x51, true};
        case VK_INSERT:
            return {0x52, true};
        case VK_DELETE:
            return {0x53, true};
        case VK_OEM_MINUS:
            return {0x0C, false};
        case VK_OEM_PLUS:
            return {0x0D, false};
        case VK_OEM_4:
            return {0x1A, false};
        case VK_OEM_6:
            return {0x1B, false};
        case VK_OEM_1:
            return {0x27, false};
        case VK_OEM_7:
            return {0x28, false};
        case VK_OEM_3:
            return {0x29, false};
        case VK_OEM_5:
            return {0x2B, false};
        case VK_OEM_COMMA:
            return {0x33, false};
        case VK_OEM_PERIOD:
            return {0x34, false};
        case VK_OEM_2:
            return {0x35, false};
        default:
            // Code 0 means the key is not in this table; the message then carries 0 unless the
            // host supplied a scan code.
            return {0, false};
    }
}

// Messages carry the generic modifier keys; the key state knows left and right apart.
uint32_t GenericKey(uint32_t key) {
    switch (key) {
        case VK_LSHIFT:
        case VK_RSHIFT:
            return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL:
            return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU:
            return VK_MENU;
        default:
            return key;
    }
}

// The left or right modifier a generic one stands for (left when the host did not say).
uint32_t SidedKey(uint32_t key, uint32_t scanCode, bool extended) {
    switch (key) {
        case VK_SHIFT:
            // The right Shift has a scan code of its own, while the two Ctrl keys and the two Alt
            // keys share one and differ only in the extended flag.
            return scanCode == 0x36 ? VK_RSHIFT : VK_LSHIFT;
        case VK_CONTROL:
            return extended ? VK_RCONTROL : VK_LCONTROL;
        case VK_MENU:
            return extended ? VK_RMENU : VK_LMENU;
        default:
            return key;
    }
}

// Stores the sided key first and then derives the generic one from both sides, so releasing the
// left Shift while the right is held leaves VK_SHIFT down. For other keys `sided` and `generic`
// are the same. Both must be below 256.
void SetKey(std::array<bool, 256>& keys, uint32_t sided, uint32_t generic, bool down) {
    keys[sided] = down;
    switch (generic) {
        case VK_SHIFT:
            keys[VK_SHIFT] = keys[VK_LSHIFT] || keys[VK_RSHIFT];
            break;
        case VK_CONTROL:
            keys[VK_CONTROL] = keys[VK_LCONTROL] || keys[VK_RCONTROL];
            break;
        case VK_MENU:
            keys[VK_MENU] = keys[VK_LMENU] || keys[VK_RMENU];
            break;
        default:
            keys[generic] = down;
            break;
    }
}

// The two arrays differ while key messages wait in the queue. If Shift goes down, A goes down and
// Shift comes up before the program reads them, `input` already has Shift up, but `messages` still
// has it down when A is taken, so A is translated as a capital.
struct KeyState {
    std::array<bool, 256> input{};     // as input arrives
    std::array<bool, 256> messages{};  // as key messages are taken from the queue
};

KeyState& Keys() {
    return ServiceState<KeyState>();
}

// Nothing reads this constant; it exists for the call in its initializer.
[[maybe_unused]] const bool kReset = ResetWithMachine<KeyState>();

// Flags above the scan code, which fills bits 16 to 23 of a key message's lParam; the low 16 bits
// are the repeat count.
constexpr LPARAM kContextAlt = LPARAM(1) << 29;
constexpr LPARAM kPreviouslyDown = LPARAM(1) << 30;
constexpr LPARAM kReleased = LPARAM(1) << 31;
constexpr LPARAM kExtended = LPARAM(1) << 24;

}  // namespace

bool KeyMessageForLocked(const display::InputEvent& input, MSG& message) {
    const uint32_t key = input.virtualKey;
    // 0xFF is what Windows reports for a key with no virtual-key code of its own: it is
    // still a key press.
    if (key == 0 || key > 0xFF) return false;
    ScanCode scan = ScanCodeFor(key);
    if (input.scanCode) {
        // Hosts mark extended keys with an 0xE0 prefix byte (0xE048: the up arrow).
        scan.code = static_cast<uint8_t>(input.scanCode);
        // The host's code overrides the table's flag both ways: 0xE048 is extended, while a plain
        // 0x48 is not, even for VK_UP.
        scan.extended = (input.scanCode & 0xFF00) == 0xE000;
    }
    const uint32_t generic = GenericKey(key);
    // A side named by the host is kept; only a generic modifier has its side worked out from the
    // scan code.
    const uint32_t sided = key == generic ? SidedKey(generic, scan.code, scan.extended) : key;
    const bool down = input.kind == display::InputEvent::Kind::KeyDown;

    std::array<bool, 256>& keys = Keys().input;
    // Must be read before SetKey, or every first press would look like a repeat.
    const bool wasDown = keys[generic];
    // A press is stored before the modifiers are read, so pressing Alt alone already counts as Alt
    // held and makes a WM_SYSKEYDOWN.
    if (down) SetKey(keys, sided, generic, true);
    // Alt counts as held while its own release is reported.
    const bool alt = keys[VK_MENU];
    const bool control = keys[VK_CONTROL];
    if (!down) SetKey(keys, sided, generic, false);

    // F10 and anything with Alt (but not Ctrl+Alt, which types characters) are system keys.
    const bool system = generic == VK_F10 || (alt && !control);
    // The repeat count is 1. Pressing A with scan code 0x1E gives 0x001E0001, releasing it gives
    // 0xC01E0001, and pressing the extended up arrow gives 0x01480001.
    LPARAM lParam = 1 | (LPARAM(scan.code) << 16);
    if (scan.extended) lParam |= kExtended;
    if (alt) lParam |= kContextAlt;
    // A release carries this flag in every case, since the key was down before it.
    if (!down || wasDown || input.repeat) lParam |= kPreviouslyDown;
    if (!down) lParam |= kReleased;

    // Checked only after the key state has changed, so a key pressed while no window has the focus
    // still counts as held. `message` is left untouched on this path.
    const HWND focus = Registry().focus;
    if (!focus || !FindWindowLocked(focus)) return false;
    message = MSG{};
    message.hwnd = focus;
    message.message =
        down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    // The side is dropped here, but it can still be recovered from the scan code and the extended
    // bit in lParam.
    message.wParam = generic;
    message.lParam = lParam;
    return true;
}

// Rebuilds the side that wParam lacks: VK_SHIFT with scan code 0x36 changes VK_RSHIFT, and
// VK_CONTROL with the extended bit changes VK_RCONTROL. Messages other than key presses and
// releases are ignored.
void NoteKeyMessageTakenLocked(const MSG& message) {
    const bool down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
    const bool up = message.message == WM_KEYUP || message.message == WM_SYSKEYUP;
    if (!down && !up) return;
    // The mask keeps the value within the 256 entries whatever wParam holds.
    const uint32_t generic = static_cast<uint32_t>(message.wParam) & 0xFF;
    const uint32_t scan = static_cast<uint32_t>(message.lParam >> 16) & 0xFF;
    const bool extended = (message.lParam & kExtended) != 0;
    SetKey(Keys().messages, SidedKey(generic, scan, extended), generic, down);
}

bool KeyHeldLocked(uint32_t virtualKey) {
    return Keys().input[virtualKey & 0xFF];
}

// Buttons have no left and right variants to combine, so the flag is written directly rather than
// through SetKey.
void SetButtonHeldLocked(uint32_t virtualKey, bool down) {
    Keys().input[virtualKey & 0xFF] = down;
}

void NoteButtonTakenLocked(uint32_t virtualKey, bool down) {
    Keys().messages[virtualKey & 0xFF] = down;
}

// Control is tested first and its branch always returns, so Shift makes no difference while Ctrl
// is held: Ctrl+C gives 3 either way, and Ctrl with a digit gives 0.
char CharacterForKey(uint32_t key, bool shift, bool control) {
    if (control) {
        // Control characters: Ctrl+A..Z give 1..26, a few more keys give the rest.
        if (key >= 'A' && key <= 'Z') return static_cast<char>(key - 'A' + 1);
        switch (key) {
            case VK_OEM_4:
                return 0x1B;
            case VK_OEM_5:
                return 0x1C;
            case VK_OEM_6:
                return 0x1D;
            case VK_RETURN:
                return '\n';
            case VK_BACK:
                return 0x7F;
            case VK_ESCAPE:
                return 0x1B;
            case VK_SPACE:
                return ' ';
            default:
                return 0;
        }
    }
    if (key >= 'A' && key <= 'Z') return static_cast<char>(shift ? key : key - 'A' + 'a');
    // The string is indexed by the digit itself, starting with 0: Shift+2 picks index 2, '@'.
    if (key >= '0' && key <= '9') return shift ? ")!@#$%^&*("[key - '0'] : static_cast<char>(key);
    if (key >= VK_NUMPAD0 && key <= VK_NUMPAD9) return static_cast<char>('0' + key - VK_NUMPAD0);
    switch (key) {
        case VK_SPACE:
            return ' ';
        case VK_RETURN:
            return '\r';
        case VK_BACK:
            return '\b';
        case VK_TAB:
            return '\t';
        case VK_ESCAPE:
            return 0x1B;
        case VK_MULTIPLY:
            return '*';
        case VK_ADD:
            return '+';
        case VK_SUBTRACT:
            return '-';
        case VK_DECIMAL:
            return '.';
        case VK_DIVIDE:
            return '/';
        case VK_OEM_1:
            return shift ? ':' : ';';
        case VK_OEM_PLUS:
            return shift ? '+' : '=';
        case VK_OEM_COMMA:
            return shift ? '<' : ',';
        case VK_OEM_MINUS:
            return shift ? '_' : '-';
        case VK_OEM_PERIOD:
            return shift ? '>' : '.';
        case VK_OEM_2:
            return shift ? '?' : '/';
        case VK_OEM_3:
            return shift ? '~' : '`';
        case VK_OEM_4:
            return shift ? '{' : '[';
        case VK_OEM_5:
            return shift ? '|' : '\\';
        case VK_OEM_6:
            return shift ? '}' : ']';
        case VK_OEM_7:
            return shift ? '"' : '\'';
        default:
            return 0;
    }
}

}  // namespace winsim

using namespace winsim;

// Leaves the given message unchanged and returns TRUE for every key message, even a release or a
// key that gives no character.
BOOL WINAPI TranslateMessage(const MSG* lpMsg) {
    hooks::NoteCall("TranslateMessage");
    if (!lpMsg) return FALSE;
    switch (lpMsg->message) {
        case WM_KEYUP:
        case WM_SYSKEYUP:
            return TRUE;
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            break;
        default:
            return FALSE;
    }
    auto lock = LockDesktop();
    // Read from the state of taken messages, so the character fits the modifiers as they stood at
    // this point in the queue, not as they are on the keyboard now.
    const bool shift = Keys().messages[VK_SHIFT];
    const bool control = Keys().messages[VK_CONTROL];
    const bool alt = (lpMsg->lParam & (LPARAM(1) << 29)) != 0;
    // Ctrl+Alt is AltGr, which gives no character on a US layout.
    const char character =
        control && alt ? 0 : CharacterForKey(static_cast<uint32_t>(lpMsg->wParam), shift, control);
    if (character) {
        // The character comes next, ahead of anything else posted.
        MSG charMessage = *lpMsg;
        // The copy keeps the key message's window and lParam; only the message number and wParam
        // change.
        charMessage.message = lpMsg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
        charMessage.wParam = static_cast<unsigned char>(character);
        PostFirstLocked(charMessage);
    }
    return TRUE;
}

SHORT WINAPI GetKeyState(int nVirtKey) {
    if (nVirtKey <= 0 || nVirtKey > 0xFE) return 0;
    auto lock = LockDesktop();
    // As a 16-bit value, -128 is 0xFF80: the high bit marks the key as down, so both a test for a
    // negative result and one with 0x8000 work, and the low bit stays 0.
    return Keys().messages[static_cast<size_t>(nVirtKey)] ? static_cast<SHORT>(-128) : 0;
}
