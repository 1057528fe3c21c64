// The desktop display through SDL2, with Xlib only where SDL2 has no way (desktop_x11.h).
#include "platform/display/desktop_backend.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/display/desktop_keys.h"
#include "platform/display/desktop_x11.h"
#include "platform/display/session_bus.h"
#include "platform/display/toolkit_windows.h"

namespace display {
namespace {

// One backend per process: SDL's video state is process-wide.
std::atomic<bool> gBackendOpen{false};
// After a lost server SDL keeps a dead connection that it cannot be asked to close.
std::atomic<bool> gServerLostBefore{false};

constexpr int kDefaultRefreshHz = 60;
constexpr int kSmallestModeWidth = 640;
constexpr int kSmallestModeHeight = 480;
constexpr int kLargestSide = 16384;

int ClampSide(int side) {
    return side < 1 ? 1 : (side > kLargestSide ? kLargestSide : side);
}

// Positions Windows programs pass that mean "you choose" (CW_USEDEFAULT and the like).
int SdlPosition(int position) {
    return position < -32768 || position > 32767 ? int(SDL_WINDOWPOS_UNDEFINED) : position;
}

// SDL lists the displays of every X screen, each screen's from its own origin, and mirrored
// outputs each on their own. Our windows live on the default screen's desktop, which SDL lists
// first, and a mirror is one monitor to Windows too: a display overlapping one already taken
// is left out.
bool OverlapsAny(const SDL_Rect& bounds, const std::vector<SDL_Rect>& taken) {
    for (const SDL_Rect& other : taken)
        if (SDL_HasIntersection(&bounds, &other)) return true;
    return false;
}

bool X11Handles(SDL_Window* window, uint64_t& xWindow, void*& xDisplay) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    xWindow = info.info.x11.window;
    xDisplay = info.info.x11.display;
    return true;
}

// True when `renderer` draws on a graphics processor, not with a software OpenGL that scales
// far slower than our own code.
bool OnGraphicsProcessor(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED))
        return false;
    const std::string name = info.name ? info.name : "";
    if (name != "opengl" && name != "opengles2") return name != "software";
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
    if (!text) return false;
    return !IsSoftwareRenderer(reinterpret_cast<const char*>(text));
}

}  // namespace

std::unique_ptr<DesktopBackend> DesktopBackend::Open(const DesktopOptions& options,
                                                     std::string& error) {
    if (gServerLostBefore.load()) {
        error = "the X server of an earlier desktop display was lost in this process";
        return nullptr;
    }
    if (gBackendOpen.exchange(true)) {
        error = "a desktop display is already open in this process";
        return nullptr;
    }
    std::unique_ptr<DesktopBackend> backend(new DesktopBackend(options));
    if (!backend->Start(error)) return nullptr;
    return backend;
}

DesktopBackend::DesktopBackend(const DesktopOptions& options) : options_(options) {}

DesktopBackend::~DesktopBackend() {
    ShutDown();
    gBackendOpen.store(false);
}

