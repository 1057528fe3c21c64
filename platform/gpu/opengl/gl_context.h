// An OpenGL 3.3 core context without a window: EGL on Mesa's surfaceless platform, entry
// points through libepoxy. Drawing goes to framebuffer objects. Where the machine has no
// EGL, no surfaceless platform or no OpenGL 3.3 core, Create fails with a reason; it never
// aborts (libepoxy would, were libEGL or OpenGL's own library missing, so their presence is
// checked first).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace gpu::opengl {

struct RendererInfo {
    std::string vendor;     // GL_VENDOR
    std::string renderer;   // GL_RENDERER, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)"
    std::string version;    // GL_VERSION
    bool hardware = false;  // false for Mesa's CPU renderers (display::IsSoftwareRenderer)
};

// Whether the library libepoxy takes OpenGL's entry points from can be loaded (libOpenGL.so.0,
// else libGL.so.1): without it the first OpenGL call would abort the process. False with the
// reason otherwise.
bool OpenGlLibraryPresent(std::string& reason);

// One device EGL lists, as the choice of GPU reads it.
struct EglDevice {
    bool drm = false;            // EGL_EXT_device_drm: a device of the machine's own
    bool drawsOnTheCpu = false;  // EGL_MESA_device_software
};

// The devices EGL lists, asked without making a context (which would start a CPU renderer's
// threads where there is none). False with the reason where EGL cannot list them.
bool ListEglDevices(std::vector<EglDevice>& devices, std::string& reason);

// Whether `devices` holds a GPU (a DRM device that is not Mesa's software one). False with
// the reason otherwise.
bool HasHardwareDevice(const std::vector<EglDevice>& devices, std::string& reason);

// What the context current on the calling thread draws with.
RendererInfo CurrentRendererInfo();

// The backend's own context, without a window (the other one it can draw with is a display's,
// on its windows: display/opengl_windows.h).
class HeadlessGlContext final {
  public:
    // Makes a context and makes it current on the calling thread; null with a one-line
    // reason in `error` where that cannot be done.
    static std::unique_ptr<HeadlessGlContext> Create(std::string& error);
    ~HeadlessGlContext();
    HeadlessGlContext(const HeadlessGlContext&) = delete;
    HeadlessGlContext& operator=(const HeadlessGlContext&) = delete;

    // Makes the context current on the calling thread (it is current where it was made).
    bool MakeCurrent();
    bool IsCurrent() const;
    const RendererInfo& info() const { return info_; }

  private:
    HeadlessGlContext() = default;

    void* display_ = nullptr;  // EGLDisplay
    void* context_ = nullptr;  // EGLContext
    RendererInfo info_;
};

}  // namespace gpu::opengl
