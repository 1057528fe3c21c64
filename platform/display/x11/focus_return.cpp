// The focus given back through Xlib, on a connection of its own.
#include "platform/display/x11/focus_return.h"

// clang-format off
// Ours before Xlib's, whose macros (None) would spoil its names.
#include "platform/display/x11/xlib_calls.h"
#include "platform/display/x11/own_connection.h"
// clang-format on

#include <X11/Xlib.h>

#include <algorithm>

namespace display {

struct FocusReturn::Connection : x11::OwnConnection {};

std::unique_ptr<FocusReturn> FocusReturn::Open(std::string& error) {
    std::unique_ptr<FocusReturn> focus(new FocusReturn);
    focus->x_ = std::make_unique<Connection>();
    Connection& x = *focus->x_;
    if (!x.Open(" to give the focus back", error)) return nullptr;
    ::Window window = 0;
    XGetInputFocus(x.display, &window, &focus->revertTo_);
    focus->focus_ = window;
    return focus;
}

FocusReturn::~FocusReturn() = default;

void FocusReturn::GiveBack(const std::vector<uint64_t>& saverWindows) {
    Connection& x = *x_;
    if (!x.usable() || focus_ == None) return;
    ::Window now = 0;
    int revertTo = 0;
    XGetInputFocus(x.display, &now, &revertTo);
    const bool ours =
        std::find(saverWindows.begin(), saverWindows.end(), now) != saverWindows.end();
    if (!x.usable() || now == focus_ || (now != None && !ours)) return;
    ::Window target = static_cast<::Window>(focus_);
    int targetRevert = revertTo_;
    if (target != PointerRoot) {
        // A window that has gone, or is hidden, cannot take the focus: the server's own choice
        // then, the focus following the pointer.
        XWindowAttributes attributes;
        x11::ExpectWindowToVanish(target);
        if (!XGetWindowAttributes(x.display, target, &attributes) ||
            attributes.map_state != IsViewable) {
            target = PointerRoot;
            targetRevert = RevertToPointerRoot;
        }
    }
    XSetInputFocus(x.display, target, targetRevert, CurrentTime);
    if (x.usable()) XSync(x.display, False);
}

}  // namespace display
