// Kernel services the other Win32 services share: the program's module, names compared as
// Windows compares them, the tick count messages carry.
#pragma once

#include <windows.h>

namespace winsim {

// The program's own module: what GetModuleHandleA(NULL) returns. A null module handle given
// to the services means this one too.
HINSTANCE ProgramModule();
inline HINSTANCE ModuleOrProgram(HINSTANCE module) {
    return module ? module : ProgramModule();
}

// Case-insensitive comparison of names (classes and resources), as Windows does.
bool SameName(const char* a, const char* b);

// Milliseconds on a steady clock, as GetTickCount counts them.
DWORD TickCount();

}  // namespace winsim