bool DesktopBackend::Start(std::string& error) {
    std::lock_guard lock(mutex_);
    // Pictures are copied to the server from a thread and a connection of their own.
    x11::InitThreads();
    x11::InstallErrorHandler();
    // The platform's own main turns SIGINT and SIGTERM into the quit message.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // We are the screen saver: SDL must not hold off the desktop's saver or power saving.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // With one window per monitor, focusing one must not minimise the others.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // Someone else's window (the root window, xscreensaver's) is drawn into with plain X
    // requests; an OpenGL surface may not suit its visual.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, HostMode() ? "0" : nullptr);
    KeepTheToolkitFromLaunchingASessionBus();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open the X display: ") + SDL_GetError();
        x11::RestoreHandlers();
        return false;
    }
    started_ = true;
    x11::InstallConnectionLostHandler();
    SDL_StopTextInput();  // keys only; no input method

    if (HostMode()) {
        x11::HostGeometry geometry;
        if (!x11::FindHostGeometry(options_.host, geometry, error)) return false;
        // Taken for OpenGL too, for a GPU that draws into it itself (the drivers this loads
        // are kept, as for our own windows); where the toolkit cannot load OpenGL, for plain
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
        if (!sdl || !X11Handles(sdl, xWindow, xDisplay_)) {
            error = std::string("cannot draw into the given window: ") + SDL_GetError();
            if (sdl) SDL_DestroyWindow(sdl);
            return false;
        }
        xSocket_ = x11::ConnectionSocket(xDisplay_);
        hostWindow_ = geometry.window;
        hostWidth_ = geometry.width;
        hostHeight_ = geometry.height;
        // Its owner may destroy it at any moment; the errors that follow are expected.
        x11::ExpectWindowToVanish(hostWindow_);
        windows_[hostWindow_].sdl = sdl;
        windows_[hostWindow_].xWindow = hostWindow_;
        windows_[hostWindow_].visible = true;
        windows_[hostWindow_].monitor = 0;
        SDL_DisplayMode mode;
        const int refresh = SDL_GetCurrentDisplayMode(0, &mode) == 0 ? mode.refresh_rate : 0;
        // The window's size, but no smaller than 640x480, the display mode every adapter has:
        // a small window (xscreensaver's preview) still takes a full-screen device of that
        // size, whose picture is scaled into the window all the same.
        monitors_.push_back({0, 0, std::max(geometry.width, kSmallestModeWidth),
                             std::max(geometry.height, kSmallestModeHeight),
                             refresh > 0 ? refresh : kDefaultRefreshHz});
    } else {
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
    }
    presents_.Reset(monitors_.size());
    retraces_.Reset();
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
    if (!started_) return;
    started_ = false;
    GiveFocusBack();
    if (lost_) {
        // The server is gone and SDL cannot close a dead connection safely: leave it all.
        gServerLostBefore.store(true);
        CloseGl();
        windows_.clear();
        keyboard_.reset();
        monitorWatch_.reset();
        return;
    }
    CloseGl();
    for (auto& [id, window] : windows_) Destroy(window);
    windows_.clear();
    keyboard_.reset();
    monitorWatch_.reset();
    SDL_ShowCursor(SDL_ENABLE);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    x11::RestoreHandlers();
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

bool DesktopBackend::ConnectionLost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

const std::vector<Monitor>& DesktopBackend::Monitors() const {
    return monitors_;
}

bool DesktopBackend::ServerGone() {
    if (!lost_ && xSocket_ >= 0 && x11::ConnectionClosed(xSocket_)) {
        lost_ = true;
        std::fprintf(stderr, "winsim: the X server closed the connection; the saver ends\n");
    }
    return lost_;
}

void DesktopBackend::Destroy(Window& window) {
    LeaveGlWindow(window);
    window.presenter.reset();
    if (window.texture) SDL_DestroyTexture(window.texture);
    if (window.renderer) SDL_DestroyRenderer(window.renderer);
    // For the host window this lets go of SDL's record only; the window stays its owner's.
    if (window.sdl) SDL_DestroyWindow(window.sdl);
    window = Window{};
}

NativeWindowId DesktopBackend::CreateWindow(const std::string& title, int x, int y, int width,
                                            int height) {
    std::lock_guard lock(mutex_);
    if (!started_ || ServerGone()) return 0;
    if (HostMode()) {
        // The first window is the host's; the saver asks for one window per monitor, and
        // there is one monitor here, so others exist only as names.
        if (!hostWindowTaken_) {
            hostWindowTaken_ = true;
            return hostWindow_;
        }
        const NativeWindowId id = nextStandIn_++;
        windows_[id] = Window{};
        return id;
    }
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
    if (!xDisplay_) {
        xDisplay_ = xDisplay;
        xSocket_ = x11::ConnectionSocket(xDisplay_);
    }
    // Black wherever nothing is drawn yet: not the server's white, not what was there before.
    x11::PaintBackgroundBlack(xDisplay_, xWindow);
    windows_[xWindow].sdl = sdl;
    windows_[xWindow].xWindow = xWindow;
    return xWindow;
}

