// What lies under the toolkit's windows: the X window and connection of each, and the OpenGL
// drivers that making one for OpenGL loads.
#pragma once

#include <cstdint>

struct SDL_Window;

namespace display {

// The X window of a toolkit window, and the toolkit's X connection; false where the window is
// not an X11 one.
bool X11Handles(SDL_Window* window, uint64_t& xWindow, void*& xDisplay);

// Keeps the OpenGL drivers SDL loaded (Mesa's "*_dri.so") in memory for the process's life.
// SDL unloads them with the last OpenGL window, but a driver keeps memory for the whole
// process, which its unloading leaves unreachable: the leak checker of the sanitizer builds
// reports it, and the next window would only load the driver again.
void PinOpenGlDrivers();

}  // namespace display
