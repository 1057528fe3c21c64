// The real desktop (an X11 server, through SDL2): one monitor per display the server reports,
// real windows made full screen on request, the back buffer shown scaled to fill its monitor,
// and the real keyboard and pointer reported as Windows reports them.
//
// While a window covers a monitor the keyboard is held (x11/keyboard_grab.h), so that no key
// reaches a window behind it; a window first appears already covering its monitor, black until
// its first picture. Pictures are paced to the monitor's refresh rate (60 Hz where the server
// reports none) and reach the screen as toolkit/toolkit_pictures.h says.
//
// The jobs, one a file: starting and ending (desktop_backend.cpp), the windows and full screen
// (desktop_windows.cpp), following monitors that change (desktop_monitor_changes.cpp), holding
// the keyboard and giving the focus back (desktop_keyboard_hold.cpp), the input
// (desktop_input.cpp, with the keys' translation in desktop_keys.h).
//
// Losing the server: PollInput notices a closed connection before the toolkit touches it and
// reports Quit once; from then on every method returns at once without a call to the server
// and the tear-down skips the toolkit's own clean-up (toolkit/toolkit_session.h).
//
// The toolkit is not thread-safe: every method is serialised here, and the windows should be
// used from the thread that opened the backend.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/toolkit/toolkit_backend.h"
#include "platform/display/toolkit/toolkit_pictures.h"
#include "platform/display/toolkit/toolkit_session.h"
#include "platform/display/x11/focus_return.h"
#include "platform/display/x11/keyboard_grab.h"
#include "platform/display/x11/monitor_watch.h"

union SDL_Event;

namespace display {

using DesktopOptions = ToolkitOptions;

class DesktopBackend final : public ToolkitBackend, private ToolkitPictures::Windows {
  public:
    // Connects to the server DISPLAY names. Null with a reason when there is none, or a
    // desktop backend is already open in this process.
    static std::unique_ptr<DesktopBackend> Open(const DesktopOptions& options, std::string& error);
    ~DesktopBackend() override;

    const char* Name() const override { return "desktop"; }
    const std::vector<Monitor>& Monitors() const override;

    // The id of a created window is its X window id.
    NativeWindowId CreateWindow(const std::string& title, int x, int y, int width,
                                int height) override;
    void ShowWindow(NativeWindowId window, bool visible) override;
    void DestroyWindow(NativeWindowId window) override;
    void MakeFullScreen(NativeWindowId window, int monitorIndex) override;
    void SetCursorVisible(bool visible) override;

    bool PollInput(InputEvent& event) override;
    bool CursorPosition(int& x, int& y) override;

    void ShutDown() override;
    void FinishPresenting() override;
    bool ConnectionLost() const override;

  private:
    struct Window : ToolkitSurface {
        bool visible = false;  // shown as far as the saver knows
        bool mapped = false;   // shown on the screen
        bool focusWhenShown = false;
        int monitor = -1;  // the monitor it covers, -1 while windowed
    };

    explicit DesktopBackend(const DesktopOptions& options);
    bool Start(std::string& error);
    // ToolkitPictures::Windows
    ToolkitSurface* SurfaceOnMonitor(int monitorIndex, int& width, int& height) override;
    SDL_Window* OpenGlHome(bool& ours, std::string& error) override;

    // The windows (desktop_windows.cpp).
    void Destroy(Window& window);
    void Map(Window& window);
    void MapWaitingWindows();
    Window* WindowOnMonitor(int monitorIndex);
    // Moves the windows with monitors that changed size or place (desktop_monitor_changes.cpp).
    void FollowMonitors();
    // The keyboard and the focus (desktop_keyboard_hold.cpp).
    void GiveFocus(Window& window);
    void GiveFocusBack();
    Window* KeyboardHolder();
    void KeepKeyboard();
    // The input (desktop_input.cpp).
    bool Translate(const SDL_Event& sdlEvent, InputEvent& event);
    // Where the pointer is on the desktop, for an event SDL placed at (windowX, windowY) in one
    // of our windows. False when neither the server nor the window can tell.
    bool PointerOnDesktop(uint32_t windowId, int windowX, int windowY, int& x, int& y);

    mutable std::mutex mutex_;
    ToolkitSession session_;
    std::vector<Monitor> monitors_;
    ToolkitPictures pictures_;
    std::map<NativeWindowId, Window> windows_;
    bool pointerKnown_ = false;
    int pointerX_ = 0;
    int pointerY_ = 0;
    // Held while a window of ours covers a monitor; taken as soon as another program that
    // holds the keyboard lets go.
    std::unique_ptr<KeyboardGrab> keyboard_;
    // The focus as it was before the first window, given back at the end.
    std::unique_ptr<FocusReturn> focus_;
    std::unique_ptr<MonitorWatch> monitorWatch_;  // null without RandR
};

}  // namespace display
