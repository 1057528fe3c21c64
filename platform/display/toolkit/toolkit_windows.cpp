/*
 * Makes windows that start hidden, with OpenGL where SDL grants it and plain otherwise, and picks
 * a renderer that can draw into a window as it was made. The creating side keeps SDL's reason for
 * a plain window in a string behind a mutex. The choosing side goes by the window's own flags, and
 * prints that reason at most once per process.
 */
#include "platform/display/toolkit/toolkit_windows.h"

#include <SDL.h>
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/settings/setting_refusal.h"

namespace display {
namespace {

// Why the last window was made without OpenGL; said at its first picture, not before: a
// start-up that fails later (a screen of palette colours) is not told what never came to pass.
std::mutex gWhyPlainMutex;
std::string gWhyPlain;
std::atomic<bool> gPlainWindowsSaid{false};
std::atomic<bool> gRefusedRendererSaid{false};

void SayWhyWindowsArePlain() {
    std::string why;
    {
        // Copied under the lock, so that printing does not hold up a thread that is making a
        // window.
        std::lock_guard lock(gWhyPlainMutex);
        why = gWhyPlain;
    }
    // An empty reason returns before the exchange, so a call with nothing to say does not use up
    // the one report.
    if (why.empty() || gPlainWindowsSaid.exchange(true)) return;
    std::fprintf(stderr,
                 "winsim: the desktop's windows cannot take OpenGL (%s); the processor scales "
                 "the pictures\n",
                 why.c_str());
}

int RenderDriverIndex(const char* name) {
    const int count = SDL_GetNumRenderDrivers();
    for (int i = 0; i < count; ++i) {
        SDL_RendererInfo info;
        if (SDL_GetRenderDriverInfo(i, &info) == 0 && info.name && strcasecmp(info.name, name) == 0)
            return i;
    }
    return -1;
}

}  // namespace

SDL_Window* CreateToolkitWindow(const std::string& title, int x, int y, int width, int height) {
    SDL_Window* window =
        SDL_CreateWindow(title.c_str(), x, y, width, height, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
    if (window) return window;
    // Copied before the second attempt, which may overwrite SDL's error text.
    const std::string why = SDL_GetError();
    window = SDL_CreateWindow(title.c_str(), x, y, width, height, SDL_WINDOW_HIDDEN);
    if (window) {
        std::lock_guard lock(gWhyPlainMutex);
        gWhyPlain = why;
    }
    return window;
}

ToolkitRenderer ChooseToolkitRenderer(SDL_Window* window, bool softwareOnly) {
    const bool windowTakesOpenGl =
        !softwareOnly && (SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) != 0;
    if (!softwareOnly && !windowTakesOpenGl) SayWhyWindowsArePlain();
    bool openGl = windowTakesOpenGl;
    if (const char* asked = SDL_GetHint(SDL_HINT_RENDER_DRIVER); asked && *asked) {
        // Any name but these two gets the software renderer, which draws into any window.
        openGl = windowTakesOpenGl && strcasecmp(asked, "opengl") == 0;
        if (!openGl && strcasecmp(asked, "software") != 0 && !gRefusedRendererSaid.exchange(true))
            std::fprintf(stderr, "winsim: SDL_RENDER_DRIVER=%s is not used: %s\n",
                         settings::EchoedValue(asked).c_str(),
                         RenderDriverIndex(asked) < 0
                             ? "the toolkit has no renderer of that name"
                             : "the toolkit would replace the saver's window for it");
    }
    ToolkitRenderer choice;
    // Even a window made for OpenGL falls back to software where this SDL lists no "opengl"
    // driver.
    choice.openGl = openGl && RenderDriverIndex("opengl") >= 0;
    choice.driverIndex = RenderDriverIndex(choice.openGl ? "opengl" : "software");
    return choice;
}

}  // namespace display
