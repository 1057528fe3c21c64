// The desktop's windows as the toolkit (SDL2) makes them, and the toolkit's renderer that may
// draw into one, chosen so that the toolkit never replaces the X window under us.
//
// SDL recreates a window for a renderer that wants it made another way: its OpenGL ES
// renderers always (our windows are never made for OpenGL ES), its OpenGL renderer for a
// window made without OpenGL. The new X window has another id and none of what was asked of the
// old one (full screen, black background, the keyboard's holder), while the saver and our own
// presenter still name the old one, which is gone. So only the renderers that draw into a
// window as it was made are taken: OpenGL where the window was made for it, SDL's software
// renderer anywhere. Where OpenGL's library cannot be loaded, windows are made without OpenGL
// and the pictures are scaled on the processor (software_presenter.h).
#pragma once

#include <string>

struct SDL_Window;

namespace display {

// A hidden window for the desktop, made for OpenGL where the toolkit can load it, else a plain
// one (said once per process on standard error, when a renderer is first chosen for such a
// window). Null with SDL's error where neither can be made.
SDL_Window* CreateToolkitWindow(const std::string& title, int x, int y, int width, int height);

struct ToolkitRenderer {
    int driverIndex = -1;  // for SDL_CreateRenderer; -1: SDL's own software choice
    bool openGl = false;   // SDL's OpenGL renderer, which runs on a graphics processor if any
};

// The renderer that draws into `window` as it was made; `softwareOnly` for a window whose
// visual may not suit OpenGL (another program's). A renderer SDL_RENDER_DRIVER names that
// would make the toolkit replace the window is not taken, said once per process.
ToolkitRenderer ChooseToolkitRenderer(SDL_Window* window, bool softwareOnly);

}  // namespace display
