#include "platform/display/presentation/retrace_clock.h"

#include <gtest/gtest.h>

#include <chrono>

namespace display {
namespace {

using namespace std::chrono_literals;

// A clock that moves only when slept on, or when the test lets time pass.
struct FakeTime {
    RetraceClock::TimePoint now{};
    int sleeps = 0;
    RetraceClock Clock(int catchUpPeriods = 0) {
        return RetraceClock([this] { return now; },
                            [this](RetraceClock::TimePoint due) {
                                ++sleeps;
                                if (due > now) now = due;
                            },
                            catchUpPeriods);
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

// A frame rate kept on a busy machine: frames a little late keep their slots, the next ones
// due at once until the head is back on its rate; a stall longer than it may catch up on
// starts the rate again from the current period.
TEST(RetraceClock, LateFramesCatchUpOnAsManyPeriodsAsAllowed) {
    struct Case {
        const char* what;
        std::chrono::milliseconds late;  // the second frame's drawing
        int catchUp;
        std::chrono::milliseconds fourthShown;
    };
    const Case cases[] = {
        // Shown at 0, 50 and 50 (the slots of 20 and 40), 60: on the rate again.
        {"two and a half periods late, caught up", 50ms, 3, 3 * kPeriod},
        // At 0, 110 (100's), 120, 140.
        {"five and a half periods late, too far behind", 110ms, 3, 7 * kPeriod},
        // At 0, 50 (40's), 60, 80.
        {"no catching up: the current retrace", 50ms, 0, 4 * kPeriod},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeTime time;
        RetraceClock clock = time.Clock(c.catchUp);
        clock.WaitForRetrace(0, kRefreshHz);  // at 0
        time.now += c.late;
        clock.WaitForRetrace(0, kRefreshHz);
        clock.WaitForRetrace(0, kRefreshHz);
        clock.WaitForRetrace(0, kRefreshHz);
        EXPECT_EQ(time.now.time_since_epoch(), c.fourthShown);
    }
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
