// The desktop's windows: made hidden, shown once they cover their monitor, made full screen on
// the monitor asked for.
#include <SDL.h>

#include <cstdio>

#include "platform/display/desktop/desktop_backend.h"
#include "platform/display/toolkit/toolkit_windows.h"
#include "platform/display/toolkit/window_natives.h"
#include "platform/display/x11/xlib_calls.h"

namespace display {
namespace {

constexpr int kLargestSide = 16384;

int ClampSide(int side) {
    return side < 1 ? 1 : (side > kLargestSide ? kLargestSide : side);
}

// Positions Windows programs pass that mean "you choose" (CW_USEDEFAULT and the like).
int SdlPosition(int position) {
    return position < -32768 || position > 32767 ? int(SDL_WINDOWPOS_UNDEFINED) : position;
}

}  // namespace

void DesktopBackend::Destroy(Window& window) {
    pictures_.Release(window);
    if (window.sdl) SDL_DestroyWindow(window.sdl);
    window = Window{};
}

NativeWindowId DesktopBackend::CreateWindow(const std::string& title, int x, int y, int width,
                                            int height) {
    std::lock_guard lock(mutex_);
    if (!session_.Started() || session_.ServerGone()) return 0;
    // Made for OpenGL from the start where it can be (toolkit_windows.h).
    SDL_Window* sdl = CreateToolkitWindow(title, SdlPosition(x), SdlPosition(y), ClampSide(width),
                                          ClampSide(height));
    // Making a window for OpenGL loads the drivers, whether or not anything draws with them.
    if (sdl && (SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL)) PinOpenGlDrivers();
    uint64_t xWindow = 0;
    void* xDisplay = nullptr;
    if (!sdl || !X11Handles(sdl, xWindow, xDisplay)) {
        std::fprintf(stderr, "winsim: cannot create a desktop window: %s\n", SDL_GetError());
        if (sdl) SDL_DestroyWindow(sdl);
        return 0;
    }
    if (!session_.XDisplay()) session_.Watch(xDisplay);
    // Black wherever nothing is drawn yet: not the server's white, not what was there before.
    x11::PaintBackgroundBlack(session_.XDisplay(), xWindow);
    windows_[xWindow].sdl = sdl;
    windows_[xWindow].xWindow = xWindow;
    return xWindow;
}

void DesktopBackend::ShowWindow(NativeWindowId id, bool visible) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(id);
    if (!session_.Started() || session_.ServerGone() || it == windows_.end() || !it->second.sdl)
        return;
    Window& window = it->second;
    window.visible = visible;
    if (visible) {
        // A window about to cover its monitor appears only once it does; one that stays
        // windowed appears when the input is next read.
        if (window.monitor >= 0) Map(window);
    } else {
        SDL_HideWindow(window.sdl);
        window.mapped = false;
        KeepKeyboard();
    }
}

void DesktopBackend::Map(Window& window) {
    if (window.mapped) return;
    window.mapped = true;
    // The keyboard is held before a window that covers its monitor can be seen: the toolkit
    // returns from showing a window only a while after it appeared (a tenth of a second), and
    // keys typed meanwhile would reach whatever window has the focus behind it.
    if (window.monitor >= 0) KeepKeyboard();
    SDL_ShowWindow(window.sdl);
    if (window.focusWhenShown) GiveFocus(window);
}

void DesktopBackend::MapWaitingWindows() {
    for (auto& [id, window] : windows_)
        if (window.sdl && window.visible && !window.mapped) Map(window);
}

void DesktopBackend::DestroyWindow(NativeWindowId id) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(id);
    if (!session_.Started() || it == windows_.end()) return;
    if (!session_.ServerGone()) Destroy(it->second);
    windows_.erase(it);
    if (!session_.ServerGone()) KeepKeyboard();
}

void DesktopBackend::MakeFullScreen(NativeWindowId id, int monitorIndex) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(id);
    if (!session_.Started() || session_.ServerGone() || it == windows_.end() || !it->second.sdl)
        return;
    if (monitorIndex < 0 || monitorIndex >= static_cast<int>(monitors_.size())) return;
    const Monitor& monitor = monitors_[static_cast<size_t>(monitorIndex)];
    Window& window = it->second;
    // Placed on its monitor first: a window manager makes a window full screen on the
    // monitor it is on.
    SDL_SetWindowBordered(window.sdl, SDL_FALSE);
    // Asked before the window first appears, the window manager shows it full screen at once.
    if (!window.mapped) x11::AskFullScreenBeforeMapping(session_.XDisplay(), id);
    SDL_SetWindowPosition(window.sdl, monitor.x, monitor.y);
    SDL_SetWindowSize(window.sdl, monitor.width, monitor.height);
    SDL_SetWindowAlwaysOnTop(window.sdl, SDL_TRUE);
    if (SDL_SetWindowFullscreen(window.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        std::fprintf(stderr, "winsim: full-screen request refused: %s\n", SDL_GetError());
    // Without a window manager nobody acts on the request: place the window ourselves.
    x11::CoverArea(session_.XDisplay(), id, monitor.x, monitor.y, monitor.width, monitor.height);
    for (auto& [otherId, other] : windows_)
        if (other.monitor == monitorIndex) other.monitor = -1;
    window.monitor = monitorIndex;
    // A new size: the presentation is set up again for it.
    window.presenter.reset();
    window.presentation = PresentationState::Undecided;
    if (window.mapped) {
        GiveFocus(window);
    } else {
        window.focusWhenShown = true;
        if (window.visible) Map(window);
    }
}

void DesktopBackend::SetCursorVisible(bool visible) {
    std::lock_guard lock(mutex_);
    if (!session_.Started() || session_.ServerGone()) return;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

DesktopBackend::Window* DesktopBackend::WindowOnMonitor(int monitorIndex) {
    for (auto& [id, window] : windows_)
        if (window.monitor == monitorIndex && window.sdl) return &window;
    return nullptr;
}

}  // namespace display
