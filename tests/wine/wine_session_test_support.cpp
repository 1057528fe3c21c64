#include "tests/wine/wine_session_test_support.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/testing/private_session.h"
#include "platform/testing/process_runner.h"

namespace {

// Wine's first start in a new prefix takes tens of seconds; a hang fails the test instead.
constexpr double kPrefixSeconds = 240;
constexpr double kStopSeconds = 60;

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate =
            std::filesystem::path(folders.substr(start, end - start)) / name;
        if (!candidate.parent_path().empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return "";
}

}  // namespace

std::string WindowsBuildFolder() {
    const char* folder = std::getenv("ALVENOR_WINDOWS_BUILD");
    return folder ? folder : "";
}

bool WineSession::create(std::string& error) {
    wine_ = FindProgram("wine");
    wineserver_ = FindProgram("wineserver");
    if (wine_.empty() || wineserver_.empty()) {
        error = "wine is not installed";
        return false;
    }
    session_ = PrivateSession();
    prefix_ = MakeTemporaryDirectory() + "/prefix";
    const ProcessResult made =
        RunProcess(wine_, {"wineboot", "-i"}, environment(""), kPrefixSeconds);
    stopProcesses();
    if (!made.exited || made.exitStatus != 0) {
        error = "wineboot failed: " + made.standardError;
        return false;
    }
    return true;
}

void WineSession::stopProcesses() const {
    if (prefix_.empty()) return;
    RunProcess(wineserver_, {"-k"}, environment(""), kStopSeconds);
    RunProcess(wineserver_, {"-w"}, environment(""), kStopSeconds);
}

void WineSession::destroy() {
    if (prefix_.empty()) return;
    stopProcesses();
    std::error_code ignored;
    // The prefix and the temporary folder around it are ours.
    std::filesystem::remove_all(std::filesystem::path(prefix_).parent_path(), ignored);
    prefix_.clear();
}

std::map<std::string, std::string> WineSession::environment(const std::string& display) const {
    // Wine asks the session bus for devices and disks: a private session with none, so that no
    // bus daemon is launched for it (with a window of its own on the test's server).
    std::map<std::string, std::string> environment = session_;
    environment.insert({{"WINEPREFIX", prefix_},
                        {"WINEDLLOVERRIDES", "mscoree,mshtml="},
                        {"WINEDEBUG", "-all"},
                        {"WINEARCH", "win64"},
                        {"DISPLAY", display}});
    return environment;
}
