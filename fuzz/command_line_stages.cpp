/*
 * Each stage appends its name to one shared string and reports success, so a test can compare the
 * calls WinMain made with kWholeChain. The log grows until ResetStageLog empties it.
 */
#include "fuzz/command_line_stages.h"

#include "app/main_loop.h"
#include "app/saver_windows.h"
#include "render/device.h"
#include "render/scene.h"

namespace {

std::string gStageLog;

// The space after each name is why kWholeChain ends in one.
int Note(const char* stage, int result) {
    gStageLog += stage;
    gStageLog += ' ';
    return result;
}

}  // namespace

void ResetStageLog() {
    gStageLog.clear();
}
std::string StageLog() {
    return gStageLog;
}

BOOL CALLBACK MonitorEnumProc(HMONITOR, HDC, LPRECT, LPARAM) {
    return TRUE;
}
int InitWindows(HINSTANCE, int width, int height, int) {
    // Still succeeds, but the different name makes the comparison fail.
    if (width != 640 || height != 480) return Note("InitWindows(wrong size)", 1);
    return Note("InitWindows", 1);
}
int InitD3D() {
    return Note("InitD3D", 1);
}
int InitScene() {
    return Note("InitScene", 1);
}
int RunFrames() {
    return Note("RunFrames", kRunFramesResult);
}
int ReleaseDevice() {
    return Note("ReleaseDevice", 1);
}
void ReleaseD3D() {
    Note("ReleaseD3D", 0);
}
