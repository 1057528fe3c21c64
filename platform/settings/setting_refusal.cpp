// Settings' values echoed safely in messages, and the refusal of a malformed one.
#include "platform/settings/setting_refusal.h"

#include <cstdio>
#include <cstdlib>

namespace settings {

std::string EchoedValue(std::string_view value) {
    constexpr size_t kShown = 80;
    std::string echoed;
    // Unsigned, so that bytes from 0x80 up stay positive: as a negative char, 0x80 would be
    // formatted as FFFFFF80 and cut to \xFF.
    for (unsigned char c : value.substr(0, kShown)) {
        if (c >= 0x20 && c < 0x7F) {
            echoed += static_cast<char>(c);
        } else {
            // A backslash, x, two hex digits and the terminating null.
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            echoed += escape;
        }
    }
    if (value.size() > kShown) echoed += "... (" + std::to_string(value.size()) + " bytes)";
    return echoed;
}

void RefuseSetting(std::string_view variable, std::string_view value, std::string_view why) {
    // A string_view need not end in a null, so its length goes along as the int that %.*s takes.
    std::fprintf(stderr, "winsim: %.*s=%s: %.*s\n", static_cast<int>(variable.size()),
                 variable.data(), EchoedValue(value).c_str(), static_cast<int>(why.size()),
                 why.data());
    std::exit(2);
}

}  // namespace settings
