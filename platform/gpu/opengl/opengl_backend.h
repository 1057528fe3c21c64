// The GPU behind the backend interface drawn with OpenGL 3.3 core, on a context of its own
// (EGL, without a window): the device's shaded vertices and its pixel programs, translated to
// GLSL, drawn into GL copies of its surfaces, which are read back only when the device needs
// them in memory. Fills and copies of rectangles are done in memory (memory_operations.h); a
// full clear before a draw is done on the GL. A pixel program the GL refuses (a limit of its
// own) is drawn in memory by `inMemory`, a GPU the caller chooses (the software one).
#pragma once

#include <memory>
#include <string>

#include "platform/display/opengl_windows.h"
#include "platform/gpu/backend.h"
#include "platform/gpu/opengl/gl_context.h"

namespace gpu::opengl {

// Null with a one-line reason where OpenGL 3.3 cannot be used; `renderer` tells which GL the
// backend got.
std::unique_ptr<Backend> MakeOpenGlBackend(std::unique_ptr<Backend> inMemory, std::string& error,
                                           RendererInfo* renderer = nullptr);
// The same on the context a display made on its windows, current on the calling thread: the
// backend owns it and shows frames in those windows itself (PresentToWindow).
std::unique_ptr<Backend> MakeOpenGlBackend(std::unique_ptr<display::OpenGlWindows> windows,
                                           std::unique_ptr<Backend> inMemory, std::string& error,
                                           RendererInfo* renderer = nullptr);

}  // namespace gpu::opengl
