// The saver's shell and renderer driven in-process on the simulated machine: the window
// procedure's rules, the windows, the main loop's first and last pass, the scene and the
// frame on several heads, and the order of tear-down.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/main_loop.h"
#include "app/saver_test_support.h"
#include "model/palette.h"
#include "platform/sim.h"
#include "platform/testing/case_name.h"
#include "platform/win32/quit_after.h"
#include "render/device.h"
#include "render/frame.h"
#include "render/scene.h"
#include "render/screen_quad.h"

namespace {

// With the type as both ends of the filter range, the peek takes just that message off the queue
// and leaves other input there for later checks.
bool TakeMessage(HWND window, UINT type, MSG* message) {
    return PeekMessageA(message, window, type, type, PM_REMOVE) != FALSE;
}

using Saver = SaverFixture;

// One message handed straight to the window procedure. The ends field stands for two outcomes at
// once: the run flag is cleared and a destroy request is posted.
struct InputCase {
    const char* name;
    UINT message;
    WPARAM virtualKey;
    bool ends;
};

class WindowProcedureInput : public Saver, public testing::WithParamInterface<InputCase> {};

TEST_P(WindowProcedureInput, EndsOnAnyKeyPressOnly) {
    const InputCase& c = GetParam();
    ASSERT_EQ(InitWindows(GetModuleHandleA(NULL), kWidth, kHeight, SW_SHOWDEFAULT), 1);
    // Whatever window creation queued must go first, so that a destroy request found further down
    // can only come from the call under test.
    DrainMessages();
    HWND window = gWindows[0];

    WndProc(window, c.message, c.virtualKey, 1);

    MSG destroy;
    EXPECT_EQ(gRunning, !c.ends);
    // Taking the request off the queue also keeps it from being dispatched, so no quit message
    // follows from it.
    EXPECT_EQ(TakeMessage(window, WM_DESTROY, &destroy), c.ends);
    // The request is only posted: the window lives on until tear-down.
    EXPECT_TRUE(IsWindow(window));
}

// Alt and F10 reach a window as WM_SYSKEYDOWN instead of WM_KEYDOWN, so both messages need cases
// that end the run. Releases, characters and paints fall through to the default procedure and must
// leave the flag alone.
INSTANTIATE_TEST_SUITE_P(Keys, WindowProcedureInput,
                         testing::Values(InputCase{"Space", WM_KEYDOWN, VK_SPACE, true},
                                         InputCase{"Shift", WM_KEYDOWN, VK_SHIFT, true},
                                         InputCase{"F1", WM_KEYDOWN, VK_F1, true},
                                         InputCase{"Alt", WM_SYSKEYDOWN, VK_MENU, true},
                                         InputCase{"F10", WM_SYSKEYDOWN, VK_F10, true},
                                         InputCase{"KeyUp", WM_KEYUP, 'A', false},
                                         InputCase{"SysKeyUp", WM_SYSKEYUP, VK_MENU, false},
                                         InputCase{"Char", WM_CHAR, 'a', false},
                                         InputCase{"Paint", WM_PAINT, 0, false}),
                         testing_names::ByNameField());

TEST_F(Saver, FirstMouseMoveIsOnlyRecordedAndALaterOneElsewhereEnds) {
    ASSERT_EQ(InitWindows(GetModuleHandleA(NULL), kWidth, kHeight, SW_SHOWDEFAULT), 1);
    DrainMessages();
    HWND window = gWindows[0];
    // A window that appears under the cursor may already have brought a move and used up the one
    // that is only recorded. Starting again from 0 makes the next call the first move.
    gMouseMoveCount = 0;

    // Coordinates are signed 16-bit values.
    WndProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(-5, 300));
    EXPECT_TRUE(gRunning);
    EXPECT_EQ(gMouseMoveCount, 1);
    EXPECT_EQ(gFirstMousePos.x, -5);
    EXPECT_EQ(gFirstMousePos.y, 300);

    // Neither coordinate differs from the recorded (-5, 300), so this repeat is ignored although
    // it is no longer the first move.
    WndProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(-5, 300));
    EXPECT_TRUE(gRunning);

    // One pixel on one axis is enough: x is still -5, but 301 differs from the recorded 300.
    WndProc(window, WM_MOUSEMOVE, 0, MAKELPARAM(-5, 301));
    EXPECT_FALSE(gRunning);
    MSG destroy;
    EXPECT_TRUE(TakeMessage(window, WM_DESTROY, &destroy));
}

// Each monitor is given at 0, 0 because UseMonitors lays them out from left to right. A second one
// beside a 1280 pixel wide first therefore starts at desktop x 1280, and a pointer at 1280 + 300
// is 300 pixels into it.
struct PointerCase {
    const char* name;
    std::vector<display::Monitor> monitors;
    POINT pointer;  // on the desktop, where the windows appear under it
};

