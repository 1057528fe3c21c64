// The Linux program's own options, read once by its main before anything starts: "--help"
// and "--version" (first argument only), and xscreensaver's "-root" / "-window-id ID"
// (either spelling, anywhere). What is left is joined into the command line Windows would
// pass to WinMain; the host window goes to the display.
#pragma once

#include <string>
#include <vector>

#include "platform/display/xscreensaver/host_window.h"

namespace winsim {

struct LinuxOptions {
    enum class Request { Run, Help, Version };
    Request request = Request::Run;
    display::HostWindow host;                   // from the options and XSCREENSAVER_WINDOW
    std::vector<std::string> windowsArguments;  // everything else, in order
};

// Reads `arguments` (the command line without the program name) and the value of
// XSCREENSAVER_WINDOW (null when unset). False with the reason in `error` for a bad window
// id, a "-window-id" without one, or options that contradict each other.
bool ReadLinuxOptions(const std::vector<std::string>& arguments, const char* xscreensaverWindow,
                      LinuxOptions& options, std::string& error);

}  // namespace winsim
