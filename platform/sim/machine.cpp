// The machine-wide controls: faults and counts, the settings, capabilities, live objects, and
// the reset of every part.
#include "platform/hooks_state.h"
#include "platform/sim.h"

namespace sim {

void SetFailing(std::string_view callName, bool failing) {
    hooks::SetFailing(callName, failing);
}

int CallCount(std::string_view callName) {
    return hooks::CallCount(callName);
}

void ResetFaultsAndCounts() {
    hooks::ResetFaultsAndCounts();
}

SettingsChange::SettingsChange(const std::function<void(settings::Settings&)>& change)
    : previous_(settings::Current()) {
    settings::Settings changed = previous_;
    change(changed);
    settings::Install(changed);
}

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
    return hooks::Events();
}

void ClearEvents() {
    hooks::ClearEvents();
}

int LiveObjectCount() {
    return hooks::LiveObjectCount();
}

void ResetMachine() {
    hooks::ResetFaultsAndCounts();
    SetCapabilities(Capabilities{});
    hooks::ResetParts();
}

}  // namespace sim
