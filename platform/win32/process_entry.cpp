// The Linux side of starting a Windows program: command line, drive C:, signals, settings.
#include "platform/win32/process_entry.h"

#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/display/display_config.h"
#include "platform/sim.h"
#include "platform/win32/winsim_hooks.h"

namespace winsim {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void BadEnvironment(const char* variable, const char* value, const std::string& why) {
    std::fprintf(stderr, "winsim: %s=%s: %s\n", variable, value, why.c_str());
    std::exit(2);
}

[[noreturn]] void CannotStart(const std::string& why) {
    std::fprintf(stderr, "winsim: %s\n", why.c_str());
    std::exit(2);
}

// Removed at exit, also after a fatal report's exit().
std::string gRunDirectory;

void RemoveRunDirectory() {
    if (gRunDirectory.empty()) return;
    std::error_code ec;
    fs::remove(fs::path(gRunDirectory) / "c:", ec);
    fs::remove(gRunDirectory, ec);  // only if the program left nothing else there
}

void OnQuitSignal(int) {
    RequestQuitFromSignal();
}

fs::path RunDirectoryBase() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        std::error_code ec;
        if (fs::is_directory(runtime, ec)) return runtime;
    }
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : temp;
}

// Relative paths in the settings mean the directory the program was started from.
void PinRelativePath(const char* variable) {
    const char* value = std::getenv(variable);
    if (!value || !*value || *value == '/') return;
    std::error_code ec;
    fs::path absolute = fs::absolute(value, ec);
    if (!ec) setenv(variable, absolute.c_str(), 1);
}

}  // namespace

std::string JoinCommandLine(int argc, const char* const* argv) {
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += ' ';
        line += argv[i];
    }
    return line;
}

bool ParseQuitAfter(std::string_view text, int& frames, std::string& error) {
    int value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end || value < 1 || value > 1'000'000'000) {
        error = "expected a frame count from 1 to 1000000000";
        return false;
    }
    frames = value;
    return true;
}

bool DriveDirectoryFrom(const char* driveC, const char* stateHome, const char* home,
                        std::string& directory, std::string& error) {
    if (driveC) {
        if (!*driveC) {
            error = "WINSIM_DRIVE_C is empty; expected a directory";
            return false;
        }
        std::error_code ec;
        fs::path absolute = fs::absolute(driveC, ec);
        if (ec) {
            error = "WINSIM_DRIVE_C=" + std::string(driveC) + ": " + ec.message();
            return false;
        }
        directory = absolute.lexically_normal().string();
        return true;
    }
    // A relative XDG_STATE_HOME is to be ignored, as the base-directory rules say.
    if (stateHome && *stateHome == '/') {
        directory = (fs::path(stateHome) / "alvenor" / "c").string();
        return true;
    }
    if (home && *home == '/') {
        directory = (fs::path(home) / ".local" / "state" / "alvenor" / "c").string();
        return true;
    }
    error = "no place for drive C: set WINSIM_DRIVE_C to a directory (HOME is not set)";
    return false;
}

bool EnterRunDirectory(const std::string& driveDirectory, std::string& error) {
    std::error_code ec;
    fs::create_directories(driveDirectory, ec);
    if (!fs::is_directory(driveDirectory, ec)) {
        error = "drive C: directory " + driveDirectory +
                " cannot be created; set WINSIM_DRIVE_C to a writable directory";
        return false;
    }
    std::string pattern = (RunDirectoryBase() / "winsim-run-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {  // private (0700) and unique
        error = "cannot create a run directory from " + pattern;
        return false;
    }
    const std::string runDirectory = buffer.data();
    const std::string link = runDirectory + "/c:";
    if (symlink(driveDirectory.c_str(), link.c_str()) != 0 || chdir(runDirectory.c_str()) != 0) {
        error = "cannot prepare the run directory " + runDirectory;
        fs::remove(link, ec);
        fs::remove(runDirectory, ec);
        return false;
    }
    const bool firstTime = gRunDirectory.empty();
    RemoveRunDirectory();  // a second call replaces the first run directory
    gRunDirectory = runDirectory;
    if (firstTime) std::atexit(RemoveRunDirectory);
    return true;
}

void InstallQuitSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second signal ends the process at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int RunProgram(int argc, const char* const* argv, WinMainFunction winMain) {
    // Every setting is checked before the program starts, so a typo never runs on defaults.
    (void)display::ConfigFromEnvironment();
    sim::CheckEnvironment();
    int quitAfter = 0;
    if (const char* value = std::getenv("WINSIM_QUIT_AFTER")) {
        std::string error;
        if (!ParseQuitAfter(value, quitAfter, error))
            BadEnvironment("WINSIM_QUIT_AFTER", value, error);
    }
    std::string driveDirectory, error;
    if (!DriveDirectoryFrom(std::getenv("WINSIM_DRIVE_C"), std::getenv("XDG_STATE_HOME"),
                            std::getenv("HOME"), driveDirectory, error))
        CannotStart(error);
    PinRelativePath("WINSIM_CAPTURE");
    if (!EnterRunDirectory(driveDirectory, error)) CannotStart(error);

    InstallQuitSignalHandlers();
    SetQuitAfterFrames(quitAfter);

    std::string line = JoinCommandLine(argc, argv);
    std::vector<char> commandLine(line.begin(), line.end());  // WinMain may change it in place
    commandLine.push_back('\0');
    return winMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}

}  // namespace winsim
