// Test support: the session a program started by a test runs in, the same whatever the machine
// has: no D-Bus session bus (a program that would start one, or use the desktop's, is told there
// is none) and the user's folders in a temporary folder of the test's own.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>

#include "platform/testing/background_process.h"

// Environment entries for a program started by a test; `more` is added over them.
inline std::map<std::string, std::string> PrivateSession(
    std::map<std::string, std::string> more = {}) {
    const std::string folder = MakeTemporaryDirectory();
    std::map<std::string, std::string> session = {
        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"}, {"XDG_RUNTIME_DIR", folder + "/runtime"},
        {"XDG_CONFIG_HOME", folder + "/config"},   {"XDG_CACHE_HOME", folder + "/cache"},
        {"XDG_DATA_HOME", folder + "/data"},       {"XDG_STATE_HOME", folder + "/state"},
    };
    for (const char* name : {"runtime", "config", "cache", "data", "state"})
        mkdir((folder + "/" + name).c_str(), 0700);
    for (auto& [name, value] : more) session[name] = value;
    return session;
}
