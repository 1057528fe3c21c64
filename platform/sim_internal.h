// What the parts of the stand-in platform share to implement the controls of sim.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace sim::detail {

// Each part of the platform that keeps simulated-machine state registers how to reset it;
// ResetMachine runs every registered reset. Register from a static initialiser or on first use.
void RegisterReset(std::function<void()> reset);

// A setting's value as messages echo it: its first 80 bytes, each byte outside printable
// ASCII as \xNN, then "... (N bytes)" when it is longer.
std::string EchoedValue(std::string_view value);

// Refuses a malformed setting: one line "winsim: VARIABLE=value: why" on standard error,
// the value echoed as above, then exit status 2.
[[noreturn]] void RefuseSetting(const char* variable, std::string_view value, std::string_view why);

}  // namespace sim::detail
