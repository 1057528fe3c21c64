// Starting and ending SDL2's video, and noticing the server's loss.
#include "platform/display/toolkit/toolkit_session.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>

#include "platform/display/toolkit/session_bus.h"
#include "platform/display/x11/xlib_calls.h"

namespace display {
namespace {

std::atomic<bool> gBackendOpen{false};
std::atomic<bool> gServerLostBefore{false};

}  // namespace

ToolkitSession::~ToolkitSession() {
    if (claimed_) gBackendOpen.store(false);
}

bool ToolkitSession::Start(bool foreignWindows, std::string& error) {
    if (gServerLostBefore.load()) {
        error = "the X server of an earlier desktop display was lost in this process";
        return false;
    }
    if (gBackendOpen.exchange(true)) {
        error = "a desktop display is already open in this process";
        return false;
    }
    claimed_ = true;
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
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, foreignWindows ? "0" : nullptr);
    KeepTheToolkitFromLaunchingASessionBus();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = std::string("cannot open the X display: ") + SDL_GetError();
        x11::RestoreHandlers();
        return false;
    }
    started_ = true;
    x11::InstallConnectionLostHandler();
    SDL_StopTextInput();  // keys only; no input method
    return true;
}

void ToolkitSession::End() {
    if (!started_) return;
    started_ = false;
    if (lost_) {
        // SDL cannot close a dead connection safely: it is left, and no toolkit backend opens
        // in this process again.
        gServerLostBefore.store(true);
        return;
    }
    SDL_ShowCursor(SDL_ENABLE);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    x11::RestoreHandlers();
}

void ToolkitSession::Watch(void* xDisplay) {
    xDisplay_ = xDisplay;
    xSocket_ = x11::ConnectionSocket(xDisplay);
}

bool ToolkitSession::ServerGone() {
    if (!lost_ && xSocket_ >= 0 && x11::ConnectionClosed(xSocket_)) {
        lost_ = true;
        std::fprintf(stderr, "winsim: the X server closed the connection; the saver ends\n");
    }
    return lost_;
}

bool ToolkitSession::ReportQuitOnce(InputEvent& event) {
    if (quitReported_) return false;
    quitReported_ = true;
    event = InputEvent{};
    event.kind = InputEvent::Kind::Quit;
    return true;
}

}  // namespace display

// SDL 2.26 leaves libdbus's connection buffers behind at SDL_Quit (it never shuts libdbus
// down); the sanitizer builds' leak checker is told so here, once for every program that can
// open the toolkit.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

// Using that suppression is no news: by default the leak checker would say so on standard error,
// after the program's own one-line reports. LSAN_OPTIONS still overrides it.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
