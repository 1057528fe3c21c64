// The picture's way from a back buffer to a window of the toolkit's: through the toolkit's
// renderer, our own scaling (presentation/software_presenter.h), or a GPU's OpenGL drawing
// into the window itself; paced to the monitor's retrace, and tallied. Shared by the desktop
// and the xscreensaver window, each of which owns its windows and tells this piece which one
// covers a monitor.
//
// A GPU that draws with OpenGL gets its context from here (OpenGl()): made on a window the
// backend names (a hidden one of its own, or the host window), it draws into each monitor's
// window itself and the frame is shown by a buffer swap, so that the picture never comes back
// to memory. Where the swap waits for the retrace (the first monitor's, as with the toolkit's
// renderer; the heads share one retrace), WaitForRetrace does not wait as well.
//
// The methods that say so take the backend's lock themselves; the others expect it held.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/display_backend.h"
#include "platform/display/presentation/present_tally.h"
#include "platform/display/presentation/retrace_clock.h"
#include "platform/display/presentation/software_presenter.h"
#include "platform/display/presentation/swap_pacing.h"
#include "platform/display/toolkit/toolkit_backend.h"
#include "platform/display/toolkit/toolkit_session.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace display {

// How a window's pictures reach the screen, decided at its first picture.
enum class PresentationState {
    Undecided,
    Toolkit,        // the toolkit's renderer
    SharedMemory,   // our own scaling, into memory shared with the server
    ImageRequests,  // our own scaling, sent as plain image requests
    OpenGl,         // drawn by the caller's OpenGL, shown by a buffer swap
    Failed,         // nothing can be shown (said once on standard error)
};

// A window pictures are shown in, and what shows them there.
struct ToolkitSurface {
    SDL_Window* sdl = nullptr;
    uint64_t xWindow = 0;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    std::unique_ptr<SoftwarePresenter> presenter;  // instead of the renderer
    PresentationState presentation = PresentationState::Undecided;
    std::string rendererName;  // the toolkit renderer's, once there is one
    bool vsynced = false;      // presentation waits for the retrace itself
    // OpenGL frames: the swap interval last asked for (-1: none yet), whether the driver
    // took it, and whether its swaps are seen to keep to it.
    int swapInterval = -1;
    bool swapIntervalTaken = false;
    SwapPacingCheck swapPacing;
    bool glRefused = false;  // OpenGL could not be made to draw into it
};

class ToolkitPictures {
  public:
    // The backend's side, asked with its lock held.
    class Windows {
      public:
        // The window covering the monitor, and the size our own scaling and OpenGL draw it
        // at; null when there is none.
        virtual ToolkitSurface* SurfaceOnMonitor(int monitorIndex, int& width, int& height) = 0;
        // The window an OpenGL context is made on and is current on between frames; `ours`
        // when it is to be destroyed with the context. Null with a reason when there is none.
        virtual SDL_Window* OpenGlHome(bool& ours, std::string& error) = 0;

      protected:
        ~Windows() = default;
    };

    // `foreignWindows`: the windows are someone else's, whose visual may not suit OpenGL.
    ToolkitPictures(Windows& windows, ToolkitSession& session, std::mutex& mutex,
                    const std::vector<Monitor>& monitors, const ToolkitOptions& options,
                    bool foreignWindows);

    // With the lock taken here.
    void Present(int monitorIndex, const ImageView& image);
    void WaitForRetrace(int monitorIndex);
    std::unique_ptr<OpenGlWindows> OpenGl(std::string& error);  // one context at a time
    int PresentCount(int monitorIndex) const;
    double PresentRate(int monitorIndex) const;
    std::string PresentationName(int monitorIndex) const;

    // With the lock held by the caller.
    // Starts the tally and the retraces afresh, for the monitors as they are now.
    void Reset();
    // Waits until the pictures handed to the surface's presenter are on the screen.
    static void Flush(ToolkitSurface& surface);
    // Lets go of what shows the surface's pictures (the window itself stays).
    void Release(ToolkitSurface& surface);
    // Ends the OpenGL context, if any; the object handed out then fails every call.
    void CloseGl();

  private:
    class GlWindows;
    friend class GlWindows;

    bool PreparePresenter(ToolkitSurface& surface, int monitorIndex, int width, int height);
    bool PrepareRenderer(ToolkitSurface& surface, int monitorIndex, int width, int height);
    void ForgetRenderer(ToolkitSurface& surface);
    // The OpenGL context's side (toolkit_opengl.cpp).
    bool GlMakeCurrent();
    bool GlBeginFrame(int monitorIndex, int& width, int& height);
    void GlEndFrame(int monitorIndex, bool paced);
    void LeaveGlWindow(ToolkitSurface& surface);

    Windows& windows_;
    ToolkitSession& session_;
    std::mutex& mutex_;
    const std::vector<Monitor>& monitors_;
    const ToolkitOptions options_;
    const bool foreignWindows_;
    PresentTally presents_;
    RetraceClock retraces_;  // where the renderer cannot wait for the display itself
    // The OpenGL context handed out (SDL_GLContext), the window it was made on and the window
    // it is current on.
    void* glContext_ = nullptr;
    SDL_Window* glHome_ = nullptr;
    bool glHomeOurs_ = false;
    SDL_Window* glWindow_ = nullptr;
    GlWindows* glWindows_ = nullptr;  // the object handed out, told when the display closes
    std::string glRenderer_;
};

}  // namespace display
