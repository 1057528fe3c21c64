// Process entry: reads the screen-saver mode, runs the start-up chain and the main loop, and
// tears everything down in the reverse order of creation.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/main_loop.h"
#include "app/saver_windows.h"
#include "render/device.h"
#include "render/scene.h"

namespace {

const int kBackBufferWidth = 640;
const int kBackBufferHeight = 480;

// Configure and preview are not offered: these first tokens end the program at once.
const char* const kEndAtOnceTokens[] = {"/C", "-C", "C", "/P", "-P", "P"};
const int kEndAtOnceStatus = 1;

// Only the letters a to z change; every other byte stays as it is.
void UpperCaseInPlace(char* text) {
    for (char* c = text; *c != '\0'; ++c) {
        if (*c >= 'a' && *c <= 'z') *c = (char)(*c - 'a' + 'A');
    }
}

// True when the first token, cut at spaces and colons, names configure or preview mode.
bool EndsAtOnce(char* commandLine) {
    if (commandLine == NULL) return false;
    UpperCaseInPlace(commandLine);
    const char* token = strtok(commandLine, " :");
    if (token == NULL) return false;
    for (const char* endToken : kEndAtOnceTokens) {
        if (strcmp(token, endToken) == 0) return true;
    }
    return false;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                   int showCommand) {
    (void)previousInstance;

    EnumDisplayMonitors(NULL, NULL, MonitorEnumProc, 0);

    if (EndsAtOnce(commandLine)) return kEndAtOnceStatus;

    srand((unsigned int)(time(NULL) & 0xFFFFFFFF));

    // Every stage returns 1 or ends the process through FatalError: the chain keeps the
    // shape of a test of each stage, so a stage that learns to fail softly stops the rest.
    int result = 0;
    if (InitWindows(instance, kBackBufferWidth, kBackBufferHeight, showCommand) && InitD3D() &&
        InitScene()) {
        result = RunFrames();
    }

    if (ReleaseDevice()) ReleaseD3D();
    return result;
}
