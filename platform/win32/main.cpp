// The process entry of a Windows program built with the stand-in: runs its WinMain.
#include <windows.h>

#include "platform/win32/process_entry.h"

int main(int argc, char** argv) {
    return winsim::RunProgram(argc, argv, WinMain);
}
