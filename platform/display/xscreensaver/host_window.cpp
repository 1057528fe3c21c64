// Reading the xscreensaver options from the command line and the environment.
#include "platform/display/xscreensaver/host_window.h"

#include <charconv>

namespace display {
namespace {

// Settles which window to draw into from the arguments and an environment value. FindHostWindow
// scans the arguments first and ranks the sources afterwards, so the order of different options
// does not matter. Both sources of an id share one parser, and the choice is then kept in a
// file-level copy that is set and read without a lock.
constexpr uint64_t kLargestWindowId = 0x1FFFFFFF;  // X resource ids have 29 bits

bool ParseWindowId(std::string_view text, uint64_t& id) {
    int base = 10;
    // A bare "0x" is too short for the prefix, so it is read as decimal, stops at the x and is
    // refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, id, base);
    // Reaching the end rules out trailing text such as "12abc"; `ec` catches numbers too large for
    // 64 bits.
    return ec == std::errc() && ptr == end && id >= 1 && id <= kLargestWindowId;
}

const char kIdForm[] = "expected a window id from 1 to 0x1FFFFFFF, decimal or 0x-hexadecimal";

}  // namespace

bool FindHostWindow(const std::vector<std::string>& arguments, const char* xscreensaverWindow,
                    HostWindow& host, std::string& error) {
    bool root = false;
    bool windowId = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-root" || argument == "--root") {
            root = true;
        } else if (argument == "-window-id" || argument == "--window-id") {
            if (i + 1 >= arguments.size()) {
                error = argument + ": " + kIdForm;
                return false;
            }
            uint64_t id = 0;
            if (!ParseWindowId(arguments[i + 1], id)) {
                error = argument + " " + arguments[i + 1] + ": " + kIdForm;
                return false;
            }
            // Compared by value, so 16 and 0x10 agree. `windowId` keeps an id the caller left in
            // `host` out of the comparison.
            if (windowId && id != host.id) {
                error = "conflicting options: -window-id names two different windows";
                return false;
            }
            host.id = id;
            windowId = true;
            // Steps over the value so that it is not read as an option.
            ++i;
        }
    }
    // As in every xscreensaver hack, the window id wins over -root: xscreensaver's settings
    // dialog previews a hack by adding -window-id to a command line that may carry -root.
    if (windowId) {
        host.kind = HostWindow::Kind::Id;
        return true;
    }
    if (xscreensaverWindow && *xscreensaverWindow) {
        // A malformed value fails even when -root was given, rather than falling back to it.
        if (!ParseWindowId(xscreensaverWindow, host.id)) {
            error = std::string("XSCREENSAVER_WINDOW=") + xscreensaverWindow + ": " + kIdForm;
            return false;
        }
        host.kind = HostWindow::Kind::Id;
        return true;
    }
    host.kind = root ? HostWindow::Kind::Root : HostWindow::Kind::None;
    host.id = 0;
    return true;
}

namespace {
HostWindow gCommandLineHost;
}

void SetCommandLineHostWindow(const HostWindow& host) {
    gCommandLineHost = host;
}

HostWindow CommandLineHostWindow() {
    return gCommandLineHost;
}

}  // namespace display
