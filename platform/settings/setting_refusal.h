// How a setting's value is shown in messages, and how a malformed one ends the process.
#pragma once

#include <string>
#include <string_view>

namespace settings {

// A setting's value as messages echo it: its first 80 bytes, each byte outside printable
// ASCII as \xNN, then "... (N bytes)" when it is longer.
std::string EchoedValue(std::string_view value);

// Refuses a malformed setting: one line "winsim: VARIABLE=value: why" on standard error,
// the value echoed as above, then exit status 2.
[[noreturn]] void RefuseSetting(std::string_view variable, std::string_view value,
                                std::string_view why);

}  // namespace settings
