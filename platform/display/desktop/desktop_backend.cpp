// The desktop display through SDL2, with Xlib only where SDL2 has no way (x11/xlib_calls.h):
// starting and ending, and what the pictures' way to the screen asks of the windows.
#include "platform/display/desktop/desktop_backend.h"

#include <SDL.h>

#include <cstdio>

#include "platform/display/x11/xlib_calls.h"

namespace display {
namespace {

constexpr int kDefaultRefreshHz = 60;

// SDL lists the displays of every X screen, each screen's from its own origin, and mirrored
// outputs each on their own. Our windows live on the default screen's desktop, which SDL lists
// first, and a mirror is one monitor to Windows too: a display overlapping one already taken
// is left out.
bool OverlapsAny(const SDL_Rect& bounds, const std::vector<SDL_Rect>& taken) {
    for (const SDL_Rect& other : taken)
        if (SDL_HasIntersection(&bounds, &other)) return true;
    return false;
}

}  // namespace

std::unique_ptr<DesktopBackend> DesktopBackend::Open(const DesktopOptions& options,
                                                     std::string& error) {
    std::unique_ptr<DesktopBackend> backend(new DesktopBackend(options));
    if (!backend->Start(error)) return nullptr;
    return backend;
}

DesktopBackend::DesktopBackend(const DesktopOptions& options)
    : ToolkitBackend(pictures_), pictures_(*this, session_, mutex_, monitors_, options, false) {}

DesktopBackend::~DesktopBackend() {
    ShutDown();
}

bool DesktopBackend::Start(std::string& error) {
    std::lock_guard lock(mutex_);
    if (!session_.Start(false, error)) return false;
    const int count = SDL_GetNumVideoDisplays();
    // The toolkit does not know a palette's format: the server is asked.
    const int colorBits = x11::DefaultScreenColorBits();
    std::vector<SDL_Rect> taken;
    for (int i = 0; i < count; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) != 0 || OverlapsAny(bounds, taken)) continue;
        taken.push_back(bounds);
        SDL_DisplayMode mode;
        const int refresh = SDL_GetCurrentDisplayMode(i, &mode) == 0 ? mode.refresh_rate : 0;
        monitors_.push_back({bounds.x, bounds.y, bounds.w, bounds.h,
                             refresh > 0 ? refresh : kDefaultRefreshHz, colorBits});
    }
    std::string watchError;
    monitorWatch_ = MonitorWatch::Open(monitors_, watchError);
    if (!monitorWatch_)
        std::fprintf(stderr, "winsim: the windows cannot follow a monitor that changes: %s\n",
                     watchError.c_str());
    SDL_GetGlobalMouseState(&pointerX_, &pointerY_);
    pointerKnown_ = true;
    keyboard_ = KeyboardGrab::Open(error);
    if (!keyboard_) return false;
    focus_ = FocusReturn::Open(error);
    if (!focus_) return false;
    pictures_.Reset();
    return true;
}

void DesktopBackend::ShutDown() {
    // Ending from inside Xlib, maybe inside one of our own calls: nothing may touch the toolkit
    // (nor take the lock this thread may hold). The focus is given back on a connection of its
    // own, which no other thread uses.
    if (x11::LostInsideXlib()) {
        if (focus_) focus_->GiveBack({});
        return;
    }
    std::lock_guard lock(mutex_);
    if (!session_.Started()) return;
    GiveFocusBack();
    pictures_.CloseGl();
    // Where the server is gone SDL cannot close a dead connection safely: the windows are
    // left as they are.
    if (!session_.Lost())
        for (auto& [id, window] : windows_) Destroy(window);
    windows_.clear();
    keyboard_.reset();
    monitorWatch_.reset();
    session_.End();
}

bool DesktopBackend::ConnectionLost() const {
    std::lock_guard lock(mutex_);
    return session_.Lost();
}

const std::vector<Monitor>& DesktopBackend::Monitors() const {
    return monitors_;
}

ToolkitSurface* DesktopBackend::SurfaceOnMonitor(int monitorIndex, int& width, int& height) {
    Window* window = WindowOnMonitor(monitorIndex);
    if (!window) return nullptr;
    width = monitors_[static_cast<size_t>(monitorIndex)].width;
    height = monitors_[static_cast<size_t>(monitorIndex)].height;
    return window;
}

// A hidden window of our own, which no monitor's pictures depend on.
SDL_Window* DesktopBackend::OpenGlHome(bool& ours, std::string& error) {
    SDL_Window* home = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (!home) error = std::string("cannot make a window for OpenGL: ") + SDL_GetError();
    ours = true;
    return home;
}

void DesktopBackend::FinishPresenting() {
    std::lock_guard lock(mutex_);
    for (auto& [id, window] : windows_) ToolkitPictures::Flush(window);
}

}  // namespace display
