// The machine-wide controls: faults and counts, the settings, capabilities, live objects, and
// the reset of every part.
#include "platform/hooks_state.h"
#include "platform/sim.h"

namespace sim {

// Forwards the machine-wide controls to the state kept by hooks::state, d3d9 and settings, and
// holds none itself except the settings a SettingsChange saves.
void SetFailing(std::string_view callName, bool failing) {
    hooks::state::SetFailing(callName, failing);
}

int CallCount(std::string_view callName) {
    return hooks::state::CallCount(callName);
}

void ResetFaultsAndCounts() {
    hooks::state::ResetFaultsAndCounts();
}

SettingsChange::SettingsChange(const std::function<void(settings::Settings&)>& change)
    : previous_(settings::Current()) {
    // The callback edits a copy, so if it throws, nothing has been installed.
    settings::Settings changed = previous_;
    change(changed);
    settings::Install(changed);
}

// Puts back the settings as a whole, so nested changes must end innermost first.
SettingsChange::~SettingsChange() {
    settings::Install(previous_);
}

Capabilities GetCapabilities() {
    return d3d9::ReportedCapabilities();
}

void SetCapabilities(const Capabilities& caps) {
    d3d9::SetReportedCapabilities(caps);
}

std::vector<std::string> Events() {
    return hooks::state::Events();
}

void ClearEvents() {
    hooks::state::ClearEvents();
}

int LiveObjectCount() {
    return hooks::state::LiveObjectCount();
}

void ResetMachine() {
    hooks::state::ResetFaultsAndCounts();
    // Capabilities go back to their default-constructed values, not to those from before the last
    // change.
    SetCapabilities(Capabilities{});
    hooks::state::ResetParts();
}

}  // namespace sim
