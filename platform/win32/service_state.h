// The state of a Win32 service: one per process, read and changed with the desktop locked,
// and back to its defaults when tests start a fresh machine.
#pragma once

#include "platform/hooks.h"
#include "platform/win32/window_registry.h"

namespace winsim {

template <typename State>
State& ServiceState() {
    static State* state = new State;  // outlives every static user
    return *state;
}

// Call once at start-up, as `const bool kReset = ResetWithMachine<State>();`.
template <typename State>
bool ResetWithMachine() {
    hooks::RegisterReset([] {
        auto lock = LockDesktop();
        ServiceState<State>() = State{};
    });
    return true;
}

}  // namespace winsim
