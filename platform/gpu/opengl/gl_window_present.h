// A frame shown on a window by the GL itself, never read back: the surface's GL copy (uploaded
// first where memory is ahead) copied into the window's framebuffer, scaled to fill it with
// linear filtering and turned the right way up (the GL copies keep Direct3D's row order, top
// row first; a window's framebuffer has its bottom row first), then shown by the window.
#pragma once

#include "platform/display/opengl_windows.h"
#include "platform/gpu/backend.h"
#include "platform/gpu/opengl/gl_surfaces.h"

namespace gpu::opengl {

// Shows `frame` in the window covering the monitor; `paced`: at its retrace. False, with
// nothing drawn, where that window cannot be drawn into.
bool PresentOnWindow(GlSurfaces& surfaces, SurfaceStorage& frame, display::OpenGlWindows& windows,
                     int monitorIndex, bool paced);

}  // namespace gpu::opengl
