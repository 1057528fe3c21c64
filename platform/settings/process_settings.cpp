// The process's one settings value: read from its environment on first use, or installed by
// the process entry at start.
#include <mutex>

#include "platform/settings/settings.h"

namespace settings {
namespace {

struct Installed {
    std::once_flag read;
    Settings settings;
};

Installed& TheInstalled() {
    static auto* installed = new Installed;  // never destroyed: threads may read it to the end
    return *installed;
}

}  // namespace

const Settings& Current() {
    Installed& installed = TheInstalled();
    std::call_once(installed.read,
                   [&] { installed.settings = Checked(Read(ProcessEnvironment())); });
    return installed.settings;
}

void Install(const Settings& settings) {
    Installed& installed = TheInstalled();
    std::call_once(installed.read, [] {});
    installed.settings = settings;
}

}  // namespace settings
