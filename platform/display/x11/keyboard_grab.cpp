// The keyboard grab through Xlib, on a connection of its own.
#include "platform/display/x11/keyboard_grab.h"

// clang-format off
// Ours before Xlib's, whose macros (None) would spoil its names.
#include "platform/display/x11/xlib_calls.h"
#include "platform/display/x11/own_connection.h"
// clang-format on

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace display {

struct KeyboardGrab::Connection : x11::OwnConnection {};

std::unique_ptr<KeyboardGrab> KeyboardGrab::Open(std::string& error) {
    std::unique_ptr<KeyboardGrab> grab(new KeyboardGrab);
    grab->x_ = std::make_unique<Connection>();
    Connection& x = *grab->x_;
    // A lost server is noticed on the toolkit's connection, and the saver ends through its
    // quit message; this one only stops holding the keyboard.
    if (!x.Open(" to hold the keyboard", error)) return nullptr;
    // A key held down repeats as presses only, as on Windows, not as release-press pairs.
    XkbSetDetectableAutoRepeat(x.display, True, nullptr);
    return grab;
}

KeyboardGrab::~KeyboardGrab() {
    Release();
}

bool KeyboardGrab::TryGrab() {
    Connection& x = *x_;
    if (!x.usable()) return false;
    const bool taken = XGrabKeyboard(x.display, DefaultRootWindow(x.display), False, GrabModeAsync,
                                     GrabModeAsync, CurrentTime) == GrabSuccess;
    held_.store(taken && x.usable());
    return held_.load();
}

bool KeyboardGrab::Take() {
    std::lock_guard lock(mutex_);
    if (!x_->usable()) return held_ = false;
    wanted_ = true;
    // Asked of the server only while nobody else is asking it.
    if (held_.load() || asking_.joinable() || TryGrab()) return held_.load();
    asking_ = std::thread([this] { KeepAsking(); });
    return false;
}

void KeyboardGrab::KeepAsking() {
    // Short enough that a key typed every few hundredths of a second finds the keyboard taken.
    constexpr auto kPeriod = std::chrono::milliseconds(4);
    std::unique_lock lock(mutex_);
    while (wanted_ && !held_.load() && x_->usable()) {
        if (wake_.wait_for(lock, kPeriod, [this] { return !wanted_; })) break;
        TryGrab();
    }
}

void KeyboardGrab::Release() {
    std::thread asking;
    {
        std::lock_guard lock(mutex_);
        wanted_ = false;
        Connection& x = *x_;
        if (held_.load() && x.usable()) {
            XUngrabKeyboard(x.display, CurrentTime);
            XFlush(x.display);
        }
        held_.store(false);
        asking = std::move(asking_);
    }
    wake_.notify_all();
    if (asking.joinable()) asking.join();
}

void KeyboardGrab::Forward(uint64_t window) {
    Connection& x = *x_;
    if (!x.usable()) return;
    bool sent = false;
    while (x.usable() && XPending(x.display) > 0) {
        XEvent event;
        XNextEvent(x.display, &event);
        if ((event.type != KeyPress && event.type != KeyRelease) || window == 0) continue;
        event.xkey.window = static_cast<Window>(window);
        event.xkey.subwindow = 0;
        // With no event mask the server delivers to the window's creator: the toolkit.
        XSendEvent(x.display, event.xkey.window, False, NoEventMask, &event);
        sent = true;
    }
    // Once the server answers, it has handed the keys on: the toolkit reads them next.
    if (sent && x.usable()) XSync(x.display, False);
}

}  // namespace display
