// Drawing into the window xscreensaver gives, through SDL2.
#include "platform/display/xscreensaver/host_window_backend.h"

#include <SDL.h>

#include <algorithm>

#include "platform/display/toolkit/window_natives.h"
#include "platform/display/x11/xlib_calls.h"
#include "platform/display/xscreensaver/host_window_geometry.h"

namespace display {
namespace {

constexpr int kDefaultRefreshHz = 60;
constexpr int kSmallestModeWidth = 640;
constexpr int kSmallestModeHeight = 480;

}  // namespace

std::unique_ptr<HostWindowBackend> HostWindowBackend::Open(const HostWindowOptions& options,
                                                           std::string& error) {
    std::unique_ptr<HostWindowBackend> backend(new HostWindowBackend(options));
    if (!backend->Start(options.host, error)) return nullptr;
    return backend;
}

HostWindowBackend::HostWindowBackend(const HostWindowOptions& options)
    : ToolkitBackend(pictures_), pictures_(*this, session_, mutex_, monitors_, options, true) {}

HostWindowBackend::~HostWindowBackend() {
    ShutDown();
}

bool HostWindowBackend::Start(const HostWindow& host, std::string& error) {
    std::lock_guard lock(mutex_);
    if (!session_.Start(true, error)) return false;
    x11::HostGeometry geometry;
    if (!x11::FindHostGeometry(host, geometry, error)) return false;
    // Taken for OpenGL too, for a GPU that draws into it itself (the drivers this loads are
    // kept, as for the desktop's own windows); where the toolkit cannot load OpenGL, for plain
    // pictures only.
    const void* native = reinterpret_cast<const void*>(static_cast<uintptr_t>(geometry.window));
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    SDL_Window* sdl = SDL_CreateWindowFrom(native);
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0");
    if (sdl)
        PinOpenGlDrivers();
    else
        sdl = SDL_CreateWindowFrom(native);
    uint64_t xWindow = 0;
    void* xDisplay = nullptr;
    if (!sdl || !X11Handles(sdl, xWindow, xDisplay)) {
        error = std::string("cannot draw into the given window: ") + SDL_GetError();
        if (sdl) SDL_DestroyWindow(sdl);
        return false;
    }
    session_.Watch(xDisplay);
    hostWidth_ = geometry.width;
    hostHeight_ = geometry.height;
    // Its owner may destroy it at any moment; the errors that follow are expected.
    x11::ExpectWindowToVanish(geometry.window);
    host_.sdl = sdl;
    hostWindow_ = geometry.window;
    host_.xWindow = geometry.window;
    hostHeld_ = true;
    SDL_DisplayMode mode;
    const int refresh = SDL_GetCurrentDisplayMode(0, &mode) == 0 ? mode.refresh_rate : 0;
    // The window's size, but no smaller than 640x480, the display mode every adapter has: a
    // small window (xscreensaver's preview) still takes a full-screen device of that size,
    // whose picture is scaled into the window all the same.
    monitors_.push_back({0, 0, std::max(geometry.width, kSmallestModeWidth),
                         std::max(geometry.height, kSmallestModeHeight),
                         refresh > 0 ? refresh : kDefaultRefreshHz});
    pictures_.Reset();
    return true;
}

void HostWindowBackend::ShutDown() {
    // Ending from inside Xlib, maybe inside one of our own calls: nothing may touch the toolkit
    // (nor take the lock this thread may hold).
    if (x11::LostInsideXlib()) return;
    std::lock_guard lock(mutex_);
    if (!session_.Started()) return;
    pictures_.CloseGl();
    // Where the server is gone SDL cannot close a dead connection safely: nothing is touched.
    if (hostHeld_ && !session_.Lost()) Release();
    host_ = ToolkitSurface{};
    hostHeld_ = false;
    session_.End();
}

void HostWindowBackend::Release() {
    pictures_.Release(host_);
    if (host_.sdl) SDL_DestroyWindow(host_.sdl);
}

bool HostWindowBackend::ConnectionLost() const {
    std::lock_guard lock(mutex_);
    return session_.Lost();
}

const std::vector<Monitor>& HostWindowBackend::Monitors() const {
    return monitors_;
}

NativeWindowId HostWindowBackend::CreateWindow(const std::string&, int, int, int, int) {
    std::lock_guard lock(mutex_);
    if (!session_.Started() || session_.ServerGone()) return 0;
    if (!hostTaken_) {
        hostTaken_ = true;
        return hostWindow_;
    }
    return nextStandIn_++;
}

void HostWindowBackend::DestroyWindow(NativeWindowId id) {
    std::lock_guard lock(mutex_);
    if (!session_.Started() || !hostHeld_ || id != hostWindow_) return;
    if (!session_.ServerGone()) Release();
    host_ = ToolkitSurface{};
    hostHeld_ = false;
}

void HostWindowBackend::SetCursorVisible(bool visible) {
    std::lock_guard lock(mutex_);
    if (!session_.Started() || session_.ServerGone()) return;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

ToolkitSurface* HostWindowBackend::SurfaceOnMonitor(int monitorIndex, int& width, int& height) {
    if (monitorIndex != 0 || !hostHeld_) return nullptr;
    width = hostWidth_;
    height = hostHeight_;
    return &host_;
}

// Someone else's window: OpenGL may draw into it only where its visual allows.
SDL_Window* HostWindowBackend::OpenGlHome(bool& ours, std::string& error) {
    ours = false;
    if (!hostHeld_ || !host_.sdl || !(SDL_GetWindowFlags(host_.sdl) & SDL_WINDOW_OPENGL)) {
        error = "the host window was not taken for OpenGL";
        return nullptr;
    }
    return host_.sdl;
}

bool HostWindowBackend::PollInput(InputEvent& event) {
    std::lock_guard lock(mutex_);
    if (!session_.Started()) return false;
    if (session_.ServerGone() || x11::WindowReportedGone(hostWindow_))
        return session_.ReportQuitOnce(event);
    // Shown as the desktop shows its windows, once: a no-op for a window its owner has mapped.
    if (hostHeld_ && !shown_) {
        shown_ = true;
        SDL_ShowWindow(host_.sdl);
    }
    SDL_Event sdlEvent;
    while (SDL_PollEvent(&sdlEvent)) {
        // The keys and the pointer are xscreensaver's business; a quit request and a closed
        // window end the saver once.
        const bool quit =
            sdlEvent.type == SDL_QUIT ||
            (sdlEvent.type == SDL_WINDOWEVENT && sdlEvent.window.event == SDL_WINDOWEVENT_CLOSE);
        if (quit && session_.ReportQuitOnce(event)) return true;
    }
    return false;
}

void HostWindowBackend::FinishPresenting() {
    std::lock_guard lock(mutex_);
    ToolkitPictures::Flush(host_);
}

}  // namespace display
