// OpenGL on the display's windows for the OpenGL GPU: the display's context as the one the GPU
// draws with, and a head's window as the place the GPU shows a frame.
#pragma once

#include <memory>
#include <utility>

#include "platform/display/display_backend.h"
#include "platform/gpu/backend.h"
#include "platform/gpu/opengl/gl_context.h"

namespace d3d9 {

class DisplayGlContext final : public gpu::opengl::GlContext {
  public:
    explicit DisplayGlContext(std::unique_ptr<display::OpenGlWindows> windows)
        : windows_(std::move(windows)) {}
    bool MakeCurrent() override { return windows_->MakeCurrent(); }
    bool IsCurrent() const override { return windows_->IsCurrent(); }

  private:
    std::unique_ptr<display::OpenGlWindows> windows_;
};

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
