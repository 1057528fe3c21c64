// The real desktop (an X11 server, through SDL2): one monitor per display the server reports,
// real windows made full screen on request, the back buffer shown scaled to fill its monitor,
// and the real keyboard and pointer reported as Windows reports them.
//
// While a window covers a monitor the keyboard is held (keyboard_grab.h), so that no key
// reaches a window behind it; a window first appears already covering its monitor, black until
// its first picture. Pictures are paced to the monitor's refresh rate (60 Hz where the server
// reports none). The picture is scaled by the graphics processor where there is one, else by
// our own code (see DesktopOptions::Presentation).
//
// Inside xscreensaver (see host_window.h) the backend instead reports one monitor the size of
// the window it was given (at least 640x480) and draws into that window; it then reports no key or
// pointer input, because xscreensaver owns the input and ends the saver with SIGTERM.
//
// A GPU that draws with OpenGL gets its context from here (OpenGl()): made by the toolkit on a
// hidden window of its own (in host mode, on the host window), it draws into each monitor's
// window itself and the frame is shown by a buffer swap, so that the picture never comes back
// to memory. Where the swap waits for the retrace (the first monitor's, as with the toolkit's
// renderer; the heads share one retrace), WaitForRetrace does not wait as well.
//
// Losing the server: PollInput notices a closed connection before the toolkit touches it and
// reports Quit once; from then on every method returns at once without a call to the server
// and the tear-down skips the toolkit's own clean-up. If the loss is first met inside a
// toolkit call instead, Xlib's handler ends the process with status 0 (see desktop_x11.h).
//
// The toolkit is not thread-safe: every method is serialised here, and the windows should be
// used from the thread that opened the backend.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/display_backend.h"
#include "platform/display/focus_return.h"
#include "platform/display/host_window.h"
#include "platform/display/keyboard_grab.h"
#include "platform/display/monitor_watch.h"
#include "platform/display/present_tally.h"
#include "platform/display/retrace_clock.h"
#include "platform/display/software_presenter.h"
#include "platform/display/swap_pacing.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace display {

struct DesktopOptions {
    // How pictures reach the screen: through the toolkit's renderer, which scales on the
    // graphics processor, or scaled by our own code on the processor and copied to the server
    // (software_presenter.h). Automatic takes the toolkit where it runs on a real graphics
    // processor and the processor elsewhere (no driver, a software OpenGL, a host window).
    enum class Presentation { Automatic, Toolkit, Processor };

    bool vsync = true;  // false: presentation never waits for a retrace (WINSIM_VSYNC=0)
    HostWindow host;    // Kind::None: the backend makes its own windows
    Presentation presentation = Presentation::Automatic;
};

class DesktopBackend final : public Backend {
  public:
    // Connects to the server DISPLAY names. Null with a reason when there is none, the host
    // window does not exist, or a desktop backend is already open in this process.
    static std::unique_ptr<DesktopBackend> Open(const DesktopOptions& options, std::string& error);
    ~DesktopBackend() override;

    const char* Name() const override { return "desktop"; }
    const std::vector<Monitor>& Monitors() const override;

    // The id of a created window is its X window id (in host mode: the host's X window for the
    // first window, an id above every X id with no native window for the others).
    NativeWindowId CreateWindow(const std::string& title, int x, int y, int width,
                                int height) override;
    void ShowWindow(NativeWindowId window, bool visible) override;
    void DestroyWindow(NativeWindowId window) override;
    void MakeFullScreen(NativeWindowId window, int monitorIndex) override;
    void SetCursorVisible(bool visible) override;

    void Present(int monitorIndex, const ImageView& image) override;
    void WaitForRetrace(int monitorIndex) override;
    // One context at a time: a second is refused while the first lives.
    std::unique_ptr<OpenGlWindows> OpenGl(std::string& error) override;
    bool PollInput(InputEvent& event) override;
    bool CursorPosition(int& x, int& y) override;

