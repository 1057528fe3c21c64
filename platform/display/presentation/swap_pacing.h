// Whether buffer swaps asked to wait for the retrace really do. Some drivers accept a swap
// interval and ignore it (a software OpenGL, or a user's setting that turns it off); trusting
// them would let the saver draw as fast as it can. The frames shown with a paced swap are
// counted over stretches of a fixed length: a stretch that went by much faster than the
// refresh rate allows ends the trust for good, and the display paces the frames itself.
#pragma once

#include <chrono>

namespace display {

class SwapPacingCheck {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Frames per stretch, and the share of a stretch's expected time below which the swaps
    // cannot have waited.
    static constexpr int kStretchFrames = 30;
    static constexpr double kShortestShare = 0.75;

    // A frame was shown with a paced swap at `now`, on a monitor of `refreshHz`.
    void FrameShown(TimePoint now, int refreshHz);
    bool Trusted() const { return trusted_; }

  private:
    TimePoint stretchStart_;
    int frames_ = -1;  // frames since the stretch started; -1 before the first
    bool trusted_ = true;
};

}  // namespace display
