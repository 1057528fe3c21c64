// Simulated vertical retraces for displays that cannot report their own: retraces fall on the
// multiples of the refresh period since the clock started. A head shows at most one frame per
// retrace, and heads presented one after another within a period share that period's
// retrace, so driving several heads does not divide the frame rate.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace display {

class RetraceClock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    using Now = std::function<TimePoint()>;
    using SleepUntil = std::function<void(TimePoint)>;

    // The steady clock and a real sleep, unless a test hands in its own. `catchUpPeriods`:
    // how many periods a head's late frames may catch up on, each next frame then due at once
    // until the head is back on its rate; 0 for a display's retraces, where a late frame
    // simply waits for the current one.
    explicit RetraceClock(Now now = std::chrono::steady_clock::now,
                          SleepUntil sleepUntil = DefaultSleep, int catchUpPeriods = 0);

    // Blocks until the retrace at which the head's next frame shows.
    void WaitForRetrace(int head, int refreshHz);
    // Starts the clock again and forgets every head's last retrace.
    void Reset();

    static void DefaultSleep(TimePoint due);

  private:
    Now now_;
    SleepUntil sleepUntil_;
    int64_t catchUp_;
    std::mutex mutex_;
    TimePoint start_;
    std::vector<int64_t> lastRetrace_;  // per head; -1 before its first frame
};

}  // namespace display
