#include "platform/display/presentation/retrace_clock.h"

#include <algorithm>
#include <thread>

namespace display {

RetraceClock::RetraceClock(Now now, SleepUntil sleepUntil, int catchUpPeriods)
    : now_(std::move(now)),
      sleepUntil_(std::move(sleepUntil)),
      catchUp_(std::max(catchUpPeriods, 0)),
      start_(now_()) {}

void RetraceClock::DefaultSleep(TimePoint due) {
    std::this_thread::sleep_until(due);
}

void RetraceClock::WaitForRetrace(int head, int refreshHz) {
    if (head < 0 || refreshHz <= 0) return;
    TimePoint due;
    {
        std::lock_guard lock(mutex_);
        if (lastRetrace_.size() <= static_cast<size_t>(head))
            lastRetrace_.resize(static_cast<size_t>(head) + 1, -1);
        const std::chrono::nanoseconds period = std::chrono::nanoseconds(1'000'000'000) / refreshHz;
        const int64_t current = (now_() - start_) / period;
        // The head's next frame shows at the retrace after its last one, or at the current
        // period's retrace when that one has not carried a frame of this head yet (when the
        // head has fallen further behind than it may catch up on).
        int64_t& last = lastRetrace_[static_cast<size_t>(head)];
        const int64_t target = current - (last + 1) <= catchUp_ ? last + 1 : current;
        last = target;
        due = start_ + target * period;
    }
    sleepUntil_(due);
}

void RetraceClock::Reset() {
    std::lock_guard lock(mutex_);
    start_ = now_();
    lastRetrace_.clear();
}

}  // namespace display
