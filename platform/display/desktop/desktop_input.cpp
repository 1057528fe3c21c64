// The desktop's input: SDL's events read and turned into the saver's, the pointer placed on
// the virtual desktop.
#include <SDL.h>

#include "platform/display/desktop/desktop_backend.h"
#include "platform/display/desktop/desktop_keys.h"
#include "platform/display/toolkit/window_natives.h"
#include "platform/display/x11/xlib_calls.h"

namespace display {

bool DesktopBackend::PollInput(InputEvent& event) {
    std::lock_guard lock(mutex_);
    if (!session_.Started()) return false;
    if (session_.ServerGone()) return session_.ReportQuitOnce(event);
    // Until a window exists there is no input of ours to read, and the connection is not yet
    // watched; reading would risk meeting a lost server inside SDL.
    if (!session_.Watching()) return false;
    MapWaitingWindows();
    FollowMonitors();
    KeepKeyboard();
    if (keyboard_ && keyboard_->Held())
        if (const Window* holder = KeyboardHolder()) keyboard_->Forward(holder->xWindow);
    SDL_Event sdlEvent;
    while (SDL_PollEvent(&sdlEvent))
        if (Translate(sdlEvent, event)) return true;
    return false;
}

bool DesktopBackend::Translate(const SDL_Event& sdlEvent, InputEvent& event) {
    event = InputEvent{};
    switch (sdlEvent.type) {
        case SDL_QUIT:
            break;
        case SDL_WINDOWEVENT:
            if (sdlEvent.window.event != SDL_WINDOWEVENT_CLOSE) return false;
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const WindowsKey key =
                TranslateKey(sdlEvent.key.keysym.sym, sdlEvent.key.keysym.scancode);
            event.kind =
                sdlEvent.type == SDL_KEYDOWN ? InputEvent::Kind::KeyDown : InputEvent::Kind::KeyUp;
            event.virtualKey = key.virtualKey;
            event.scanCode = key.scanCode;
            event.repeat = sdlEvent.key.repeat != 0;
            return true;
        }
        case SDL_MOUSEMOTION: {
            int x = 0, y = 0;
            if (!PointerOnDesktop(sdlEvent.motion.windowID, sdlEvent.motion.x, sdlEvent.motion.y, x,
                                  y))
                return false;
            // SDL also reports the pointer where a window appears or a pointer enters; only a
            // pointer that moved is a movement.
            if (pointerKnown_ && x == pointerX_ && y == pointerY_) return false;
            pointerKnown_ = true;
            pointerX_ = x;
            pointerY_ = y;
            event.kind = InputEvent::Kind::MouseMove;
            event.x = x;
            event.y = y;
            return true;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            switch (sdlEvent.button.button) {
                case SDL_BUTTON_LEFT:
                    event.button = MouseButton::Left;
                    break;
                case SDL_BUTTON_RIGHT:
                    event.button = MouseButton::Right;
                    break;
                case SDL_BUTTON_MIDDLE:
                    event.button = MouseButton::Middle;
                    break;
                default:
                    return false;  // the side buttons have no message of their own here
            }
            if (!PointerOnDesktop(sdlEvent.button.windowID, sdlEvent.button.x, sdlEvent.button.y,
                                  event.x, event.y))
                return false;
            event.kind = sdlEvent.type == SDL_MOUSEBUTTONDOWN ? InputEvent::Kind::ButtonDown
                                                              : InputEvent::Kind::ButtonUp;
            return true;
        }
        case SDL_MOUSEWHEEL: {
            event.wheelClicks = sdlEvent.wheel.direction == SDL_MOUSEWHEEL_FLIPPED
                                    ? -sdlEvent.wheel.y
                                    : sdlEvent.wheel.y;
            if (event.wheelClicks == 0) return false;  // sideways only
            if (!PointerOnDesktop(sdlEvent.wheel.windowID, sdlEvent.wheel.mouseX,
                                  sdlEvent.wheel.mouseY, event.x, event.y))
                return false;
            event.kind = InputEvent::Kind::Wheel;
            return true;
        }
        default:
            return false;
    }
    // The quit request and a closed window end the saver once.
    return session_.ReportQuitOnce(event);
}

bool DesktopBackend::PointerOnDesktop(uint32_t windowId, int windowX, int windowY, int& x, int& y) {
    // The server's answer first: SDL keeps one pointer position for all its windows and, when
    // the pointer seems to enter another of them (on a click, for one), reports it clamped to
    // that window's edge, on a monitor the pointer never went to.
    if (session_.XDisplay() && x11::PointerPosition(session_.XDisplay(), x, y)) return true;
    SDL_Window* sdl = SDL_GetWindowFromID(windowId);
    uint64_t xWindow = 0;
    void* xDisplay = nullptr;
    if (!sdl || !X11Handles(sdl, xWindow, xDisplay)) return false;
    auto it = windows_.find(xWindow);
    int originX = 0, originY = 0;
    if (it != windows_.end() && it->second.monitor >= 0) {
        const Monitor& monitor = monitors_[static_cast<size_t>(it->second.monitor)];
        originX = monitor.x;
        originY = monitor.y;
    } else {
        SDL_GetWindowPosition(sdl, &originX, &originY);
    }
    x = originX + windowX;
    y = originY + windowY;
    return true;
}

bool DesktopBackend::CursorPosition(int& x, int& y) {
    std::lock_guard lock(mutex_);
    if (!session_.Started() || session_.ServerGone()) return false;
    // Only read: were the pointer seen here to have moved, a movement SDL has not reported yet
    // would then look like none. SDL's own answer may be a cached one; the server's is not.
    if (session_.XDisplay()) return x11::PointerPosition(session_.XDisplay(), x, y);
    SDL_GetGlobalMouseState(&x, &y);
    return true;
}

}  // namespace display
