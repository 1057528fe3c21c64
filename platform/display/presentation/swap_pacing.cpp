/*
 * Times stretches of frames back to back, each starting at the frame that ended the one before.
 */
#include "platform/display/presentation/swap_pacing.h"

namespace display {

void SwapPacingCheck::FrameShown(TimePoint now, int refreshHz) {
    if (!trusted_ || refreshHz <= 0) return;
    if (frames_ < 0) {
        stretchStart_ = now;
        frames_ = 0;
        return;
    }
    if (++frames_ < kStretchFrames) return;
    const std::chrono::duration<double> took = now - stretchStart_;
    const double expected = static_cast<double>(kStretchFrames) / refreshHz;
    // At 60 Hz, 30 frames should take 0.5 s; under 0.375 s ends the trust.
    if (took.count() < kShortestShare * expected) trusted_ = false;
    stretchStart_ = now;
    frames_ = 0;
}

}  // namespace display
