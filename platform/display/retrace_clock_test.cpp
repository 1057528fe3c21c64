#include "platform/display/retrace_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace display {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when slept on, or when the test lets time pass.
struct FakeTime {
    RetraceClock::TimePoint now{};
    int sleeps = 0;
    RetraceClock Clock() {
        return RetraceClock([this] { return now; },
                            [this](RetraceClock::TimePoint due) {
                                ++sleeps;
                                if (due > now) now = due;
                            });
    }
};

const int kRefreshHz = 50;  // 20 ms periods
const auto kPeriod = 20ms;

TEST(RetraceClock, PacesOneHeadAPeriodApart) {
    FakeTime time;
    RetraceClock clock = time.Clock();
    for (int frame = 0; frame < 4; ++frame) {
        clock.WaitForRetrace(0, kRefreshHz);
        EXPECT_EQ(time.now.time_since_epoch(), frame * kPeriod);
        time.now += 3ms;  // drawing the next frame
    }
}

TEST(RetraceClock, HeadsPresentedInTurnShareTheirRetrace) {
    FakeTime time;
    RetraceClock clock = time.Clock();
    for (int frame = 0; frame < 4; ++frame) {
        clock.WaitForRetrace(1, kRefreshHz);
        clock.WaitForRetrace(0, kRefreshHz);
        time.now += 3ms;
    }
    // Four frames on two heads took three periods after the first, not seven.
    EXPECT_EQ(time.now.time_since_epoch(), 3 * kPeriod + 3ms);
}

TEST(RetraceClock, ASlowFrameShowsAtOnceAtTheCurrentRetrace) {
    FakeTime time;
    RetraceClock clock = time.Clock();
    clock.WaitForRetrace(0, kRefreshHz);
    time.now += 50ms;  // two and a half periods of drawing
    clock.WaitForRetrace(0, kRefreshHz);
    EXPECT_EQ(time.now.time_since_epoch(), 50ms);
}

TEST(RetraceClock, IgnoresBadHeadsAndRates) {
    FakeTime time;
    RetraceClock clock = time.Clock();
    clock.WaitForRetrace(-1, kRefreshHz);
    clock.WaitForRetrace(0, 0);
    clock.WaitForRetrace(0, -5);
    EXPECT_EQ(time.sleeps, 0);
}

}  // namespace
}  // namespace display
