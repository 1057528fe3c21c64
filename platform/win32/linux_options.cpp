/*
 * Splits the arguments in one pass into window options and everything else, keeping the order
 * within each. The window options then go to display::FindHostWindow, whose answer is the result.
 */
#include "platform/win32/linux_options.h"

namespace winsim {

bool ReadLinuxOptions(const std::vector<std::string>& arguments, const char* xscreensaverWindow,
                      LinuxOptions& options, std::string& error) {
    options = LinuxOptions{};
    if (!arguments.empty() && arguments[0] == "--help") {
        options.request = LinuxOptions::Request::Help;
        return true;
    }
    if (!arguments.empty() && arguments[0] == "--version") {
        options.request = LinuxOptions::Request::Version;
        return true;
    }
    std::vector<std::string> hostOptions;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-root" || argument == "--root") {
            hostOptions.push_back(argument);
        } else if (argument == "-window-id" || argument == "--window-id") {
            hostOptions.push_back(argument);
            // Taking the id along keeps it out of WinMain's command line. Without one the option
            // goes alone, for FindHostWindow to refuse.
            if (i + 1 < arguments.size()) hostOptions.push_back(arguments[++i]);
        } else {
            options.windowsArguments.push_back(argument);
        }
    }
    return display::FindHostWindow(hostOptions, xscreensaverWindow, options.host, error);
}

}  // namespace winsim
