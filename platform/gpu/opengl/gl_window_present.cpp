#include "platform/gpu/opengl/gl_window_present.h"

namespace gpu::opengl {

bool PresentOnWindow(GlSurfaces& surfaces, SurfaceStorage& frame, display::OpenGlWindows& windows,
                     int monitorIndex, bool paced) {
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
    int width = 0, height = 0;
    if (!windows.BeginFrame(monitorIndex, width, height)) return false;
    const GLuint source = surfaces.Framebuffer(frame, std::nullopt, nullptr, std::nullopt);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The draws leave their clip rectangle and write mask; the copy covers the whole window.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The source's first row (the picture's top) lands on the window's last (its top).
    glBlitFramebuffer(0, 0, frame.width, frame.height, 0, height, width, 0, GL_COLOR_BUFFER_BIT,
                      GL_LINEAR);
    windows.EndFrame(monitorIndex, paced);
    return true;
}

}  // namespace gpu::opengl
