// What the desktop and the xscreensaver window need from Xlib directly, where the toolkit gives
// no way: error handling that never ends the saver by surprise, noticing a lost server connection
// before the toolkit trips over it, placing a full-screen window where no window manager does it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace display::x11 {

// Lets Xlib be used from several threads, each with a connection of its own. Call before any
// connection is opened.
void InitThreads();

// Protocol errors (a request about a window that is gone, ...) are noted and said on standard
// error (the first few), never fatal. Call before the toolkit opens its connection, which keeps
// this handler as the one it passes errors on to.
void InstallErrorHandler();
// Errors about `window` (someone else's, which its owner may destroy at any moment) are noted
// but not said.
void ExpectWindowToVanish(uint64_t window);
// A broken connection inside an Xlib call cannot be returned from (Xlib forbids it): the
// process ends with status 0 through exit(), after one line on standard error, so that its
// exit handlers still tidy up its files; the desktop display's own clean-up then does nothing
// (see LostInsideXlib), because the server that held the windows is gone. Call after the
// toolkit has opened its connection.
void InstallConnectionLostHandler();
// True once the process is ending that way.
bool LostInsideXlib();
// The loss of `display` (a connection of our own besides the toolkit's) does not end the
// process: Xlib sets `*lost` and the owner stops using the connection. False when too many
// connections are registered. ForgetSurvivable undoes it before the connection is closed.
bool SurviveConnectionLoss(void* display, std::atomic<bool>* lost);
void ForgetSurvivable(void* display);
// A connection of our own to the default display, registered as above; null with `error`
// set when it cannot be opened or registered. `purpose` ends the message ("" for none).
void* OpenSurvivableConnection(std::atomic<bool>* lost, const char* purpose, std::string& error);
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

// Makes the server fill `window` with black wherever nothing has been drawn yet (by default it
// shows white, or whatever was on the screen before).
void PaintBackgroundBlack(void* display, uint64_t window);

// Asks the window manager to show `window`, not yet mapped, full screen and above the others
// from its first appearance (the state a window manager reads when the window is mapped).
void AskFullScreenBeforeMapping(void* display, uint64_t window);

// Bits of colour per pixel of the default screen's own visual (24 for true colour), asked over
// a connection of its own; 0 when there is no server.
int DefaultScreenColorBits();

// Where the pointer is on the default screen, asked of the server (not a cached value).
bool PointerPosition(void* display, int& x, int& y);

}  // namespace display::x11
