/*
 * Presents single-pixel pictures on two headless monitors and drains the message queue between
 * them, to show that only the first monitor's count brings the Escape press, and only once.
 */
#include "platform/win32/quit_after.h"

#include "platform/testing/win32_machine.h"

namespace winsim::testing {
namespace {

TEST_F(HeadlessMachine, EscapeArrivesAfterTheAskedNumberOfFramesOnTheFirstMonitor) {
    sim::SetMonitors({{0, 0, 1024, 768, 60}, {0, 0, 800, 600, 60}});
    HWND window = SaverWindow();
    // Empties the queue of what creating the window left, so later drains hold only the press.
    Drain(true);
    SetQuitAfterFrames(2);
    const uint32_t pixel = 0;
    display::ImageView frame{&pixel, 1, 1, 1};
    display::ActiveBackend()->Present(0, frame);
    for (int i = 0; i < 3; ++i) display::ActiveBackend()->Present(1, frame);  // not counted
    // Four pictures in all, but only one on monitor 0.
    EXPECT_TRUE(Drain().empty());
    display::ActiveBackend()->Present(0, frame);
    std::vector<MSG> taken = Drain();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].hwnd, window);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(taken[0].wParam, static_cast<WPARAM>(VK_ESCAPE));
    EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_KEYUP));
    // The tally is now 3, still past the limit, so only the pressed mark holds back a second pair.
    display::ActiveBackend()->Present(0, frame);
    EXPECT_TRUE(Drain().empty());  // only once
}

}  // namespace
}  // namespace winsim::testing
