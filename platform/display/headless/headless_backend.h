// The display of the simulated machine: monitors that exist only in memory. Each head keeps
// the last picture presented on it exactly as it was handed over (at the presenting device's
// size, not scaled to the monitor), so tests can compare it pixel for pixel, and counts its
// presents; frames can also be written as PNG files. The vertical retrace is simulated from
// each monitor's refresh rate. All methods may be called from any thread.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/display_backend.h"
#include "platform/display/presentation/retrace_clock.h"

namespace display {

class HeadlessBackend final : public Backend {
  public:
    // `captureDirectory` empty: no capture; otherwise it must exist.
    HeadlessBackend(std::vector<Monitor> monitors, std::string captureDirectory, bool vsync);

    const char* Name() const override { return "headless"; }
    const std::vector<Monitor>& Monitors() const override;

    NativeWindowId CreateWindow(const std::string& title, int x, int y, int width,
                                int height) override;
    void ShowWindow(NativeWindowId window, bool visible) override;
    void DestroyWindow(NativeWindowId window) override;
    void MakeFullScreen(NativeWindowId window, int monitorIndex) override;
    void SetCursorVisible(bool visible) override;

    void Present(int monitorIndex, const ImageView& image) override;
    // Without capture, the picture is read only when PresentedImage asks for it.
    void PresentDeferred(int monitorIndex, DeferredFrame& frame) override;
    void ForgetDeferred(DeferredFrame& frame) override;
    void WaitForRetrace(int monitorIndex) override;
    bool PollInput(InputEvent& event) override;

    // Replaces the monitors and forgets every presented frame and native window.
    void Reset(std::vector<Monitor> monitors);
    Image PresentedImage(int head) const;
    int PresentCount(int head) const override;
    // True once a frame could not be captured; no frame is captured after that.
    bool CaptureFailed() const;
    bool CursorVisible() const;

  private:
    struct Head {
        Image last;
        int presents = 0;
        DeferredFrame* unread = nullptr;  // presented after `last`, not read yet
    };
    // Copies a picture into a head's kept frame.
    static void Keep(Head& head, const ImageView& view);
    struct NativeWindow {
        int x, y, width, height;
        bool visible = false;
        int fullScreenMonitor = -1;
    };

    void Capture(int head, int frame, const Image& image);

    RetraceClock retraces_;
    mutable std::mutex mutex_;
    std::vector<Monitor> monitors_;
    mutable std::vector<Head> heads_;  // PresentedImage reads what is unread
    std::map<NativeWindowId, NativeWindow> windows_;
    NativeWindowId nextWindow_ = 1;
    bool cursorVisible_ = true;
    std::string captureDirectory_;
    bool captureFailed_ = false;
    bool vsync_;
};

}  // namespace display
