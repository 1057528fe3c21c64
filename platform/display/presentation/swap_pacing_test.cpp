#include "platform/display/presentation/swap_pacing.h"

#include <gtest/gtest.h>

namespace display {
namespace {

using namespace std::chrono_literals;

// Shows `frames` frames `apart`, from `start`; returns when the last one was shown.
SwapPacingCheck::TimePoint Show(SwapPacingCheck& check, SwapPacingCheck::TimePoint start,
                                std::chrono::microseconds apart, int frames, int refreshHz = 60) {
    for (int i = 0; i < frames; ++i) check.FrameShown(start + i * apart, refreshHz);
    return start + (frames - 1) * apart;
}

TEST(SwapPacingCheck, TrustsSwapsThatKeepToTheRefreshRateOrSlower) {
    struct Case {
        const char* what;
        std::chrono::microseconds apart;
        int refreshHz;
    };
    const Case cases[] = {
        {"60 Hz", 16'667us, 60},
        {"a little fast, a clock that drifts", 16'000us, 60},
        {"slower than the monitor: the drawing is the limit", 50'000us, 60},
        {"144 Hz", 6'944us, 144},
    };
    for (const Case& c : cases) {
        SwapPacingCheck check;
        Show(check, SwapPacingCheck::TimePoint{}, c.apart, 10 * SwapPacingCheck::kStretchFrames,
             c.refreshHz);
        EXPECT_TRUE(check.Trusted()) << c.what;
    }
}

TEST(SwapPacingCheck, StopsTrustingAfterAStretchOfFramesTooFastForTheRefreshRate) {
    SwapPacingCheck check;
    auto at = Show(check, SwapPacingCheck::TimePoint{}, 16'667us, 3 * 30);
    ASSERT_TRUE(check.Trusted());
    // Twice the refresh rate: at the latest two stretches later, whatever the phase.
    at = Show(check, at + 8'333us, 8'333us, 2 * SwapPacingCheck::kStretchFrames);
    EXPECT_FALSE(check.Trusted());
    // For good: a slow stretch later does not bring the trust back.
    Show(check, at + 16'667us, 100'000us, 3 * SwapPacingCheck::kStretchFrames);
    EXPECT_FALSE(check.Trusted());
}

TEST(SwapPacingCheck, ASingleQuickFrameAmongPacedOnesIsNoReasonToDistrust) {
    SwapPacingCheck check;
    auto at = SwapPacingCheck::TimePoint{};
    for (int stretch = 0; stretch < 5; ++stretch) {
        at = Show(check, at + 16'667us, 16'667us, SwapPacingCheck::kStretchFrames - 1);
        at += 1ms;  // a frame shown just after the one before (a late wake-up caught up)
        check.FrameShown(at, 60);
    }
    EXPECT_TRUE(check.Trusted());
}

}  // namespace
}  // namespace display
