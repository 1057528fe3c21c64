// The adapters' shader versions, seeded from the settings on first use.
#include "platform/d3d9/reported_capabilities.h"

#include <mutex>

#include "platform/settings/settings.h"

namespace d3d9 {
namespace {

// Keeps one process-wide pair of shader versions behind a mutex; readers get a copy and a writer
// replaces both versions under the lock, so no reader sees a mix of old and new.
struct CapabilityState {
    std::mutex mutex;
    Capabilities caps;
};

CapabilityState& State() {
    // Never deleted, so calls made while the program exits still find it.
    static CapabilityState* state = [] {
        auto* s = new CapabilityState;
        s->caps.vertexShaderVersion = settings::Current().vertexShaderVersion;
        s->caps.pixelShaderVersion = settings::Current().pixelShaderVersion;
        return s;
    }();
    return *state;
}

}  // namespace

Capabilities ReportedCapabilities() {
    CapabilityState& s = State();
    std::lock_guard lock(s.mutex);
    return s.caps;
}

void SetReportedCapabilities(const Capabilities& caps) {
    CapabilityState& s = State();
    std::lock_guard lock(s.mutex);
    s.caps = caps;
}

}  // namespace d3d9
