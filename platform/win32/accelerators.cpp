// Accelerator tables: loaded from the built-in resources, matched against key messages.
#include <windows.h>

#include <vector>

#include "platform/hooks.h"
#include "platform/win32/accelerator_entries.h"
#include "platform/win32/embedded_resources.h"
#include "platform/win32/system.h"
#include "platform/win32/window_procedure.h"

using namespace winsim;

// Hands out the built-in accelerator tables and turns matching key messages into WM_COMMAND. A
// handle is the address of the embedded table itself, so TranslateAcceleratorA and
// AcceleratorEntries check it with IsEmbeddedAcceleratorTable before casting it back. Entries are
// tried in table order and the first match ends the search.
HACCEL WINAPI LoadAcceleratorsA(HINSTANCE hInstance, LPCSTR lpTableName) {
    hooks::NoteCall("LoadAcceleratorsA");
    if (hInstance && hInstance != ProgramModule()) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    if (!lpTableName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const EmbeddedAcceleratorTable* table = FindEmbeddedAcceleratorTable(lpTableName);
    if (!table) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // The const is dropped only to fit the handle type; both readers cast back to a const table.
    return reinterpret_cast<HACCEL>(const_cast<EmbeddedAcceleratorTable*>(table));
}

int WINAPI TranslateAcceleratorA(HWND hWnd, HACCEL hAccTable, LPMSG lpMsg) {
    hooks::NoteCall("TranslateAcceleratorA");
    if (!lpMsg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!IsEmbeddedAcceleratorTable(hAccTable)) {
        SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        return 0;
    }
    if (!IsWindow(hWnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const UINT message = lpMsg->message;
    const bool keyMessage = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    const bool charMessage = message == WM_CHAR || message == WM_SYSCHAR;
    // Other messages are no error: 0 tells the message loop to handle them as usual.
    if (!keyMessage && !charMessage) return 0;

    // GetKeyState sets the high bit while a key is down, which makes the result negative.
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool alt = (lpMsg->lParam & (LPARAM(1) << 29)) != 0;  // the message's own context code
    const auto* table = reinterpret_cast<const EmbeddedAcceleratorTable*>(hAccTable);
    for (size_t i = 0; i < table->count; ++i) {
        const ACCEL& entry = table->entries[i];
        bool match;
        if (entry.fVirt & FVIRTKEY) {
            // Modifiers must match exactly, so an entry with only FCONTROL ignores the key while
            // Shift is also held.
            match = keyMessage && entry.key == lpMsg->wParam &&
                    shift == ((entry.fVirt & FSHIFT) != 0) &&
                    control == ((entry.fVirt & FCONTROL) != 0) &&
                    alt == ((entry.fVirt & FALT) != 0);
        } else {
            // Character entries: Shift and Ctrl are already part of the character.
            match = charMessage && entry.key == lpMsg->wParam && alt == ((entry.fVirt & FALT) != 0);
        }
        // For cmd 40 wParam becomes 0x00010028. Returning 1 tells the message loop not to
        // translate or dispatch the message again.
        if (match) {
            // Without menus every accelerator is a command; the high word 1 says it came from one.
            SendToWindow(hWnd, WM_COMMAND, MAKEWPARAM(entry.cmd, 1), 0);
            return 1;
        }
    }
    return 0;
}

// The caller gets a copy, so changing it leaves the embedded table as it was.
std::vector<ACCEL> winsim::AcceleratorEntries(HACCEL table) {
    if (!IsEmbeddedAcceleratorTable(table)) return {};
    const auto* embedded = reinterpret_cast<const EmbeddedAcceleratorTable*>(table);
    return std::vector<ACCEL>(embedded->entries, embedded->entries + embedded->count);
}
