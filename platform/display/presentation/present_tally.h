// The pictures shown on each monitor: how many, and how many a second from the first to the
// last (what WINSIM_PRESENT_COUNTS reports at the end, for the benchmarks and the tests that
// check the pace of presentation without timing start-up).
#pragma once

#include <chrono>
#include <vector>

namespace display {

class PresentTally {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Forgets every picture; `monitors` monitors from now on.
    void Reset(size_t monitors);
    // A picture reached the monitor at `now`; out-of-range monitors are ignored.
    void Shown(int monitor, TimePoint now = std::chrono::steady_clock::now());
    int Count(int monitor) const;
    // Pictures a second between the monitor's first and last; 0 before its second.
    double Rate(int monitor) const;

  private:
    struct Tally {
        int count = 0;
        TimePoint first;
        TimePoint last;
    };
    std::vector<Tally> monitors_;
};

}  // namespace display
