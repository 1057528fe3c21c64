// The process entry of the stand-in: what Windows does before WinMain runs, done on Linux.
//
//   WINSIM_DRIVE_C     the directory that stands for drive C: (default
//                      $XDG_STATE_HOME/alvenor/c, else ~/.local/state/alvenor/c); created
//                      when missing. The program runs in a private working directory whose
//                      entry "c:" links there, so "c:/alvenor.log" lands in it.
//   WINSIM_QUIT_AFTER  N: after N frames presented on the first monitor, Escape is pressed.
//
// SIGINT and SIGTERM end the program the orderly way: the next look at the message queue
// finds WM_QUIT. A second signal ends the process at once.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace winsim {

using WinMainFunction = int(WINAPI*)(HINSTANCE, HINSTANCE, LPSTR, int);

// What Windows passes as the command line: the arguments after the program name, joined
// with single spaces.
std::string JoinCommandLine(int argc, const char* const* argv);

// Parses WINSIM_QUIT_AFTER: a frame count from 1 to 1000000000.
bool ParseQuitAfter(std::string_view text, int& frames, std::string& error);

// The directory standing for drive C: from WINSIM_DRIVE_C, XDG_STATE_HOME and HOME (each may
// be null). False with a reason when none gives an absolute place.
bool DriveDirectoryFrom(const char* driveC, const char* stateHome, const char* home,
                        std::string& directory, std::string& error);

// Creates `driveDirectory` if needed, then a private run directory whose "c:" links to it,
// and makes that the working directory. The run directory goes when the process exits.
bool EnterRunDirectory(const std::string& driveDirectory, std::string& error);

// SIGINT and SIGTERM post WM_QUIT through RequestQuitFromSignal.
void InstallQuitSignalHandlers();
// Safe in a signal handler: the next PeekMessageA finds WM_QUIT (exit code 0).
void RequestQuitFromSignal();

// Everything before and after WinMain: checks the WINSIM_ environment (a bad value ends the
// process with status 2 and a one-line message), prepares drive C:, installs the signal
// handlers, calls `winMain` with the joined command line and SW_SHOWDEFAULT, and returns
// its result.
int RunProgram(int argc, const char* const* argv, WinMainFunction winMain);

}  // namespace winsim
