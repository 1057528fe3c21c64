// Keeping libdbus from launching a session bus of its own.
#include "platform/display/toolkit/session_bus.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace display {
namespace {

constexpr char kAddressVariable[] = "DBUS_SESSION_BUS_ADDRESS";
// An address libdbus refuses at once, without starting anything.
constexpr char kNoBus[] = "disabled:";

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

}  // namespace

void KeepTheToolkitFromLaunchingASessionBus() {
    if (Set(kAddressVariable)) return;
    // libdbus's own default, taken before it falls back to launching one.
    if (Set("XDG_RUNTIME_DIR")) {
        const std::string socket = std::string(std::getenv("XDG_RUNTIME_DIR")) + "/bus";
        struct stat info;
        if (stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return;
    }
    setenv(kAddressVariable, kNoBus, 1);
}

}  // namespace display