class SaverUnderThePointer : public Saver, public testing::WithParamInterface<PointerCase> {};

// Clicks arrive as the system sends them, to the window under the pointer: none ends the
// saver, nor brings a move anywhere; the first movement after them does end it.
TEST_P(SaverUnderThePointer, ClicksKeepItAMovementEndsIt) {
    const PointerCase& c = GetParam();
    UseMonitors(c.monitors);
    // The pointer is placed after UseMonitors, which starts a fresh machine, and before StartUp,
    // so that the windows appear under a cursor that is already at rest.
    SetCursorPos(c.pointer.x, c.pointer.y);
    DrainMessages();  // no window yet to hear of it
    StartUp();
    // StartUp drains the queue at its end, so the move caused by the appearing window has been
    // recorded by now. The next real movement is then compared with it instead of being recorded
    // itself.
    ASSERT_EQ(gMouseMoveCount, 1);
    ASSERT_TRUE(gRunning);

    const int dispatchedBefore = sim::CallCount("DispatchMessageA");
    for (display::MouseButton button :
         {display::MouseButton::Left, display::MouseButton::Right, display::MouseButton::Middle}) {
        sim::InjectMouseButtonDown(button);
        sim::InjectMouseButtonUp(button);
    }
    sim::InjectMouseWheel(1);
    DrainMessages();
    // Three buttons, each pressed and released, make 6 messages, and the wheel makes 7. The bound
    // is a minimum because other messages may be dispatched in the same drain.
    EXPECT_GE(sim::CallCount("DispatchMessageA") - dispatchedBefore, 7);  // they did arrive
    EXPECT_TRUE(gRunning);
    MSG destroy;
    for (HWND window : gWindows) EXPECT_FALSE(TakeMessage(window, WM_DESTROY, &destroy));

    // One pixel to the right is enough to end the run. In the border case it takes the pointer
    // from x 1279 to 1280, across to the second monitor.
    sim::InjectMouseMove(c.pointer.x + 1, c.pointer.y);
    DrainMessages();
    EXPECT_FALSE(gRunning);
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, SaverUnderThePointer,
    testing::Values(PointerCase{"OneMonitor", {{0, 0, 1280, 1024, 60}}, {300, 300}},
                    PointerCase{"TwoMonitorsPointerOnTheFirst",
                                {{0, 0, 1280, 1024, 60}, {0, 0, 1024, 768, 60}},
                                {300, 300}},
                    PointerCase{"TwoMonitorsPointerOnTheSecond",
                                {{0, 0, 1280, 1024, 60}, {0, 0, 1024, 768, 60}},
                                {1280 + 300, 300}},
                    PointerCase{"TwoMonitorsPointerAtTheirBorder",
                                {{0, 0, 1280, 1024, 60}, {0, 0, 1024, 768, 60}},
                                {1279, 700}}),
    testing_names::ByNameField());

TEST_F(Saver, DestroyRequestPostsTheQuitMessage) {
    ASSERT_EQ(InitWindows(GetModuleHandleA(NULL), kWidth, kHeight, SW_SHOWDEFAULT), 1);
    DrainMessages();
    // Handing over the message by hand runs only the procedure's answer to it. The window itself
    // is not destroyed and is left to the fixture's tear-down.
    WndProc(gWindows[0], WM_DESTROY, 0, 0);
    MSG quit;
    // The peek has no filter, so the earlier drain matters: a message left from window creation
    // would be returned here ahead of the quit message.
    ASSERT_TRUE(PeekMessageA(&quit, NULL, 0, 0, PM_REMOVE));
    EXPECT_EQ(quit.message, (UINT)WM_QUIT);
    EXPECT_EQ(quit.wParam, 0u);
}

TEST_F(Saver, SetCursorClearsTheCursorBeforeAndAfterTheDeviceExists) {
    ASSERT_EQ(InitWindows(GetModuleHandleA(NULL), kWidth, kHeight, SW_SHOWDEFAULT), 1);
    HCURSOR arrow = LoadCursorA(NULL, IDC_ARROW);
    ASSERT_NE(arrow, (HCURSOR)NULL);

    ASSERT_EQ(gDevice, nullptr);
    SetCursor(arrow);
    EXPECT_EQ(WndProc(gWindows[0], WM_SETCURSOR, (WPARAM)gWindows[0], HTCLIENT), TRUE);
    // SetCursor returns the cursor it replaces, so NULL here proves that the procedure had cleared
    // the arrow. The same call puts the arrow back, which gives the second half, with a device
    // present, something to clear again.
    EXPECT_EQ(SetCursor(arrow), (HCURSOR)NULL);

    ASSERT_EQ(InitD3D(), 1);
    EXPECT_EQ(WndProc(gWindows[0], WM_SETCURSOR, (WPARAM)gWindows[0], HTCLIENT), TRUE);
    EXPECT_EQ(SetCursor(arrow), (HCURSOR)NULL);
}

