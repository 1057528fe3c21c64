// The display behind the stand-in platform: monitors, native windows, presentation and user
// input. One backend is active per process, chosen from the environment the first time it is
// asked for; the saver never sees the choice.
//
//   headless  simulated monitors, presented frames kept in memory (optionally written as PNG)
//   desktop   real windows on the user's desktop
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/display/opengl_windows.h"

namespace display {

struct Monitor {
    int x = 0;  // position on the virtual desktop
    int y = 0;
    int width = 0;
    int height = 0;
    int refreshHz = 60;
    // Bits of colour per pixel of the desktop: 24 for true colour; 8 for a palette, which
    // Direct3D 9 cannot draw into.
    int colorBits = 24;
};

// A picture handed to a head: X8R8G8B8 words (0x00RRGGBB, the top byte ignored), top row
// first, `pitch` words per row.
struct ImageView {
    const uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
};

// A frame as the head shows it, kept by backends that can be read back.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, tightly packed
};

enum class MouseButton { Left, Right, Middle };

// Input as the host reports it, or as it is injected, before the Win32 layer turns it into
// messages.
struct InputEvent {
    enum class Kind {
        KeyDown,
        KeyUp,
        MouseMove,
        ButtonDown,
        ButtonUp,
        Wheel,
        Quit
    } kind = Kind::Quit;
    uint32_t virtualKey = 0;  // Windows virtual-key code, for key events
    uint32_t scanCode = 0;    // PC set-1 scan code; 0xE0nn for an extended key (0xE048: up arrow)
    bool repeat = false;
    // The pointer's position on the virtual desktop, for every mouse event: the Win32 layer
    // picks the window under it, moving the cursor there first.
    int x = 0;
    int y = 0;
    // A button or wheel used wherever the cursor is when the input is read (injected input):
    // x and y are not looked at then.
    bool atCursor = false;
    MouseButton button = MouseButton::Left;  // for button events
    int wheelClicks = 0;                     // for wheel events: positive away from the user
};

using NativeWindowId = uint64_t;  // 0 = none

// A presented picture that stays where it was drawn (a GPU's memory) until it is looked at.
// It lives until the backend is told to forget it.
class DeferredFrame {
  public:
    // Brings the picture into memory; valid until the frame changes or is forgotten.
    virtual ImageView Read() = 0;

  protected:
    ~DeferredFrame() = default;
};

class Backend {
  public:
    virtual ~Backend() = default;

    virtual const char* Name() const = 0;
    virtual const std::vector<Monitor>& Monitors() const = 0;

    // Native windows behind Win32 windows. The headless backend keeps only their geometry.
    virtual NativeWindowId CreateWindow(const std::string& title, int x, int y, int width,
                                        int height) = 0;
    virtual void ShowWindow(NativeWindowId window, bool visible) = 0;
    virtual void DestroyWindow(NativeWindowId window) = 0;
    // Makes a window cover a monitor, above everything, with the keyboard focus.
    virtual void MakeFullScreen(NativeWindowId window, int monitorIndex) = 0;
    virtual void SetCursorVisible(bool visible) = 0;

    // Shows a picture on a monitor, scaled to fill it. Does not wait for a retrace.
    virtual void Present(int monitorIndex, const ImageView& image) = 0;
    // Shows a picture read only when it is needed: at once by a backend that shows it on a
    // screen, only when asked for (or captured) by the headless one.
    virtual void PresentDeferred(int monitorIndex, DeferredFrame& frame) {
        Present(monitorIndex, frame.Read());
    }
    // The frame is going away: a backend that still holds it reads it now.
    virtual void ForgetDeferred(DeferredFrame& frame) { (void)frame; }
    // Waits for the monitor's next vertical retrace (simulated where the display has none).
    // Returns at once where the frames shown on the monitor already wait for it themselves.
    virtual void WaitForRetrace(int monitorIndex) = 0;

    // OpenGL 3.3 core on the display's windows; null with the reason where the display has no
    // windows OpenGL can draw into.
    virtual std::unique_ptr<OpenGlWindows> OpenGl(std::string& error) {
        error = std::string("the ") + Name() + " display has no windows for OpenGL";
        return nullptr;
    }

    // Pictures shown on a monitor so far (0 for a monitor it does not have).
    virtual int PresentCount(int monitorIndex) const = 0;

    // Takes the next pending input event; false when there is none. Never blocks. A MouseMove
    // means the pointer moved on the desktop: a window appearing under a still pointer gives none.
    virtual bool PollInput(InputEvent& event) = 0;
    // The pointer's position on the virtual desktop; false when the backend has no pointer of
    // its own to tell (the caller keeps its own record then).
    virtual bool CursorPosition(int& x, int& y) {
        (void)x;
        (void)y;
        return false;
    }
};

// The process's backend, created on first use from WINSIM_DISPLAY and the desktop's presence.
// Null when there is no display at all (the reason is printed once on standard error).
Backend* ActiveBackend();

// True when frames were to be captured (WINSIM_CAPTURE) and one could not be written.
bool CaptureFailed();

// False when presentation is not to wait for retraces at all (WINSIM_VSYNC=0).
bool PresentationPaced();

}  // namespace display