void DesktopBackend::ShowWindow(NativeWindowId id, bool visible) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(id);
    if (!started_ || ServerGone() || it == windows_.end() || !it->second.sdl || HostMode()) return;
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
    if (!started_ || it == windows_.end()) return;
    if (!ServerGone()) Destroy(it->second);
    windows_.erase(it);
    if (!ServerGone()) KeepKeyboard();
}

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

void DesktopBackend::MakeFullScreen(NativeWindowId id, int monitorIndex) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(id);
    if (!started_ || ServerGone() || it == windows_.end() || !it->second.sdl || HostMode()) return;
    if (monitorIndex < 0 || monitorIndex >= static_cast<int>(monitors_.size())) return;
    const Monitor& monitor = monitors_[static_cast<size_t>(monitorIndex)];
    Window& window = it->second;
    // Placed on its monitor first: a window manager makes a window full screen on the
    // monitor it is on.
    SDL_SetWindowBordered(window.sdl, SDL_FALSE);
    // Asked before the window first appears, the window manager shows it full screen at once.
    if (!window.mapped) x11::AskFullScreenBeforeMapping(xDisplay_, id);
    SDL_SetWindowPosition(window.sdl, monitor.x, monitor.y);
    SDL_SetWindowSize(window.sdl, monitor.width, monitor.height);
    SDL_SetWindowAlwaysOnTop(window.sdl, SDL_TRUE);
    if (SDL_SetWindowFullscreen(window.sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0)
        std::fprintf(stderr, "winsim: full-screen request refused: %s\n", SDL_GetError());
    // Without a window manager nobody acts on the request: place the window ourselves.
    x11::CoverArea(xDisplay_, id, monitor.x, monitor.y, monitor.width, monitor.height);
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
    if (!started_ || ServerGone()) return;
    SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

DesktopBackend::Window* DesktopBackend::WindowOnMonitor(int monitorIndex) {
    if (HostMode()) {
        auto it = windows_.find(hostWindow_);
        return monitorIndex == 0 && it != windows_.end() ? &it->second : nullptr;
    }
    for (auto& [id, window] : windows_)
        if (window.monitor == monitorIndex && window.sdl) return &window;
    return nullptr;
}

bool DesktopBackend::PreparePresenter(Window& window) {
    using Choice = DesktopOptions::Presentation;
    if (window.presenter) return true;
    if (window.presentation != PresentationState::Undecided) return false;
    if (window.renderer || options_.presentation == Choice::Toolkit) {
        window.presentation = PresentationState::Toolkit;
        return false;
    }
    // A graphics processor scales for free: the toolkit's renderer is kept where it has one.
    if (options_.presentation == Choice::Automatic && !HostMode() &&
        ChooseToolkitRenderer(window.sdl, false).openGl) {
        if (PrepareRenderer(window, 1, 1) && OnGraphicsProcessor(window.renderer)) {
            window.presentation = PresentationState::Toolkit;
            return false;
        }
        ForgetRenderer(window);
    }
    const int width =
        HostMode() ? hostWidth_ : monitors_[static_cast<size_t>(window.monitor)].width;
    const int height =
        HostMode() ? hostHeight_ : monitors_[static_cast<size_t>(window.monitor)].height;
    std::string error;
    window.presenter = SoftwarePresenter::Open(window.xWindow, width, height, error);
    if (!window.presenter) {
        std::fprintf(stderr, "winsim: the pictures go through the toolkit's renderer: %s\n",
                     error.c_str());
        window.presentation = PresentationState::Toolkit;
        return false;
    }
    window.presentation = window.presenter->SharedMemory() ? PresentationState::SharedMemory
                                                           : PresentationState::ImageRequests;
    return true;
}

void DesktopBackend::ForgetRenderer(Window& window) {
    if (window.texture) SDL_DestroyTexture(window.texture);
    if (window.renderer) SDL_DestroyRenderer(window.renderer);
    window.texture = nullptr;
    window.renderer = nullptr;
    window.textureWidth = window.textureHeight = 0;
    // Without the renderer nothing waits for the retrace in Present any more.
    window.vsynced = false;
    window.rendererName.clear();
}

bool DesktopBackend::PrepareRenderer(Window& window, int width, int height) {
    if (!window.renderer) {
        // Another program's window may not suit OpenGL; SDL's software renderer draws into
        // any window. Our own windows take the accelerated renderer where they were made for
        // it, and the first monitor's waits for the retrace: the heads of a device share one,
        // and windows each waiting for their own in turn would halve the frame rate on some
        // drivers.
        const ToolkitRenderer choice = ChooseToolkitRenderer(window.sdl, HostMode());
        const Uint32 kind = choice.driverIndex < 0 ? SDL_RENDERER_SOFTWARE : 0;
        const bool paced = options_.vsync && window.monitor == 0 && choice.openGl;
        const Uint32 flags = kind | (paced ? SDL_RENDERER_PRESENTVSYNC : 0);
        window.renderer = SDL_CreateRenderer(window.sdl, choice.driverIndex, flags);
        if (!window.renderer && flags != kind)
            window.renderer = SDL_CreateRenderer(window.sdl, choice.driverIndex, kind);
        if (!window.renderer) {
            std::fprintf(stderr, "winsim: cannot draw into a desktop window: %s\n", SDL_GetError());
            return false;
        }
        PinOpenGlDrivers();
        SDL_RendererInfo info;
        const bool known = SDL_GetRendererInfo(window.renderer, &info) == 0;
        window.vsynced = known && (info.flags & SDL_RENDERER_PRESENTVSYNC);
        window.rendererName = known && info.name ? info.name : "?";
    }
    if (window.texture && window.textureWidth == width && window.textureHeight == height)
        return true;
    if (window.texture) SDL_DestroyTexture(window.texture);
    // X8R8G8B8: the top byte is ignored, as the back buffer's format says.
    window.texture = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_RGB888,
                                       SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!window.texture) {
        std::fprintf(stderr, "winsim: cannot make a %dx%d picture on the desktop: %s\n", width,
                     height, SDL_GetError());
        window.textureWidth = window.textureHeight = 0;
        return false;
    }
    SDL_SetTextureBlendMode(window.texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(window.texture, SDL_ScaleModeLinear);
    window.textureWidth = width;
    window.textureHeight = height;
    return true;
}

void DesktopBackend::Present(int monitorIndex, const ImageView& view) {
    if (!view.pixels || view.width <= 0 || view.height <= 0 || view.pitch < view.width) return;
    std::lock_guard lock(mutex_);
    if (!started_ || ServerGone()) return;
    Window* window = WindowOnMonitor(monitorIndex);
    if (!window || !window->sdl) return;
    if (window->presentation == PresentationState::OpenGl) {
        // A picture in memory after OpenGL's: shown the way memory pictures are.
        LeaveGlWindow(*window);
        window->presentation = PresentationState::Undecided;
        window->vsynced = false;
    }
    if (PreparePresenter(*window)) {
        window->presenter->Submit(view);
        presents_.Shown(monitorIndex);
        return;
    }
    if (window->presentation == PresentationState::Failed) return;
    // A window that cannot be drawn into stays black: said once, not at every frame.
    if (!PrepareRenderer(*window, view.width, view.height)) {
        window->presentation = PresentationState::Failed;
        return;
    }
    SDL_UpdateTexture(window->texture, nullptr, view.pixels, view.pitch * 4);
    SDL_RenderCopy(window->renderer, window->texture, nullptr, nullptr);  // stretched to fill
    SDL_RenderPresent(window->renderer);
    presents_.Shown(monitorIndex);
}

int DesktopBackend::PresentCount(int monitorIndex) const {
    std::lock_guard lock(mutex_);
    return presents_.Count(monitorIndex);
}

double DesktopBackend::PresentRate(int monitorIndex) const {
    std::lock_guard lock(mutex_);
    return presents_.Rate(monitorIndex);
}

void DesktopBackend::FinishPresenting() {
    std::lock_guard lock(mutex_);
    for (auto& [id, window] : windows_)
        if (window.presenter) window.presenter->Flush();
}

std::string DesktopBackend::PresentationName(int monitorIndex) const {
    std::lock_guard lock(mutex_);
    for (const auto& [id, window] : windows_) {
        if (window.monitor != monitorIndex || (!window.sdl && !HostMode())) continue;
        switch (window.presentation) {
            case PresentationState::Undecided:
                return "";
            case PresentationState::Toolkit:
                return "toolkit: " + window.rendererName;
            case PresentationState::SharedMemory:
                return "processor: MIT-SHM";
            case PresentationState::ImageRequests:
                return "processor: X image";
            case PresentationState::OpenGl:
                return "opengl: " + glRenderer_;
            case PresentationState::Failed:
                return "none";
        }
    }
    return "";
}

void DesktopBackend::WaitForRetrace(int monitorIndex) {
    int refreshHz;
    {
        std::lock_guard lock(mutex_);
        if (!options_.vsync || lost_ || monitorIndex < 0 ||
            monitorIndex >= static_cast<int>(monitors_.size()))
            return;
        // A renderer synchronised with the display has already waited in Present().
        Window* window = WindowOnMonitor(monitorIndex);
        if (window && window->vsynced) return;
        // OpenGL frames of the other heads share the first monitor's retrace, which its swap
        // waits for.
        if (window && window->presentation == PresentationState::OpenGl)
            if (Window* first = WindowOnMonitor(0);
                first && first->presentation == PresentationState::OpenGl && first->vsynced)
                return;
        refreshHz = monitors_[static_cast<size_t>(monitorIndex)].refreshHz;
    }
    retraces_.WaitForRetrace(monitorIndex, refreshHz);
}

bool DesktopBackend::PollInput(InputEvent& event) {
    std::lock_guard lock(mutex_);
    if (!started_) return false;
    const bool hostGone = HostMode() && x11::WindowReportedGone(hostWindow_);
    if (ServerGone() || hostGone) {
        if (quitReported_) return false;
        quitReported_ = true;
        event = InputEvent{};
        event.kind = InputEvent::Kind::Quit;
        return true;
    }
    // Until a window exists there is no input of ours to read, and the connection is not yet
    // watched; reading would risk meeting a lost server inside SDL.
    if (xSocket_ < 0) return false;
    MapWaitingWindows();
    FollowMonitors();
    KeepKeyboard();
    if (keyboard_ && keyboard_->Held())
        if (const Window* holder = KeyboardHolder()) keyboard_->Forward(holder->xWindow);
    SDL_Event sdlEvent;
    while (SDL_PollEvent(&sdlEvent))
        if (Translate(sdlEvent, event)) return true;
    return false;
}

bool DesktopBackend::Translate(const SDL_Event& sdlEvent, InputEvent& event) {
    event = InputEvent{};
    switch (sdlEvent.type) {
        case SDL_QUIT:
            break;
        case SDL_WINDOWEVENT:
            if (sdlEvent.window.event != SDL_WINDOWEVENT_CLOSE) return false;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            // Inside xscreensaver the input is its business.
            if (HostMode()) return false;
            const WindowsKey key =
                TranslateKey(sdlEvent.key.keysym.sym, sdlEvent.key.keysym.scancode);
            event.kind =
                sdlEvent.type == SDL_KEYDOWN ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
            event.virtualKey = key.virtualKey;
            event.scanCode = key.scanCode;
            event.repeat = sdlEvent.key.repeat != 0;
            return true;
        }
        case SDL_MOUSEMOTION: {
            if (HostMode()) return false;
            int x = 0, y = 0;
            if (!PointerOnDesktop(sdlEvent.motion.windowID, sdlEvent.motion.x, sdlEvent.motion.y, x,
                                  y))
                return false;
            // SDL also reports the pointer where a window appears or a pointer enters; only a
            // pointer that moved is a movement.
            if (pointerKnown_ && x == pointerX_ && y == pointerY_) return false;
            pointerKnown_ = true;
            pointerX_ = x;
            pointerY_ = y;
            event.kind = InputEvent::Kind::MouseMove;
            event.x = x;
            event.y = y;
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (HostMode()) return false;
            switch (sdlEvent.button.button) {
                case SDL_BUTTON_LEFT:
                    event.button = MouseButton::Left;
                    break;
                case SDL_BUTTON_RIGHT:
                    event.button = MouseButton::Right;
                    break;
                case SDL_BUTTON_MIDDLE:
                    event.button = MouseButton::Middle;
                    break;
                default:
                    return false;  // the side buttons have no message of their own here
            }
            if (!PointerOnDesktop(sdlEvent.button.windowID, sdlEvent.button.x, sdlEvent.button.y,
                                  event.x, event.y))
                return false;
            event.kind = sdlEvent.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::ButtonDown
                                                              : InputEvent::Kind::ButtonUp;
            return true;
        }
        case SDL_MOUSEWHEEL: {
            if (HostMode()) return false;
            event.wheelClicks = sdlEvent.wheel.direction == SDL_MOUSEWHEEL_FLIPPED
                                    ? -sdlEvent.wheel.y
                                    : sdlEvent.wheel.y;
            if (event.wheelClicks == 0) return false;  // sideways only
            if (!PointerOnDesktop(sdlEvent.wheel.windowID, sdlEvent.wheel.mouseX,
                                  sdlEvent.wheel.mouseY, event.x, event.y))
                return false;
            event.kind = InputEvent::Kind::Wheel;
            return true;
        }
        default:
            return false;
    }
    // The quit request and a closed window end the saver once.
    if (quitReported_) return false;
    quitReported_ = true;
    event.kind = InputEvent::Kind::Quit;
    return true;
}

