// The toolkit's OpenGL context, for a GPU that draws into the monitors' windows itself: made by
// SDL2 (GLX or EGL, whichever SDL uses on the server), current on its home window between frames
// and on a monitor's window while a frame is shown there.
#include <SDL.h>

#include <cstdio>

#include "platform/display/toolkit/toolkit_pictures.h"
#include "platform/display/toolkit/window_natives.h"
#include "platform/settings/settings.h"

namespace display {

// What the caller holds: forwards to the pictures, and is cut off from them when the display
// closes first.
class ToolkitPictures::GlWindows final : public OpenGlWindows {
  public:
    GlWindows(ToolkitPictures* pictures, void* context) : pictures_(pictures), context_(context) {}
    ~GlWindows() override {
        if (!pictures_) return;
        std::lock_guard lock(pictures_->mutex_);
        pictures_->CloseGl();
    }

    bool MakeCurrent() override { return pictures_ && pictures_->GlMakeCurrent(); }
    bool IsCurrent() const override {
        return context_ && pictures_ && SDL_GL_GetCurrentContext() == context_;
    }
    bool BeginFrame(int monitorIndex, int& width, int& height) override {
        return pictures_ && pictures_->GlBeginFrame(monitorIndex, width, height);
    }
    void EndFrame(int monitorIndex, bool paced) override {
        if (pictures_) pictures_->GlEndFrame(monitorIndex, paced);
    }

    // The display closed: its context is gone.
    void Detach() {
        pictures_ = nullptr;
        context_ = nullptr;
    }

  private:
    ToolkitPictures* pictures_;
    void* context_;
};

std::unique_ptr<OpenGlWindows> ToolkitPictures::OpenGl(std::string& error) {
    std::lock_guard lock(mutex_);
    if (!session_.Started() || session_.ServerGone()) {
        error = "the desktop display is closed";
        return nullptr;
    }
    if (glContext_) {
        error = "another device already draws into the desktop's windows with OpenGL";
        return nullptr;
    }
    bool ours = false;
    SDL_Window* home = windows_.OpenGlHome(ours, error);
    if (!home) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GLContext context = SDL_GL_CreateContext(home);
    // The toolkit's own renderer, where a window still takes one, asks for what it needs.
    SDL_GL_ResetAttributes();
    if (!context) {
        error = std::string("cannot make an OpenGL 3.3 core context: ") + SDL_GetError();
        if (ours) SDL_DestroyWindow(home);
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
    glHomeOurs_ = ours;
    glWindow_ = home;
    auto windows = std::make_unique<GlWindows>(this, context);
    glWindows_ = windows.get();
    return windows;
}

void ToolkitPictures::CloseGl() {
    if (!glContext_) return;
    if (glWindows_) glWindows_->Detach();
    glWindows_ = nullptr;
    if (!session_.Lost()) {
        SDL_GL_MakeCurrent(nullptr, nullptr);
        SDL_GL_DeleteContext(static_cast<SDL_GLContext>(glContext_));
        if (glHomeOurs_) SDL_DestroyWindow(glHome_);
    }
    glContext_ = nullptr;
    glHome_ = glWindow_ = nullptr;
}

bool ToolkitPictures::GlMakeCurrent() {
    std::lock_guard lock(mutex_);
    if (!session_.Started() || session_.Lost() || !glContext_) return false;
    if (SDL_GL_MakeCurrent(glWindow_, glContext_) == 0) return true;
    glWindow_ = glHome_;
    return SDL_GL_MakeCurrent(glHome_, glContext_) == 0;
}

// A window going away, or showing pictures another way, no longer holds the context.
void ToolkitPictures::LeaveGlWindow(ToolkitSurface& surface) {
    if (!glContext_ || !surface.sdl || glWindow_ != surface.sdl || surface.sdl == glHome_) return;
    glWindow_ = glHome_;
    SDL_GL_MakeCurrent(glHome_, glContext_);
}

bool ToolkitPictures::GlBeginFrame(int monitorIndex, int& width, int& height) {
    std::lock_guard lock(mutex_);
    if (!session_.Started() || session_.ServerGone() || !glContext_) return false;
    int surfaceWidth = 0, surfaceHeight = 0;
    ToolkitSurface* surface = windows_.SurfaceOnMonitor(monitorIndex, surfaceWidth, surfaceHeight);
    if (!surface || !surface->sdl || surface->glRefused ||
        !(SDL_GetWindowFlags(surface->sdl) & SDL_WINDOW_OPENGL))
        return false;
    if (SDL_GL_MakeCurrent(surface->sdl, glContext_) != 0) {
        std::fprintf(stderr, "winsim: OpenGL cannot draw into the window of monitor %d: %s\n",
                     monitorIndex + 1, SDL_GetError());
        surface->glRefused = true;
        glWindow_ = glHome_;
        SDL_GL_MakeCurrent(glHome_, glContext_);
        return false;
    }
    glWindow_ = surface->sdl;
    if (surface->presentation != PresentationState::OpenGl) {
        // Pictures shown another way before stop here: nothing of theirs may land later.
        surface->presenter.reset();
        ForgetRenderer(*surface);
        surface->presentation = PresentationState::OpenGl;
        if (settings::Current().gpuReport)
            std::fprintf(stderr, "winsim: monitor %d shows OpenGL's frames by a buffer swap\n",
                         monitorIndex + 1);
    }
    width = surfaceWidth;
    height = surfaceHeight;
    return true;
}

void ToolkitPictures::GlEndFrame(int monitorIndex, bool paced) {
    std::lock_guard lock(mutex_);
    if (!session_.Started() || session_.Lost() || !glContext_) return;
    int width = 0, height = 0;
    ToolkitSurface* surface = windows_.SurfaceOnMonitor(monitorIndex, width, height);
    if (!surface || surface->presentation != PresentationState::OpenGl || glWindow_ != surface->sdl)
        return;
    // The first monitor's swap waits for the retrace, the others' not: the heads of a device
    // share one retrace, and windows each waiting for their own in turn would divide the rate.
    const int interval = paced && options_.vsync && monitorIndex == 0 ? 1 : 0;
    if (interval != surface->swapInterval) {
        surface->swapIntervalTaken =
            SDL_GL_SetSwapInterval(interval) == 0 && SDL_GL_GetSwapInterval() == interval;
        surface->swapInterval = interval;
    }
    SDL_GL_SwapWindow(surface->sdl);
    const bool swapWaits = interval == 1 && surface->swapIntervalTaken;
    if (swapWaits)
        surface->swapPacing.FrameShown(std::chrono::steady_clock::now(),
                                       monitors_[static_cast<size_t>(monitorIndex)].refreshHz);
    surface->vsynced = swapWaits && surface->swapPacing.Trusted();
    presents_.Shown(monitorIndex);
}

}  // namespace display
