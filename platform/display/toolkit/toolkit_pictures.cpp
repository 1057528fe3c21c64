// Showing pictures in the toolkit's windows: the way chosen at a window's first picture, the
// pace, the tally.
#include "platform/display/toolkit/toolkit_pictures.h"

#include <SDL.h>

#include <cstdio>

#include "platform/display/opengl_windows.h"
#include "platform/display/toolkit/toolkit_windows.h"
#include "platform/display/toolkit/window_natives.h"

namespace display {
namespace {

// True when `renderer` draws on a graphics processor, not with a software OpenGL that scales
// far slower than our own code.
bool OnGraphicsProcessor(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED))
        return false;
    const std::string name = info.name ? info.name : "";
    if (name != "opengl" && name != "opengles2") return name != "software";
    using GetString = const unsigned char* (*)(unsigned);
    constexpr unsigned kGlRenderer = 0x1F01;
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = getString ? getString(kGlRenderer) : nullptr;
    if (!text) return false;
    return !IsSoftwareRenderer(reinterpret_cast<const char*>(text));
}

}  // namespace

ToolkitPictures::ToolkitPictures(Windows& windows, ToolkitSession& session, std::mutex& mutex,
                                 const std::vector<Monitor>& monitors,
                                 const ToolkitOptions& options, bool foreignWindows)
    : windows_(windows),
      session_(session),
      mutex_(mutex),
      monitors_(monitors),
      options_(options),
      foreignWindows_(foreignWindows) {}

void ToolkitPictures::Reset() {
    presents_.Reset(monitors_.size());
    retraces_.Reset();
}

void ToolkitPictures::Flush(ToolkitSurface& surface) {
    if (surface.presenter) surface.presenter->Flush();
}

void ToolkitPictures::Release(ToolkitSurface& surface) {
    LeaveGlWindow(surface);
    surface.presenter.reset();
    if (surface.texture) SDL_DestroyTexture(surface.texture);
    if (surface.renderer) SDL_DestroyRenderer(surface.renderer);
    surface.texture = nullptr;
    surface.renderer = nullptr;
}

bool ToolkitPictures::PreparePresenter(ToolkitSurface& surface, int monitorIndex, int width,
                                       int height) {
    using Choice = ToolkitOptions::Presentation;
    if (surface.presenter) return true;
    if (surface.presentation != PresentationState::Undecided) return false;
    if (surface.renderer || options_.presentation == Choice::Toolkit) {
        surface.presentation = PresentationState::Toolkit;
        return false;
    }
    // A graphics processor scales for free: the toolkit's renderer is kept where it has one.
    if (options_.presentation == Choice::Automatic && !foreignWindows_ &&
        ChooseToolkitRenderer(surface.sdl, false).openGl) {
        if (PrepareRenderer(surface, monitorIndex, 1, 1) && OnGraphicsProcessor(surface.renderer)) {
            surface.presentation = PresentationState::Toolkit;
            return false;
        }
        ForgetRenderer(surface);
    }
    std::string error;
    surface.presenter = SoftwarePresenter::Open(surface.xWindow, width, height, error);
    if (!surface.presenter) {
        std::fprintf(stderr, "winsim: the pictures go through the toolkit's renderer: %s\n",
                     error.c_str());
        surface.presentation = PresentationState::Toolkit;
        return false;
    }
    surface.presentation = surface.presenter->SharedMemory() ? PresentationState::SharedMemory
                                                             : PresentationState::ImageRequests;
    return true;
}

void ToolkitPictures::ForgetRenderer(ToolkitSurface& surface) {
    if (surface.texture) SDL_DestroyTexture(surface.texture);
    if (surface.renderer) SDL_DestroyRenderer(surface.renderer);
    surface.texture = nullptr;
    surface.renderer = nullptr;
    surface.textureWidth = surface.textureHeight = 0;
    // Without the renderer nothing waits for the retrace in Present any more.
    surface.vsynced = false;
    surface.rendererName.clear();
}

