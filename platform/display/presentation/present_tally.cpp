/*
 * Keeps a count and the first and last times for each monitor, from which the rate is worked out
 * on request; until Reset sets the number of monitors, every index is out of range.
 */
#include "platform/display/presentation/present_tally.h"

namespace display {

void PresentTally::Reset(size_t monitors) {
    monitors_.assign(monitors, Tally{});
}

void PresentTally::Shown(int monitor, TimePoint now) {
    if (monitor < 0 || static_cast<size_t>(monitor) >= monitors_.size()) return;
    Tally& tally = monitors_[static_cast<size_t>(monitor)];
    if (tally.count++ == 0) tally.first = now;
    tally.last = now;
}

int PresentTally::Count(int monitor) const {
    if (monitor < 0 || static_cast<size_t>(monitor) >= monitors_.size()) return 0;
    return monitors_[static_cast<size_t>(monitor)].count;
}

double PresentTally::Rate(int monitor) const {
    if (monitor < 0 || static_cast<size_t>(monitor) >= monitors_.size()) return 0;
    const Tally& tally = monitors_[static_cast<size_t>(monitor)];
    const std::chrono::duration<double> span = tally.last - tally.first;
    // Pictures are one more than the intervals between them: 61 over one second give 60. Equal
    // times give 0, not a division by zero.
    return tally.count < 2 || span.count() <= 0 ? 0 : (tally.count - 1) / span.count();
}

}  // namespace display
