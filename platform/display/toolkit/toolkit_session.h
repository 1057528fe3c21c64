// The toolkit's (SDL2's) video on the X server, for the backends that show pictures there: the
// desktop and the xscreensaver window. SDL's video state is process-wide, so one such backend
// at a time; after a lost server SDL keeps a dead connection it cannot be asked to close, so
// none after that.
//
// Losing the server: ServerGone notices a closed connection before the toolkit touches it, and
// the backend then stops calling the server; End leaves the toolkit as it is. If the loss is
// first met inside a toolkit call instead, Xlib's handler ends the process with status 0 (see
// x11/xlib_calls.h).
//
// Not thread-safe: the backend that owns it serialises every call.
#pragma once

#include <string>

#include "platform/display/display_backend.h"

namespace display {

class ToolkitSession {
  public:
    ToolkitSession() = default;
    ToolkitSession(const ToolkitSession&) = delete;
    ToolkitSession& operator=(const ToolkitSession&) = delete;
    ~ToolkitSession();

    // Connects to the server DISPLAY names. `foreignWindows`: the pictures go into someone
    // else's window (the root window, xscreensaver's), drawn with plain X requests. False with
    // a reason when there is no server or another such backend is open in this process.
    bool Start(bool foreignWindows, std::string& error);
    bool Started() const { return started_; }
    // Ends the toolkit (the pointer shown again) once the backend has let go of its windows;
    // where the server is gone, leaves it all as it is. Later calls do nothing.
    void End();

    // The toolkit's X connection, watched for the server's loss from now on.
    void Watch(void* xDisplay);
    void* XDisplay() const { return xDisplay_; }
    bool Watching() const { return xSocket_ >= 0; }
    // True once the server has closed the connection (said once on standard error).
    bool ServerGone();
    bool Lost() const { return lost_; }

    // The saver is asked to end once, whatever asks it (the server's loss, a closed window):
    // true the first time, with `event` made the Quit event.
    bool ReportQuitOnce(InputEvent& event);

  private:
    bool claimed_ = false;  // this session holds the process's one toolkit backend
    bool started_ = false;
    bool lost_ = false;
    bool quitReported_ = false;
    void* xDisplay_ = nullptr;
    int xSocket_ = -1;
};

}  // namespace display