TEST_F(Saver, OneWindowPerMonitorWithA640By480ClientArea) {
    UseMonitors(2);
    ASSERT_EQ(gMonitorCount, 2);
    ASSERT_EQ(InitWindows(GetModuleHandleA(NULL), kWidth, kHeight, SW_SHOWDEFAULT), 1);
    ASSERT_EQ(gWindows.size(), 2u);
    for (HWND window : gWindows) {
        RECT client;
        // The windows are created with an outer size that includes frame and caption. The client
        // rectangle shows whether those additions were right.
        ASSERT_TRUE(GetClientRect(window, &client));
        EXPECT_EQ(client.right - client.left, kWidth);
        EXPECT_EQ(client.bottom - client.top, kHeight);
        EXPECT_TRUE(IsWindowVisible(window));
    }
    EXPECT_NE(gWindows[0], gWindows[1]);
}

TEST_F(Saver, NoMonitorCountedStillGivesOneWindow) {
    // Overwrites the count of 1 that the fixture's set-up made, as if the enumeration had found
    // nothing.
    gMonitorCount = 0;
    ASSERT_EQ(InitWindows(GetModuleHandleA(NULL), kWidth, kHeight, SW_SHOWDEFAULT), 1);
    EXPECT_EQ(gWindows.size(), 1u);
}

TEST_F(Saver, LoopWithTheFlagAlreadyClearDrawsNothing) {
    StartUp();
    gRunning = false;
    // RunFrames tests the flag once before its loop, so it returns 0 without a step, a pump or a
    // frame.
    EXPECT_EQ(RunFrames(), 0);
    EXPECT_EQ(sim::PresentCount(0), 0);
}

TEST_F(Saver, KeyPressStillDrawsThePassThatSawItThenEnds) {
    StartUp();
    sim::InjectKeyDown(VK_SPACE);
    // The pump runs until the queue is empty, so a single pass handles the key, the destroy
    // request it posts and the quit message that follows. The frame comes after the pump and the
    // flag is tested last, hence exactly one present.
    EXPECT_EQ(RunFrames(), 0);
    EXPECT_FALSE(gRunning);
    EXPECT_EQ(sim::PresentCount(0), 1);
}

// A window of the test's own counts what reaches it; the saver's windows stay untouched.
int gAppMessagesSeen = 0;
// Counts in the window procedure, so the number tells how often a message was dispatched and not
// how often it was posted.
LRESULT CALLBACK CountingWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) ++gAppMessagesSeen;
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(Saver, PumpDispatchesAPlainMessageOncePerWindow) {
    UseMonitors(2);
    StartUp();
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = CountingWindowProcedure;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "CountingWindow";
    ASSERT_NE(RegisterClassExA(&windowClass), 0);
    HWND counter = CreateWindowExA(0, "CountingWindow", "", WS_POPUP, 0, 0, 10, 10, NULL, NULL,
                                   GetModuleHandleA(NULL), NULL);
    ASSERT_NE(counter, (HWND)NULL);
    gAppMessagesSeen = 0;
    PostMessageA(counter, WM_APP, 0, 0);
    sim::InjectKeyDown(VK_SPACE);  // ends the loop after this pass
    RunFrames();
    // The pump loops over the saver's windows but dispatches to the window named in the message.
    // One post with two saver windows therefore reaches this counter twice, though it is not in
    // gWindows itself.
    EXPECT_EQ(gAppMessagesSeen, (int)gWindows.size());
    // The fixture's tear-down knows only the saver's own windows and class, so this pair has to be
    // removed here, the window before its class.
    DestroyWindow(counter);
    UnregisterClassA("CountingWindow", GetModuleHandleA(NULL));
}

// The picture moves on every frame: two runs from the same random rows, ended after different
// numbers of frames, show different pictures.
TEST_F(Saver, SuccessiveFramesDiffer) {
    StartUp();
    // The same seed before both runs gives them the same random choices, which leaves the number
    // of frames as the difference between the pictures.
    srand(7);
    winsim::SetQuitAfterFrames(1);
    RunFrames();
    const int firstRunFrames = sim::PresentCount(0);
    const display::Image early = sim::PresentedImage(0);

    // The first run left the flag cleared, and RunFrames would return at once. Messages still
    // queued from its end are dropped too, so that they cannot stop the second run early.
    gRunning = true;
    DrainMessages();
    srand(7);
    // If the first run showed 1 frame, the limit becomes 4, and the check below asks for a count
    // above 3.
    winsim::SetQuitAfterFrames(firstRunFrames + 3);
    RunFrames();
    winsim::SetQuitAfterFrames(0);
    ASSERT_GT(sim::PresentCount(0), firstRunFrames + 2);
    EXPECT_NE(sim::PresentedImage(0).pixels, early.pixels);
}

