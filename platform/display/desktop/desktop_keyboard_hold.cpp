// Holding the keyboard while a window of ours covers a monitor, and giving the focus back at
// the end to the window that had it before the first.
#include <SDL.h>

#include "platform/display/desktop/desktop_backend.h"

namespace display {

void DesktopBackend::GiveFocus(Window& window) {
    window.focusWhenShown = false;
    SDL_RaiseWindow(window.sdl);
    SDL_SetWindowInputFocus(window.sdl);
    // A window manager may refuse the focus to a program it did not see the user start; the
    // grab makes every key reach the saver, and no key reach the desktop's shortcuts instead.
    // Someone else's grab (an open menu) may hold it for a moment: taken once that ends.
    KeepKeyboard();
}

// The window keys are handed to while the keyboard is held: the first monitor's (any of ours
// would do: keys end the saver). Null when no window of ours covers a monitor.
DesktopBackend::Window* DesktopBackend::KeyboardHolder() {
    Window* holder = nullptr;
    for (auto& [id, window] : windows_)
        if (window.mapped && window.monitor >= 0 && (!holder || window.monitor < holder->monitor))
            holder = &window;
    return holder;
}

void DesktopBackend::KeepKeyboard() {
    if (!keyboard_) return;
    if (!KeyboardHolder()) {
        keyboard_->Release();
        return;
    }
    // Where another program holds it, the grab keeps asking by itself.
    keyboard_->Take();
}

// Before the windows go: the focus may then revert to nowhere. Where another client killed the
// toolkit's connection, the windows are already gone and the focus with them.
void DesktopBackend::GiveFocusBack() {
    if (!focus_) return;
    std::vector<uint64_t> ours;
    for (const auto& [id, window] : windows_)
        if (window.xWindow) ours.push_back(window.xWindow);
    focus_->GiveBack(ours);
    focus_.reset();
}

}  // namespace display