    // Destroys every window left, shows the pointer and closes the connection; later calls do
    // nothing. Also done by the destructor.
    void ShutDown();
    // Pictures shown on a monitor so far, and how many a second from its first to its last.
    int PresentCount(int monitorIndex) const;
    double PresentRate(int monitorIndex) const;
    // Waits until every picture handed to Present is on the screen.
    void FinishPresenting();
    // How a monitor's pictures are shown ("toolkit: opengl", "processor: MIT-SHM", ...), empty
    // before its first picture.
    std::string PresentationName(int monitorIndex) const;
    bool HostMode() const { return options_.host.kind != HostWindow::Kind::None; }
    bool ConnectionLost() const;

  private:
    // How a window's pictures reach the screen, decided at its first picture.
    enum class PresentationState {
        Undecided,
        Toolkit,        // the toolkit's renderer
        SharedMemory,   // our own scaling, into memory shared with the server
        ImageRequests,  // our own scaling, sent as plain image requests
        OpenGl,         // drawn by the caller's OpenGL, shown by a buffer swap
        Failed,         // nothing can be shown (said once on standard error)
    };

    struct Window {
        SDL_Window* sdl = nullptr;  // null for the stand-ins of host mode beyond the first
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
        bool visible = false;    // shown as far as the saver knows
        bool mapped = false;     // shown on the screen
        bool focusWhenShown = false;
        int monitor = -1;  // the monitor it covers, -1 while windowed
    };

    class GlWindows;
    friend class GlWindows;

    explicit DesktopBackend(const DesktopOptions& options);
    bool Start(std::string& error);
    bool ServerGone();
    void GiveFocusBack();
    void Destroy(Window& window);
    void GiveFocus(Window& window);
    void Map(Window& window);
    void MapWaitingWindows();
    Window* KeyboardHolder();
    void KeepKeyboard();
    void ForgetRenderer(Window& window);
    bool PrepareRenderer(Window& window, int width, int height);
    bool PreparePresenter(Window& window);
    // The OpenGL context's side (desktop_gl_windows.cpp).
    static void PinOpenGlDrivers();
    bool GlMakeCurrent();
    bool GlBeginFrame(int monitorIndex, int& width, int& height);
    void GlEndFrame(int monitorIndex, bool paced);
    void CloseGl();
    void LeaveGlWindow(Window& window);
    Window* WindowOnMonitor(int monitorIndex);
    // Moves the windows with monitors that changed size or place (desktop_monitor_changes.cpp).
    void FollowMonitors();
    bool Translate(const SDL_Event& sdlEvent, InputEvent& event);
    // Where the pointer is on the desktop, for an event SDL placed at (windowX, windowY) in one
    // of our windows. False when neither the server nor the window can tell.
    bool PointerOnDesktop(uint32_t windowId, int windowX, int windowY, int& x, int& y);

    mutable std::mutex mutex_;
    DesktopOptions options_;
    std::vector<Monitor> monitors_;
    PresentTally presents_;
    std::map<NativeWindowId, Window> windows_;
    NativeWindowId nextStandIn_ = NativeWindowId(1) << 32;
    uint64_t hostWindow_ = 0;  // the X window of host mode
    int hostWidth_ = 0;
    int hostHeight_ = 0;
    bool hostWindowTaken_ = false;
    void* xDisplay_ = nullptr;  // the toolkit's connection, known once a window exists
    int xSocket_ = -1;
    bool started_ = false;
    bool lost_ = false;
    bool quitReported_ = false;
    bool pointerKnown_ = false;
    // Held while a window of ours covers a monitor; taken as soon as another program that
    // holds the keyboard lets go.
    std::unique_ptr<KeyboardGrab> keyboard_;
    // The focus as it was before the first window, given back at the end.
    std::unique_ptr<FocusReturn> focus_;
    int pointerX_ = 0;
    int pointerY_ = 0;
    RetraceClock retraces_;  // where the renderer cannot wait for the display itself
    std::unique_ptr<MonitorWatch> monitorWatch_;  // null in host mode or without RandR
    // The OpenGL context handed out (SDL_GLContext), the window it was made on (hidden, ours;
    // the host window in host mode) and the window it is current on.
    void* glContext_ = nullptr;
    SDL_Window* glHome_ = nullptr;
    SDL_Window* glWindow_ = nullptr;
    GlWindows* glWindows_ = nullptr;  // the object handed out, told when the display closes
    std::string glRenderer_;
};

}  // namespace display
