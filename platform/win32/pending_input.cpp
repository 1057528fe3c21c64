// Pending input behind a lock of its own, the innermost one: it is taken with the desktop's
// lock held and never the other way round.
#include "platform/win32/pending_input.h"

#include <deque>
#include <mutex>

#include "platform/hooks.h"

namespace winsim {
namespace {

struct PendingInput {
    std::mutex mutex;
    std::deque<display::InputEvent> events;
};

PendingInput& Pending() {
    static PendingInput* pending = new PendingInput;  // outlives every static user
    return *pending;
}

void DropPendingInput() {
    PendingInput& pending = Pending();
    std::lock_guard lock(pending.mutex);
    pending.events.clear();
}

[[maybe_unused]] const bool kResetRegistered = [] {
    hooks::RegisterReset(DropPendingInput);
    return true;
}();

}  // namespace

void QueueInput(const display::InputEvent& event) {
    PendingInput& pending = Pending();
    std::lock_guard lock(pending.mutex);
    pending.events.push_back(event);
}

bool TakePendingInput(display::InputEvent& event) {
    PendingInput& pending = Pending();
    std::lock_guard lock(pending.mutex);
    if (pending.events.empty()) return false;
    event = pending.events.front();
    pending.events.pop_front();
    return true;
}

}  // namespace winsim
