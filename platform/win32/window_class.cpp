// Window classes: registration, removal, and the class name of a window.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "platform/hooks.h"
#include "platform/win32/system.h"
#include "platform/win32/window_registry.h"

using namespace winsim;

// Adds window classes to the registry under fresh atoms, removes those no window uses, and reads a
// window's class name back. Windows hold plain pointers to their class, so removal depends on
// windowCount, which window creation and destruction keep up to date. Registry access happens
// under the desktop lock.
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpwcx) {
    if (hooks::ShouldFail("RegisterClassExA")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXA) || !lpwcx->lpfnWndProc ||
        !lpwcx->lpszClassName || IS_INTRESOURCE(lpwcx->lpszClassName) || !*lpwcx->lpszClassName ||
        lpwcx->cbClsExtra < 0 || lpwcx->cbWndExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WindowRegistry& registry = Registry();
    auto lock = LockDesktop();
    // The null instance makes names clash across modules, and case is ignored: "Main" blocks
    // "MAIN".
    if (FindClassLocked(lpwcx->lpszClassName, nullptr)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto windowClass = std::make_unique<WindowClass>();
    windowClass->name = lpwcx->lpszClassName;
    windowClass->info = *lpwcx;
    // The caller's strings need not outlive this call, so the copied pointers are cleared; the
    // name lives on in `name`.
    windowClass->info.lpszClassName = nullptr;
    windowClass->info.lpszMenuName = nullptr;
    windowClass->instance = ModuleOrProgram(lpwcx->hInstance);
    windowClass->atom = registry.nextAtom++;
    // An ATOM has 16 bits, so the one after 0xFFFF wraps to 0, which would read as failure;
    // numbering restarts at 0xC000.
    if (registry.nextAtom == 0) registry.nextAtom = 0xC000;
    // Read before the move below empties windowClass.
    ATOM atom = windowClass->atom;
    registry.classes.push_back(std::move(windowClass));
    return atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
    hooks::NoteCall("UnregisterClassA");
    if (!lpClassName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    WindowRegistry& registry = Registry();
    auto lock = LockDesktop();
    // Unlike registration, this finds only classes of the given module, or the program's when
    // hInstance is null.
    WindowClass* windowClass = FindClassLocked(lpClassName, ModuleOrProgram(hInstance));
    if (!windowClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (windowClass->windowCount > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    std::erase_if(registry.classes, [&](const auto& c) { return c.get() == windowClass; });
    hooks::NoteEvent("UnregisterClassA");
    return TRUE;
}

int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount) {
    auto lock = LockDesktop();
    Window* window = FindWindowLocked(hWnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!lpClassName || nMaxCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string& name = window->windowClass->name;
    // Leaves room for the terminator; the returned length does not count it.
    size_t count = std::min(name.size(), static_cast<size_t>(nMaxCount - 1));
    std::memcpy(lpClassName, name.data(), count);
    lpClassName[count] = '\0';
    return static_cast<int>(count);
}