bool DesktopBackend::PointerOnDesktop(uint32_t windowId, int windowX, int windowY, int& x, int& y) {
    // The server's answer first: SDL keeps one pointer position for all its windows and, when
    // the pointer seems to enter another of them (on a click, for one), reports it clamped to
    // that window's edge, on a monitor the pointer never went to.
    if (xDisplay_ && x11::PointerPosition(xDisplay_, x, y)) return true;
    SDL_Window* sdl = SDL_GetWindowFromID(windowId);
    uint64_t xWindow = 0;
    void* xDisplay = nullptr;
    if (!sdl || !X11Handles(sdl, xWindow, xDisplay)) return false;
    auto it = windows_.find(xWindow);
    int originX = 0, originY = 0;
    if (it != windows_.end() && it->second.monitor >= 0) {
        const Monitor& monitor = monitors_[static_cast<size_t>(it->second.monitor)];
        originX = monitor.x;
        originY = monitor.y;
    } else {
        SDL_GetWindowPosition(sdl, &originX, &originY);
    }
    x = originX + windowX;
    y = originY + windowY;
    return true;
}

bool DesktopBackend::CursorPosition(int& x, int& y) {
    std::lock_guard lock(mutex_);
    if (!started_ || HostMode() || ServerGone()) return false;
    // Only read: were the pointer seen here to have moved, a movement SDL has not reported yet
    // would then look like none. SDL's own answer may be a cached one; the server's is not.
    if (xDisplay_) return x11::PointerPosition(xDisplay_, x, y);
    SDL_GetGlobalMouseState(&x, &y);
    return true;
}

}  // namespace display

// SDL 2.26 leaves libdbus's connection buffers behind at SDL_Quit (it never shuts libdbus
// down); the sanitizer builds' leak checker is told so here, once for every program that can
// open the desktop.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

// Using that suppression is no news: by default the leak checker would say so on standard error,
// after the program's own one-line reports. LSAN_OPTIONS still overrides it.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