bool ToolkitPictures::PrepareRenderer(ToolkitSurface& surface, int monitorIndex, int width,
                                      int height) {
    if (!surface.renderer) {
        // Another program's window may not suit OpenGL; SDL's software renderer draws into
        // any window. Our own windows take the accelerated renderer where they were made for
        // it, and the first monitor's waits for the retrace: the heads of a device share one,
        // and windows each waiting for their own in turn would halve the frame rate on some
        // drivers.
        const ToolkitRenderer choice = ChooseToolkitRenderer(surface.sdl, foreignWindows_);
        const Uint32 kind = choice.driverIndex < 0 ? SDL_RENDERER_SOFTWARE : 0;
        const bool paced = options_.vsync && monitorIndex == 0 && choice.openGl;
        const Uint32 flags = kind | (paced ? SDL_RENDERER_PRESENTVSYNC : 0);
        surface.renderer = SDL_CreateRenderer(surface.sdl, choice.driverIndex, flags);
        if (!surface.renderer && flags != kind)
            surface.renderer = SDL_CreateRenderer(surface.sdl, choice.driverIndex, kind);
        if (!surface.renderer) {
            std::fprintf(stderr, "winsim: cannot draw into a desktop window: %s\n", SDL_GetError());
            return false;
        }
        PinOpenGlDrivers();
        SDL_RendererInfo info;
        const bool known = SDL_GetRendererInfo(surface.renderer, &info) == 0;
        surface.vsynced = known && (info.flags & SDL_RENDERER_PRESENTVSYNC);
        surface.rendererName = known && info.name ? info.name : "?";
    }
    if (surface.texture && surface.textureWidth == width && surface.textureHeight == height)
        return true;
    if (surface.texture) SDL_DestroyTexture(surface.texture);
    // X8R8G8B8: the top byte is ignored, as the back buffer's format says.
    surface.texture = SDL_CreateTexture(surface.renderer, SDL_PIXELFORMAT_RGB888,
                                        SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!surface.texture) {
        std::fprintf(stderr, "winsim: cannot make a %dx%d picture on the desktop: %s\n", width,
                     height, SDL_GetError());
        surface.textureWidth = surface.textureHeight = 0;
        return false;
    }
    SDL_SetTextureBlendMode(surface.texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(surface.texture, SDL_ScaleModeLinear);
    surface.textureWidth = width;
    surface.textureHeight = height;
    return true;
}

void ToolkitPictures::Present(int monitorIndex, const ImageView& view) {
    if (!view.pixels || view.width <= 0 || view.height <= 0 || view.pitch < view.width) return;
    std::lock_guard lock(mutex_);
    if (!session_.Started() || session_.ServerGone()) return;
    int width = 0, height = 0;
    ToolkitSurface* surface = windows_.SurfaceOnMonitor(monitorIndex, width, height);
    if (!surface || !surface->sdl) return;
    if (surface->presentation == PresentationState::OpenGl) {
        // A picture in memory after OpenGL's: shown the way memory pictures are.
        LeaveGlWindow(*surface);
        surface->presentation = PresentationState::Undecided;
        surface->vsynced = false;
    }
    if (PreparePresenter(*surface, monitorIndex, width, height)) {
        surface->presenter->Submit(view);
        presents_.Shown(monitorIndex);
        return;
    }
    if (surface->presentation == PresentationState::Failed) return;
    // A window that cannot be drawn into stays black: said once, not at every frame.
    if (!PrepareRenderer(*surface, monitorIndex, view.width, view.height)) {
        surface->presentation = PresentationState::Failed;
        return;
    }
    SDL_UpdateTexture(surface->texture, nullptr, view.pixels, view.pitch * 4);
    SDL_RenderCopy(surface->renderer, surface->texture, nullptr, nullptr);  // stretched to fill
    SDL_RenderPresent(surface->renderer);
    presents_.Shown(monitorIndex);
}

int ToolkitPictures::PresentCount(int monitorIndex) const {
    std::lock_guard lock(mutex_);
    return presents_.Count(monitorIndex);
}

double ToolkitPictures::PresentRate(int monitorIndex) const {
    std::lock_guard lock(mutex_);
    return presents_.Rate(monitorIndex);
}

std::string ToolkitPictures::PresentationName(int monitorIndex) const {
    std::lock_guard lock(mutex_);
    int width = 0, height = 0;
    const ToolkitSurface* surface = windows_.SurfaceOnMonitor(monitorIndex, width, height);
    if (!surface) return "";
    switch (surface->presentation) {
        case PresentationState::Undecided:
            return "";
        case PresentationState::Toolkit:
            return "toolkit: " + surface->rendererName;
        case PresentationState::SharedMemory:
            return "processor: MIT-SHM";
        case PresentationState::ImageRequests:
            return "processor: X image";
        case PresentationState::OpenGl:
            return "opengl: " + glRenderer_;
        case PresentationState::Failed:
            return "none";
    }
    return "";
}

void ToolkitPictures::WaitForRetrace(int monitorIndex) {
    int refreshHz;
    {
        std::lock_guard lock(mutex_);
        if (!options_.vsync || session_.Lost() || monitorIndex < 0 ||
            monitorIndex >= static_cast<int>(monitors_.size()))
            return;
        int width = 0, height = 0;
        // A renderer synchronised with the display has already waited in Present().
        ToolkitSurface* surface = windows_.SurfaceOnMonitor(monitorIndex, width, height);
        if (surface && surface->vsynced) return;
        // OpenGL frames of the other heads share the first monitor's retrace, which its swap
        // waits for.
        if (surface && surface->presentation == PresentationState::OpenGl)
            if (ToolkitSurface* first = windows_.SurfaceOnMonitor(0, width, height);
                first && first->presentation == PresentationState::OpenGl && first->vsynced)
                return;
        refreshHz = monitors_[static_cast<size_t>(monitorIndex)].refreshHz;
    }
    retraces_.WaitForRetrace(monitorIndex, refreshHz);
}

void ToolkitBackend::Present(int monitorIndex, const ImageView& image) {
    pictures_.Present(monitorIndex, image);
}

void ToolkitBackend::WaitForRetrace(int monitorIndex) {
    pictures_.WaitForRetrace(monitorIndex);
}

std::unique_ptr<OpenGlWindows> ToolkitBackend::OpenGl(std::string& error) {
    return pictures_.OpenGl(error);
}

int ToolkitBackend::PresentCount(int monitorIndex) const {
    return pictures_.PresentCount(monitorIndex);
}

double ToolkitBackend::PresentRate(int monitorIndex) const {
    return pictures_.PresentRate(monitorIndex);
}

std::string ToolkitBackend::PresentationName(int monitorIndex) const {
    return pictures_.PresentationName(monitorIndex);
}

}  // namespace display
