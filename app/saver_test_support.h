// The saver's in-process tests: a fresh simulated machine with headless monitors, the saver's
// per-run state as at process start, its start-up chain and its tear-down.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "app/saver_windows.h"
#include "base/saver_state.h"
#include "platform/sim.h"
#include "render/device.h"
#include "render/scene.h"

// The stand-in as the in-process saver tests want it: a simulated headless monitor, no
// presentation pacing, and no fault, caps or quit controls left over from the environment.
inline void UseHeadlessStandIn() {
    setenv("WINSIM_VSYNC", "0", 1);
    unsetenv("WINSIM_FAIL");
    unsetenv("WINSIM_CAPS");
    unsetenv("WINSIM_QUIT_AFTER");
    unsetenv("DISPLAY");
    setenv("WINSIM_DISPLAY", "headless", 1);
}

// The saver's state as a fresh process has it, the monitors still to be counted.
inline void ResetSaverState() {
    gMonitorCount = 0;
    gWindows.clear();
    gRunning = true;
    gMouseMoveCount = 0;
    gFirstMousePos = {-1, -1};
}

// Handles whatever is pending, as the pump would (a paint stays pending until handled).
inline void DrainMessages() {
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

class SaverFixture : public testing::Test {
  protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    static void SetUpTestSuite() { UseHeadlessStandIn(); }

    void SetUp() override { UseMonitors(1); }

    void TearDown() override {
        if (ReleaseDevice()) ReleaseD3D();
        gWindows.clear();
        DrainMessages();
        sim::ResetMachine();
    }

    // A fresh machine with `count` 800 x 600 monitors, counted as WinMain counts them.
    static void UseMonitors(int count) {
        UseMonitors(std::vector<display::Monitor>(count, display::Monitor{0, 0, 800, 600, 60}));
    }
    // The same with these monitors, side by side from left to right.
    static void UseMonitors(const std::vector<display::Monitor>& monitors) {
        sim::ResetMachine();
        sim::SetMonitors(monitors);
        ResetSaverState();
        EnumDisplayMonitors(NULL, NULL, MonitorEnumProc, 0);
    }

    // The start-up chain of WinMain (a stage that fails ends the process, so reaching the end
    // is its success); then what it made is there.
    static void StartUp() {
        InitWindows(GetModuleHandleA(NULL), kWidth, kHeight, SW_SHOWDEFAULT);
        InitD3D();
        InitScene();
        ASSERT_FALSE(gWindows.empty());
        ASSERT_NE(gDevice, nullptr);
        ASSERT_NE(gPixelShader, nullptr);
        ASSERT_NE(gPaletteTexture, nullptr);
        ASSERT_NE(gVertexBuffer, nullptr);
        DrainMessages();
    }
};
