// The process entry of the stand-in: what Windows does before WinMain runs, done on Linux.
//
//   WINSIM_DRIVE_C     the directory that stands for drive C: (default
//                      $XDG_STATE_HOME/alvenor/c, else ~/.local/state/alvenor/c); created
//                      private (0700) when missing, refused when another user owns it or
//                      may write to it. The program runs in a private working directory
//                      whose entry "c:" links there, so "c:/alvenor.log" lands in it.
//   WINSIM_QUIT_AFTER  N: after N frames presented on the first monitor, Escape is pressed.
//
// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the program the orderly way: the next look at the
// message queue finds WM_QUIT. A second signal ends the process at once. SIGPIPE is ignored.
//
// The working directory lives under XDG_RUNTIME_DIR, else (also when no folder can be made
// there, said once) under the temporary folder made absolute. It goes at exit. One left by a
// process that could not clean up (killed by SIGKILL, or by a signal the program does not handle)
// is removed by the next start: each run holds a lock on its own, so one that nobody holds is known
// to be abandoned.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/settings/settings.h"
#include "platform/win32/linux_options.h"

namespace winsim {

using WinMainFunction = int(WINAPI*)(HINSTANCE, HINSTANCE, LPSTR, int);

// What Windows passes as the command line: the arguments after the program name, joined
// with single spaces.
std::string JoinCommandLine(const std::vector<std::string>& arguments);

// The directory standing for drive C: from WINSIM_DRIVE_C, XDG_STATE_HOME and HOME (each may
// be null). False with a reason when none gives an absolute place.
bool DriveDirectoryFrom(const char* driveC, const char* stateHome, const char* home,
                        std::string& directory, std::string& error);

// Creates `driveDirectory` if needed (0700) and checks that it is the user's own and not
// writable by others; removes abandoned run directories; then creates a private run
// directory whose "c:" links to the drive, and makes it the working directory. The run
// directory goes when the process exits. `runtimeFolder` is XDG_RUNTIME_DIR (may be null).
bool EnterRunDirectory(const std::string& driveDirectory, const char* runtimeFolder,
                       std::string& error);

// SIGINT, SIGTERM, SIGHUP and SIGQUIT post WM_QUIT through RequestQuitFromSignal; SIGPIPE
// is ignored.
void InstallQuitSignalHandlers();

// Everything before and after WinMain: checks the settings `reading` gives (a bad value ends
// the process with status 2 and a one-line message) and installs them, prepares drive C:, installs
// the signal handlers, hands the host window to the display, calls `winMain` with the Windows
// arguments joined and SW_SHOWDEFAULT, and returns its result, or 3 when it returned 0 but frames
// to be captured (WINSIM_CAPTURE) could not be.
int RunProgram(const LinuxOptions& options, WinMainFunction winMain,
               const settings::Reading& reading);
// The same with the settings read from the process's environment.
int RunProgram(const LinuxOptions& options, WinMainFunction winMain);

}  // namespace winsim
