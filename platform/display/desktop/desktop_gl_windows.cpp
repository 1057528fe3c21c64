// The desktop display's OpenGL context, for a GPU that draws into the monitors' windows
// itself: made by SDL2 (GLX or EGL, whichever SDL uses on the server), current on a hidden
// window of its own between frames and on a monitor's window while a frame is shown there.
#include <SDL.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>

#include "platform/display/desktop_backend.h"
#include "platform/sim.h"

namespace display {

// What the caller holds: forwards to the backend, and is cut off from it when the display
// closes first.
class DesktopBackend::GlWindows final : public OpenGlWindows {
  public:
    GlWindows(DesktopBackend* backend, void* context) : backend_(backend), context_(context) {}
    ~GlWindows() override {
        if (!backend_) return;
        std::lock_guard lock(backend_->mutex_);
        backend_->CloseGl();
    }

    bool MakeCurrent() override { return backend_ && backend_->GlMakeCurrent(); }
    bool IsCurrent() const override {
        return context_ && backend_ && SDL_GL_GetCurrentContext() == context_;
    }
    bool BeginFrame(int monitorIndex, int& width, int& height) override {
        return backend_ && backend_->GlBeginFrame(monitorIndex, width, height);
    }
    void EndFrame(int monitorIndex, bool paced) override {
        if (backend_) backend_->GlEndFrame(monitorIndex, paced);
    }

    // The display closed: its context is gone.
    void Detach() {
        backend_ = nullptr;
        context_ = nullptr;
    }

  private:
    DesktopBackend* backend_;
    void* context_;
};

// Keeps the OpenGL drivers SDL loaded (Mesa's "*_dri.so") in memory for the process's life.
// SDL unloads them with the last OpenGL window, but a driver keeps memory for the whole
// process, which its unloading leaves unreachable: the leak checker of the sanitizer builds
// reports it, and the next window would only load the driver again.
void DesktopBackend::PinOpenGlDrivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* module, size_t, void*) {
            if (module->dlpi_name && std::strstr(module->dlpi_name, "_dri.so"))
                dlopen(module->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

std::unique_ptr<OpenGlWindows> DesktopBackend::OpenGl(std::string& error) {
    std::lock_guard lock(mutex_);
    if (!started_ || ServerGone()) {
        error = "the desktop display is closed";
        return nullptr;
    }
    if (glContext_) {
        error = "another device already draws into the desktop's windows with OpenGL";
        return nullptr;
    }
    SDL_Window* home = nullptr;
    if (HostMode()) {
        // Someone else's window: OpenGL may draw into it only where its visual allows.
        home = windows_[hostWindow_].sdl;
        if (!home || !(SDL_GetWindowFlags(home) & SDL_WINDOW_OPENGL)) {
            error = "the host window was not taken for OpenGL";
            return nullptr;
        }
    } else {
        home = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
        if (!home) {
            error = std::string("cannot make a window for OpenGL: ") + SDL_GetError();
            return nullptr;
        }
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(home);
    // The toolkit's own renderer, where a window still takes one, asks for what it needs.
    SDL_GL_ResetAttributes();
    if (!context) {
        error = std::string("cannot make an OpenGL 3.3 core context: ") + SDL_GetError();
        if (!HostMode()) SDL_DestroyWindow(home);
        return nullptr;
    }
    PinOpenGlDrivers();
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* renderer = getString ? getString(kGlRenderer) : nullptr;
    glRenderer_ = renderer ? reinterpret_cast<const char*>(renderer) : "?";
    glContext_ = context;
    glHome_ = home;
    glWindow_ = home;
    auto windows = std::make_unique<GlWindows>(this, context);
    glWindows_ = windows.get();
    return windows;
}

void DesktopBackend::CloseGl() {
    if (!glContext_) return;
    if (glWindows_) glWindows_->Detach();
    glWindows_ = nullptr;
    if (!lost_) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext_));
        if (!HostMode()) SDL_DestroyWindow(glHome_);
    }
    glContext_ = nullptr;
    glHome_ = glWindow_ = nullptr;
}

bool DesktopBackend::GlMakeCurrent() {
    std::lock_guard lock(mutex_);
    if (!started_ || lost_ || !glContext_) return false;
    if (SDL_GL_MakeCurrent(glWindow_, glContext_) == 0) return true;
    glWindow_ = glHome_;
    return SDL_GL_MakeCurrent(glHome_, glContext_) == 0;
}

// A window going away, or showing pictures another way, no longer holds the context.
void DesktopBackend::LeaveGlWindow(Window& window) {
    if (!glContext_ || !window.sdl || glWindow_ != window.sdl || window.sdl == glHome_) return;
    glWindow_ = glHome_;
    SDL_GL_MakeCurrent(glHome_, glContext_);
}

bool DesktopBackend::GlBeginFrame(int monitorIndex, int& width, int& height) {
    std::lock_guard lock(mutex_);
    if (!started_ || ServerGone() || !glContext_) return false;
    Window* window = WindowOnMonitor(monitorIndex);
    if (!window || !window->sdl || window->glRefused ||
        !(SDL_GetWindowFlags(window->sdl) & SDL_WINDOW_OPENGL))
        return false;
    if (SDL_GL_MakeCurrent(window->sdl, glContext_) != 0) {
        std::fprintf(stderr, "winsim: OpenGL cannot draw into the window of monitor %d: %s\n",
                     monitorIndex + 1, SDL_GetError());
        window->glRefused = true;
        glWindow_ = glHome_;
        SDL_GL_MakeCurrent(glHome_, glContext_);
        return false;
    }
    glWindow_ = window->sdl;
    if (window->presentation != PresentationState::OpenGl) {
        // Pictures shown another way before stop here: nothing of theirs may land later.
        window->presenter.reset();
        ForgetRenderer(*window);
        window->presentation = PresentationState::OpenGl;
        if (sim::EnvironmentGpuReport())
            std::fprintf(stderr, "winsim: monitor %d shows OpenGL's frames by a buffer swap\n",
                         monitorIndex + 1);
    }
    if (HostMode()) {
        width = hostWidth_;
        height = hostHeight_;
    } else {
        const Monitor& monitor = monitors_[static_cast<size_t>(monitorIndex)];
        width = monitor.width;
        height = monitor.height;
    }
    return true;
}

void DesktopBackend::GlEndFrame(int monitorIndex, bool paced) {
    std::lock_guard lock(mutex_);
    if (!started_ || lost_ || !glContext_) return;
    Window* window = WindowOnMonitor(monitorIndex);
    if (!window || window->presentation != PresentationState::OpenGl || glWindow_ != window->sdl)
        return;
    // The first monitor's swap waits for the retrace, the others' not: the heads of a device
    // share one retrace, and windows each waiting for their own in turn would divide the rate.
    const int interval = paced && options_.vsync && monitorIndex == 0 ? 1 : 0;
    if (interval != window->swapInterval) {
        window->swapIntervalTaken =
            SDL_GL_SetSwapInterval(interval) == 0 && SDL_GL_GetSwapInterval() == interval;
        window->swapInterval = interval;
    }
    SDL_GL_SwapWindow(window->sdl);
    const bool swapWaits = interval == 1 && window->swapIntervalTaken;
    if (swapWaits)
        window->swapPacing.FrameShown(std::chrono::steady_clock::now(),
                                      monitors_[static_cast<size_t>(monitorIndex)].refreshHz);
    window->vsynced = swapWaits && window->swapPacing.Trusted();
    presents_.Shown(monitorIndex);
}

}  // namespace display
