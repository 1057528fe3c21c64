// A head's window on the display as the place the OpenGL GPU shows a frame (the display's
// context, which the GPU draws with, is gpu/choice/display_gl_context.h).
#pragma once

#include "platform/display/display_backend.h"
#include "platform/gpu/backend.h"

namespace d3d9 {

class HeadWindow final : public gpu::WindowTarget {
  public:
    // `paced`: shown at the monitor's retrace.
    HeadWindow(display::OpenGlWindows& windows, int head, bool paced)
        : windows_(windows), head_(head), paced_(paced) {}
    bool Begin(int& width, int& height) override {
        return windows_.BeginFrame(head_, width, height);
    }
    void End() override { windows_.EndFrame(head_, paced_); }

  private:
    display::OpenGlWindows& windows_;
    int head_;
    bool paced_;
};

}  // namespace d3d9
