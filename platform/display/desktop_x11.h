// What the desktop display needs from Xlib directly, where the toolkit gives no way: error
// handling that never ends the saver by surprise, noticing a lost server connection before the
// toolkit trips over it, placing a full-screen window where no window manager does it, and
// looking up a window the saver does not own.
#pragma once

#include <cstdint>
#include <string>

#include "platform/display/host_window.h"

namespace display::x11 {

// Protocol errors (a request about a window that is gone, ...) are noted and said once each on
// standard error, never fatal. Call before the toolkit opens its connection, which keeps this
// handler as the one it passes errors on to.
void InstallErrorHandler();
// A broken connection inside an Xlib call cannot be returned from (Xlib forbids it): the
// process ends at once with status 0, after one line on standard error. Nothing is given back
// because the server that held the windows is gone. Call after the toolkit has opened its
// connection.
void InstallConnectionLostHandler();
// Puts back the handlers found by the two calls above.
void RestoreHandlers();

// True once a protocol error has named `window` as a window that does not exist.
bool WindowReportedGone(uint64_t window);

// The socket of an Xlib display connection.
int ConnectionSocket(void* display);
// True when the server has closed the connection on `socket` (it ended or dropped us). Reads
// nothing: pending data stays for Xlib.
bool ConnectionClosed(int socket);

// Moves and sizes a window to the given desktop area and raises it, for servers without a
// window manager that would do it on the full-screen request.
void CoverArea(void* display, uint64_t window, int x, int y, int width, int height);

// Sends every key to `window` (a viewable window of ours) until it is unmapped or destroyed.
// False when another program holds the keyboard.
bool GrabKeyboard(void* display, uint64_t window);

// Where the pointer is on the default screen, asked of the server (not a cached value).
bool PointerPosition(void* display, int& x, int& y);

struct HostGeometry {
    uint64_t window = 0;
    int width = 0;
    int height = 0;
};
// Finds the window named by `host` (the root window of the default screen for Kind::Root) on
// the display named by DISPLAY, over a connection of its own. False with a reason when there
// is no such window or no server.
bool FindHostGeometry(const HostWindow& host, HostGeometry& geometry, std::string& error);

}  // namespace display::x11
