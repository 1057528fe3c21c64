// The process entry of a Windows program built with the stand-in: runs its WinMain.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/standard_output.h"
#include "platform/settings/settings.h"
#include "platform/win32/linux_options.h"
#include "platform/win32/process_entry.h"

namespace {

// Options that cannot be followed end the program as a start-up failure does.
constexpr int kBadOptionStatus = 2;

// Answered here, by the Linux program alone: WinMain still reads its command line the way
// Windows passes it.
constexpr char kHelp[] =
    "usage: alvenor [/s | /c | /p HWND | -root | -window-id ID | --help | --version]\n"
    "A screen saver: an animated picture on every monitor until a key is pressed or the\n"
    "mouse moves.\n"
    "  /s (also -s, s, or nothing)  show it full screen on every monitor\n"
    "  /c, /p HWND                  configure and preview: not offered, ends with status 1\n"
    "  -root, -window-id ID         draw in xscreensaver's window, or in window ID\n"
    "Exit status: 0 after a normal end (also after SIGINT, SIGTERM, SIGHUP, SIGQUIT),\n"
    "1 for configure and preview, 2 after a start-up failure (its line goes to standard\n"
    "error and to c:/alvenor.log), 3 when frames could not be captured (WINSIM_CAPTURE).\n"
    "The WINSIM_ variables of the stand-in are described in the README.\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    // Read once, here; checked when the program is to run, so that --help and --version
    // answer whatever the settings say.
    const settings::Reading reading = settings::Read(settings::ProcessEnvironment());
    const std::optional<std::string>& hostWindow = reading.settings.xscreensaverWindow;
    winsim::LinuxOptions options;
    std::string error;
    if (!winsim::ReadLinuxOptions(arguments, hostWindow ? hostWindow->c_str() : nullptr, options,
                                  error)) {
        std::fprintf(stderr, "alvenor: %s\n", error.c_str());
        return kBadOptionStatus;
    }
    switch (options.request) {
        case winsim::LinuxOptions::Request::Help:
            std::fputs(kHelp, stdout);
            return files::FinishStandardOutput("alvenor");
        case winsim::LinuxOptions::Request::Version:
            std::printf("alvenor %s\n", ALVENOR_VERSION);
            return files::FinishStandardOutput("alvenor");
        case winsim::LinuxOptions::Request::Run:
            break;
    }
    return winsim::RunProgram(options, WinMain, reading);
}
