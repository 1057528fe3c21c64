/*
 * Asks SDL for the X11 handles behind a window, and walks the process's loaded modules to pin the
 * OpenGL drivers among them.
 */
#include "platform/display/toolkit/window_natives.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <link.h>

#include <cstring>

namespace display {

bool X11Handles(SDL_Window* window, uint64_t& xWindow, void*& xDisplay) {
    SDL_SysWMinfo info;
    // SDL reads this version to know the structure's layout, so it must be set before the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    xWindow = info.info.x11.window;
    xDisplay = info.info.x11.display;
    return true;
}

void PinOpenGlDrivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* module, size_t, void*) {
            // RTLD_NOLOAD matches only a module already in memory; RTLD_NODELETE then keeps it
            // there whatever is closed later.
            if (module->dlpi_name && std::strstr(module->dlpi_name, "_dri.so"))
                dlopen(module->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace display
