// The state behind the hooks: the failing set (seeded from the settings), call counts, the
// tear-down log, live objects and the parts' resets.
#include "platform/hooks.h"

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/hooks_state.h"
#include "platform/settings/settings.h"

namespace hooks {
namespace {

// Keeps what tests read and steer: the names of calls that must fail, how often each call was
// made, and an ordered event log. The functions in hooks record from the platform's side, and
// those in hooks::state query and change the same data. One mutex guards these three containers;
// the live-object count is a separate atomic.
struct HookState {
    std::mutex mutex;
    std::set<std::string, std::less<>> failing;
    std::map<std::string, int, std::less<>> counts;
    std::vector<std::string> events;
};

HookState& State() {
    // Built on first use and never freed, so a hook that runs during static destruction still
    // finds it.
    static HookState* state = [] {
        auto* s = new HookState;
        for (const std::string& name : settings::Current().failing) s->failing.insert(name);
        return s;
    }();
    return *state;
}

std::atomic<int> gLiveObjects{0};

// A function-local static, so a static initialiser in another source file can register before this
// file's own globals are set up.
std::vector<std::function<void()>>& Resets() {
    static auto* resets = new std::vector<std::function<void()>>;
    return *resets;
}

}  // namespace

bool ShouldFail(std::string_view callName) {
    // Must come before the lock below: NoteCall takes the same mutex, which one thread cannot lock
    // twice.
    NoteCall(callName);
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    return s.failing.find(callName) != s.failing.end();
}

void NoteCall(std::string_view callName) {
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    auto count = s.counts.find(callName);
    // The transparent comparator finds a string_view directly, so a std::string key is built only
    // for a name's first call.
    if (count == s.counts.end()) count = s.counts.emplace(std::string(callName), 0).first;
    ++count->second;
}

void NoteEvent(std::string_view event) {
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    s.events.emplace_back(event);
}

void ObjectCreated() {
    ++gLiveObjects;
}

void ObjectDestroyed() {
    --gLiveObjects;
}

void RegisterReset(std::function<void()> reset) {
    Resets().push_back(std::move(reset));
}

namespace state {

void SetFailing(std::string_view callName, bool failing) {
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    if (failing)
        s.failing.emplace(callName);
    else if (auto it = s.failing.find(callName); it != s.failing.end())
        s.failing.erase(it);
}

int CallCount(std::string_view callName) {
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = s.counts.find(callName);
    return it == s.counts.end() ? 0 : it->second;
}

void ResetFaultsAndCounts() {
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    // Leaves the set empty; the names from the settings are not put back.
    s.failing.clear();
    s.counts.clear();
    s.events.clear();
}

std::vector<std::string> Events() {
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    return s.events;
}

void ClearEvents() {
    HookState& s = State();
    std::lock_guard lock(s.mutex);
    s.events.clear();
}

int LiveObjectCount() {
    return gLiveObjects.load();
}

void ResetParts() {
    for (const auto& reset : Resets()) reset();
}

}  // namespace state
}  // namespace hooks
