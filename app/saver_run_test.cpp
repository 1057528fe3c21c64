// WinMain driven in-process from its command line to its return, on the simulated machine:
// a whole run ends with every object and window of the stand-in let go, and configure and
// preview create nothing at all.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/saver_test_support.h"
#include "platform/win32/quit_after.h"

namespace {

class WholeRun : public testing::Test {
  protected:
    static void SetUpTestSuite() { UseHeadlessStandIn(); }

    void SetUp() override {
        sim::ResetMachine();
        sim::SetMonitors(std::vector<display::Monitor>(2, display::Monitor{0, 0, 800, 600, 60}));
        ResetSaverState();
    }

    void TearDown() override {
        winsim::SetQuitAfterFrames(0);
        sim::ResetMachine();
    }

    static int Run(std::string commandLine) {
        return WinMain(GetModuleHandleA(NULL), NULL, commandLine.data(), SW_SHOWDEFAULT);
    }
};

TEST_F(WholeRun, ShowModeEndsOnAKeyWithEveryObjectAndWindowLetGo) {
    winsim::SetQuitAfterFrames(3);  // Escape after the third frame on head 0
    EXPECT_EQ(Run("/s"), 0);

    EXPECT_GE(sim::PresentCount(0), 3);
    EXPECT_EQ(sim::LiveObjectCount(), 0);
    EXPECT_EQ(gDevice, nullptr);
    EXPECT_EQ(gD3D, nullptr);
    int destroyed = 0, unregistered = 0;
    for (const std::string& event : sim::Events()) {
        destroyed += event == "DestroyWindow";
        unregistered += event == "UnregisterClassA";
    }
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(unregistered, 1);
    // The class is really gone: it can be registered afresh.
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = kWindowClassName;
    EXPECT_NE(RegisterClassExA(&windowClass), 0);
    UnregisterClassA(kWindowClassName, GetModuleHandleA(NULL));
}

TEST_F(WholeRun, ConfigureAndPreviewCreateNothing) {
    for (const char* line : {"/c", "/c:4711", "/p 1234", "-P", ":/C"}) {
        SCOPED_TRACE(line);
        sim::ResetFaultsAndCounts();
        EXPECT_EQ(Run(line), 1);
        for (const char* call :
             {"RegisterClassExA", "CreateWindowExA", "Direct3DCreate9", "CreateDevice"})
            EXPECT_EQ(sim::CallCount(call), 0) << call;
        EXPECT_EQ(sim::LiveObjectCount(), 0);
        EXPECT_TRUE(gWindows.empty());
    }
}

}  // namespace
