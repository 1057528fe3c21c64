// The xscreensaver convention for running inside a window that someone else owns: xscreensaver
// starts a display program with "-root" (draw on the screen it gives, named by the
// XSCREENSAVER_WINDOW environment variable, else the root window) or with "-window-id ID" (draw
// into that window, as its settings dialog does for the preview). The saver's own command line
// is unchanged by this; only the desktop display reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace display {

struct HostWindow {
    enum class Kind { None, Root, Id };
    Kind kind = Kind::None;  // None: the saver makes its own full-screen windows
    uint64_t id = 0;         // the X window, for Kind::Id
};

// Looks for "-root", "--root", "-window-id ID" and "--window-id ID" among `arguments` (the
// command line without the program name) and at `xscreensaverWindow` (the environment value,
// null when unset; an empty value counts as unset). A window id is decimal or 0x-hexadecimal,
// from 1 to 0x1FFFFFFF. "-window-id" wins over XSCREENSAVER_WINDOW, which wins over "-root".
// On a bad id, or on two "-window-id"s naming different windows (which one was meant cannot
// be told), returns false and says why in `error`.
bool FindHostWindow(const std::vector<std::string>& arguments, const char* xscreensaverWindow,
                    HostWindow& host, std::string& error);

// The host window the program's main read from its command line, handed on before the display
// is first used; none until then.
void SetCommandLineHostWindow(const HostWindow& host);
HostWindow CommandLineHostWindow();

}  // namespace display