// A scene that cannot begin is shown on no head; the loop goes on and ends as usual, and the
// next frame that can begin is drawn.
TEST_F(Saver, AFrameWhoseSceneCannotBeginIsNotShown) {
    UseMonitors(2);
    StartUp();
    sim::SetFailing("BeginScene");
    sim::InjectKeyDown(VK_SPACE);
    EXPECT_EQ(RunFrames(), 0);
    // Shows that the pass did try to draw, so the zero counts below come from the failed scene and
    // not from a loop that ended before its frame.
    EXPECT_GE(sim::CallCount("BeginScene"), 1);
    EXPECT_EQ(sim::PresentCount(0), 0);
    EXPECT_EQ(sim::PresentCount(1), 0);

    sim::SetFailing("BeginScene", false);
    // The frame is drawn directly because the key press has cleared the run flag and the loop
    // would not start again.
    RenderFrame(kCoefficientSets[1]);
    EXPECT_EQ(sim::PresentCount(0), 1);
    EXPECT_EQ(sim::PresentCount(1), 1);
}

TEST_F(Saver, SceneHoldsThePaletteAndTheQuad) {
    StartUp();
    // A default-pool texture cannot be locked; the stand-in reads it back for tests.
    EXPECT_EQ(sim::TextureLevelPixels(gPaletteTexture, 0),
              BuildPaletteImage(kPaletteSize, kPaletteSize));

    void* vertices = NULL;
    // An offset and size of 0 lock the whole buffer, so the comparison can cover every byte of the
    // quad.
    ASSERT_EQ(gVertexBuffer->Lock(0, 0, &vertices, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(memcmp(vertices, kScreenQuad, sizeof(kScreenQuad)), 0);
    gVertexBuffer->Unlock();
}

TEST_F(Saver, EveryHeadShowsTheSameFrame) {
    UseMonitors(2);
    StartUp();
    RenderFrame(kCoefficientSets[1]);
    display::Image head0 = sim::PresentedImage(0);
    display::Image head1 = sim::PresentedImage(1);
    ASSERT_EQ(head0.width, kWidth);
    ASSERT_EQ(head0.height, kHeight);
    EXPECT_EQ(head0.pixels, head1.pixels);
    // The quad covers the target: no pixel keeps the clear colour.
    int cleared = 0;
    // The mask drops the alpha byte, so 0xFF4C6680 is compared as 0x4C6680 whatever alpha the
    // presented picture carries.
    for (uint32_t pixel : head0.pixels)
        cleared += (pixel & 0xFFFFFF) == (kClearColor & 0xFFFFFF) ? 1 : 0;
    EXPECT_EQ(cleared, 0);
}

TEST_F(Saver, TearDownReleasesDeviceObjectsThenDeviceThenDirect3DThenWindowsThenClass) {
    UseMonitors(2);
    StartUp();
    int liveBefore = sim::LiveObjectCount();
    ASSERT_GT(liveBefore, 0);
    // Forgets what start-up logged, so that the positions below index tear-down events alone.
    sim::ClearEvents();

    ASSERT_EQ(ReleaseDevice(), 1);
    ReleaseD3D();

    std::vector<std::string> events = sim::Events();
    // Gives the index of the first matching event, or -1 when there is none.
    auto position = [&](const std::string& event) {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i] == event) return (int)i;
        return -1;
    };
    int vertexBuffer = position("release IDirect3DVertexBuffer9");
    int texture = position("release IDirect3DTexture9");
    int device = position("release IDirect3DDevice9");
    int direct3d = position("release IDirect3D9");
    int window = position("DestroyWindow");
    int windowClass = position("UnregisterClassA");
    // With the vertex buffer found at 0 or later, the comparisons up the chain also prove that
    // device, Direct3D object, window and class were logged, since a missing one would be -1 and
    // fail.
    ASSERT_GE(vertexBuffer, 0);
    EXPECT_LT(vertexBuffer, device);
    EXPECT_LT(texture, device);
    EXPECT_LT(device, direct3d);
    EXPECT_LT(direct3d, window);
    EXPECT_LT(window, windowClass);
    EXPECT_EQ(sim::LiveObjectCount(), 0);
    EXPECT_EQ(gDevice, nullptr);
    EXPECT_EQ(gD3D, nullptr);
    // Tear-down nulls the entries but does not shorten the vector, so this loop still visits both
    // windows.
    for (HWND w : gWindows) EXPECT_EQ(w, (HWND)NULL);
}

}  // namespace
