// The window registry, its lock, and its reset for tests.
#include "platform/win32/window_registry.h"

#include <algorithm>

#include "platform/hooks.h"
#include "platform/win32/system.h"

namespace winsim {
namespace {

// Holds the one registry and the recursive lock that guards it. Lookups return plain pointers into
// the registry's storage, good only while the entry stays. A reset empties the registry but lets
// window ids and atoms run on, so old handles do not match new windows.
void ResetRegistry() {
    WindowRegistry& registry = Registry();
    auto lock = LockDesktop();
    // Windows a test left behind go without messages; they still stop being counted.
    for (auto& entry : registry.windows) {
        (void)entry;
        hooks::ObjectDestroyed();
    }
    registry.windows.clear();
    registry.classes.clear();
    registry.zOrder.clear();
    registry.focus = nullptr;
    registry.defaultPositions = 0;
}

// Exists for its initialiser, which registers the reset during static initialisation.
[[maybe_unused]] const bool kResetRegistered = [] {
    hooks::RegisterReset(ResetRegistry);
    return true;
}();

}  // namespace

WindowRegistry& Registry() {
    static WindowRegistry* registry = new WindowRegistry;  // outlives every static user
    return *registry;
}

DesktopLock LockDesktop() {
    static std::recursive_mutex* mutex = new std::recursive_mutex;
    return DesktopLock(*mutex);
}

Window* FindWindowLocked(HWND handle) {
    WindowRegistry& registry = Registry();
    auto it = registry.windows.find(handle);
    return it == registry.windows.end() ? nullptr : it->second.get();
}

bool WindowExists(HWND handle) {
    auto lock = LockDesktop();
    return FindWindowLocked(handle) != nullptr;
}

WindowClass* FindClassLocked(LPCSTR name, HINSTANCE instance) {
    for (auto& windowClass : Registry().classes) {
        if (instance && windowClass->instance != instance) continue;
        // An integer name is compared with atoms, anything else as text without regard to case.
        if (IS_INTRESOURCE(name)
                ? windowClass->atom == static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name))
                : SameName(windowClass->name.c_str(), name))
            return windowClass.get();
    }
    return nullptr;
}

void BringToFrontLocked(HWND handle) {
    WindowRegistry& registry = Registry();
    // Removed first so that a handle is listed once at most; one that is no window just drops out.
    std::erase(registry.zOrder, handle);
    Window* window = FindWindowLocked(handle);
    if (!window) return;
    auto position = registry.zOrder.begin();
    if (window->fullScreenMonitor < 0) {
        // Behind the full-screen windows, in front of every other.
        while (position != registry.zOrder.end()) {
            Window* other = FindWindowLocked(*position);
            if (!other || other->fullScreenMonitor < 0) break;
            ++position;
        }
    }
    // With F1 and F2 full screen, raising B in F1 F2 A B gives F1 F2 B A; raising F2 gives F2 F1 A
    // B.
    registry.zOrder.insert(position, handle);
}

}  // namespace winsim
