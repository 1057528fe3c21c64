// What the parts of the stand-in platform share to implement the controls of sim.h.
#pragma once

#include <functional>

namespace sim::detail {

// Each part of the platform that keeps simulated-machine state registers how to reset it;
// ResetMachine runs every registered reset. Register from a static initialiser or on first use.
void RegisterReset(std::function<void()> reset);

}  // namespace sim::detail
