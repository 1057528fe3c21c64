// Stand-ins for the saver's start-up stages and tear-down, linked in place of the real ones
// by the command-line fuzz target: each notes its call, so the target sees what WinMain ran.
#pragma once

#include <string>

inline constexpr int kRunFramesResult = 0;
// What a run of the saver calls, in order, when every stage succeeds.
inline constexpr char kWholeChain[] =
    "InitWindows InitD3D InitScene RunFrames ReleaseDevice ReleaseD3D ";

void ResetStageLog();
std::string StageLog();
