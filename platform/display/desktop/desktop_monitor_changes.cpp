// The desktop's windows following their monitors: a monitor given another mode or place (by
// xrandr, a settings dialog, a docking station) is covered again, whole and only it.
#include <SDL.h>

#include "platform/display/desktop/desktop_backend.h"
#include "platform/display/x11/xlib_calls.h"

namespace display {

void DesktopBackend::FollowMonitors() {
    if (!monitorWatch_) return;
    const std::vector<Monitor> before = monitors_;
    if (!monitorWatch_->Update(monitors_)) return;
    for (auto& [id, window] : windows_) {
        if (!window.sdl || window.monitor < 0) continue;
        const Monitor& was = before[static_cast<size_t>(window.monitor)];
        const Monitor& monitor = monitors_[static_cast<size_t>(window.monitor)];
        if (was.x == monitor.x && was.y == monitor.y && was.width == monitor.width &&
            was.height == monitor.height)
            continue;
        // The toolkit keeps a full-screen window at the monitor's old area, as it last knew
        // it: the window is placed directly, as where no window manager acts on the request.
        SDL_SetWindowPosition(window.sdl, monitor.x, monitor.y);
        SDL_SetWindowSize(window.sdl, monitor.width, monitor.height);
        x11::CoverArea(session_.XDisplay(), id, monitor.x, monitor.y, monitor.width,
                       monitor.height);
        // Our own scaling is made for one size: set up again at the next picture. The
        // toolkit's renderer and OpenGL draw to whatever size the window has.
        if (window.presentation == PresentationState::SharedMemory ||
            window.presentation == PresentationState::ImageRequests) {
            window.presenter.reset();
            window.presentation = PresentationState::Undecided;
        }
    }
}

}  // namespace display
