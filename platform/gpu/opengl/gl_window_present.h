// A frame shown on a window by the GL itself, never read back: the surface's GL copy (uploaded
// first where memory is ahead) copied into the window's framebuffer, scaled to fill it with
// linear filtering and turned the right way up (the GL copies keep Direct3D's row order, top
// row first; a window's framebuffer has its bottom row first), then shown by the window.
#pragma once

#include "platform/gpu/backend.h"
#include "platform/gpu/opengl/gl_surfaces.h"

namespace gpu::opengl {

// False, with nothing drawn, where the window cannot be drawn into.
bool PresentOnWindow(GlSurfaces& surfaces, SurfaceStorage& frame, WindowTarget& window);

}  // namespace gpu::opengl
