// The display's OpenGL context on its windows as the context the OpenGL GPU draws with.
#pragma once

#include <memory>
#include <utility>

#include "platform/display/display_backend.h"
#include "platform/gpu/opengl/gl_context.h"

namespace gpu {

class DisplayGlContext final : public gpu::opengl::GlContext {
  public:
    explicit DisplayGlContext(std::unique_ptr<display::OpenGlWindows> windows)
        : windows_(std::move(windows)) {}
    bool MakeCurrent() override { return windows_->MakeCurrent(); }
    bool IsCurrent() const override { return windows_->IsCurrent(); }

  private:
    std::unique_ptr<display::OpenGlWindows> windows_;
};

}  // namespace gpu
