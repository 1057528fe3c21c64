// The window xscreensaver hands a display program (host_window.h): the root window, the screen
// xscreensaver gives, or its settings dialog's preview. One monitor the size of that window (at
// least 640x480), into which the pictures are drawn through the toolkit; no key or pointer
// input, because xscreensaver owns the input and ends the saver with SIGTERM. The saver is told
// to end when the window's owner destroys it or the server goes.
//
// Pictures reach the window as toolkit/toolkit_pictures.h says, never through the toolkit's
// accelerated renderer (the window's visual may not suit it); a GPU that draws with OpenGL
// draws into the window itself where the toolkit could take it for OpenGL.
//
// Every method is serialised here; the windows should be used from the thread that opened the
// backend.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/toolkit/toolkit_backend.h"
#include "platform/display/toolkit/toolkit_pictures.h"
#include "platform/display/toolkit/toolkit_session.h"
#include "platform/display/xscreensaver/host_window.h"

namespace display {

struct HostWindowOptions : ToolkitOptions {
    HostWindow host;  // Kind::Root or Kind::Id
};

class HostWindowBackend final : public ToolkitBackend, private ToolkitPictures::Windows {
  public:
    // Connects to the server DISPLAY names and takes the window. Null with a reason when there
    // is no server, no such window, or a desktop backend is already open in this process.
    static std::unique_ptr<HostWindowBackend> Open(const HostWindowOptions& options,
                                                   std::string& error);
    ~HostWindowBackend() override;

    const char* Name() const override { return "xscreensaver"; }
    const std::vector<Monitor>& Monitors() const override;

    // The first window the saver makes is the host's X window; the saver asks for one window
    // per monitor, and there is one monitor here, so the others exist only as names (ids above
    // every X id).
    NativeWindowId CreateWindow(const std::string& title, int x, int y, int width,
                                int height) override;
    // The host window is its owner's to show, place and size.
    void ShowWindow(NativeWindowId, bool) override {}
    void MakeFullScreen(NativeWindowId, int) override {}
    void DestroyWindow(NativeWindowId window) override;
    void SetCursorVisible(bool visible) override;

    // Only the saver's end: the server gone, the window destroyed or closed.
    bool PollInput(InputEvent& event) override;

    void ShutDown() override;
    void FinishPresenting() override;
    bool ConnectionLost() const override;

  private:
    explicit HostWindowBackend(const HostWindowOptions& options);
    bool Start(const HostWindow& host, std::string& error);
    // ToolkitPictures::Windows
    ToolkitSurface* SurfaceOnMonitor(int monitorIndex, int& width, int& height) override;
    SDL_Window* OpenGlHome(bool& ours, std::string& error) override;
    // Lets go of the toolkit's record of the window; the window stays its owner's.
    void Release();

    mutable std::mutex mutex_;
    ToolkitSession session_;
    std::vector<Monitor> monitors_;
    ToolkitPictures pictures_;
    uint64_t hostWindow_ = 0;  // the X window, also once the saver destroyed it
    ToolkitSurface host_;
    bool hostHeld_ = false;   // host_ is the window, until the saver destroys it
    bool hostTaken_ = false;  // handed to the saver as its first window
    bool shown_ = false;      // asked to be shown, as the saver's windows are once
    int hostWidth_ = 0;
    int hostHeight_ = 0;
    NativeWindowId nextStandIn_ = NativeWindowId(1) << 32;
};

}  // namespace display
