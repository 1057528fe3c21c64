// The Linux side of starting a Windows program: command line, drive C:, signals, settings.
#include "platform/win32/process_entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/display/display_backend.h"
#include "platform/settings/setting_refusal.h"
#include "platform/settings/settings.h"
#include "platform/win32/message_queue.h"
#include "platform/win32/quit_after.h"

namespace winsim {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void CannotStart(const std::string& why) {
    std::fprintf(stderr, "winsim: %s\n", why.c_str());
    std::exit(2);
}

constexpr int kCaptureFailedStatus = 3;
constexpr char kRunDirectoryPrefix[] = "winsim-session-";
constexpr char kDriveLink[] = "c:";

// Removed at exit, also after a fatal report's exit(). While the process lives it holds a
// lock on it: a run directory nobody holds belongs to a process that is gone.
std::string gRunDirectory;
int gRunDirectoryLock = -1;

// Takes away the "c:" link and then the directory, only if nothing else was left in it.
void RemoveRunDirectoryAt(int parent, const char* name) {
    const int dir = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    struct stat link {};
    if (fstatat(dir, kDriveLink, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode))
        unlinkat(dir, kDriveLink, 0);
    close(dir);
    unlinkat(parent, name, AT_REMOVEDIR);
}

void RemoveRunDirectory() {
    if (gRunDirectory.empty()) return;
    RemoveRunDirectoryAt(AT_FDCWD, gRunDirectory.c_str());
    if (gRunDirectoryLock >= 0) close(gRunDirectoryLock);
    gRunDirectoryLock = -1;
    gRunDirectory.clear();
}

// Nothing survives SIGKILL, so a run that ended without its clean-up (killed, or ended at
// once by a second signal or a lost X server) leaves its run directory; the next start
// removes each of ours that no living process holds. One that has no "c:" link yet may be a
// run starting this very moment, before it took its lock: it is left alone for a minute.
void RemoveStaleRunDirectories(const fs::path& base) {
    DIR* listing = opendir(base.c_str());
    if (!listing) return;
    const int parent = dirfd(listing);
    const time_t now = std::time(nullptr);
    while (const dirent* entry = readdir(listing)) {
        if (std::strncmp(entry->d_name, kRunDirectoryPrefix, sizeof kRunDirectoryPrefix - 1) != 0)
            continue;
        const int dir =
            openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dir < 0) continue;
        struct stat info {
        }, link{};
        const bool ours = fstat(dir, &info) == 0 && info.st_uid == geteuid();
        const bool linked = fstatat(dir, kDriveLink, &link, AT_SYMLINK_NOFOLLOW) == 0;
        const bool old = now - info.st_mtime > 60;
        const bool abandoned = ours && (linked || old) && flock(dir, LOCK_EX | LOCK_NB) == 0;
        close(dir);  // also lets go of the lock just taken
        if (abandoned) RemoveRunDirectoryAt(parent, entry->d_name);
    }
    closedir(listing);
}

// Drive C is the program's own: made private when created, and refused when another user
// could plant a link in it (say, "alvenor.log" pointing at a file of ours).
bool PrepareDriveDirectory(const std::string& driveDirectory, std::string& error) {
    const std::string shown = settings::EchoedValue(driveDirectory);
    std::error_code ec;
    fs::create_directories(fs::path(driveDirectory).parent_path(), ec);
    if (mkdir(driveDirectory.c_str(), 0700) != 0 && errno != EEXIST) {
        error = "drive C: directory " + shown + " cannot be created (" + std::strerror(errno) +
                "); set WINSIM_DRIVE_C to a writable directory";
        return false;
    }
    struct stat info {};
    if (stat(driveDirectory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        error =
            "drive C: " + shown + " is not a directory; set WINSIM_DRIVE_C to a writable directory";
        return false;
    }
    if (info.st_uid != geteuid()) {
        error = "drive C: directory " + shown +
                " belongs to another user; set WINSIM_DRIVE_C to a directory of your own";
        return false;
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        error = "drive C: directory " + shown +
                " is writable by other users; make it private (chmod go-w)";
        return false;
    }
    // A FIFO would hold a program opening it for writing forever, a device would take what
    // is meant for a file, and a link would be written through (the saver opens its log with
    // a plain fopen, as on Windows): only regular files and folders belong on the drive.
    for (const auto& entry : fs::directory_iterator(driveDirectory, ec)) {
        const fs::file_type type = entry.symlink_status(ec).type();
        const std::string shownEntry = settings::EchoedValue(entry.path().string());
        if (type == fs::file_type::symlink) {
            error = "drive C: " + shownEntry +
                    " is a symbolic link, which a program writing there would write through; "
                    "remove it";
            return false;
        }
        if (type == fs::file_type::fifo || type == fs::file_type::socket ||
            type == fs::file_type::block || type == fs::file_type::character) {
            error = "drive C: " + shownEntry + " is not a regular file; remove it";
            return false;
        }
    }
    return true;
}

void OnQuitSignal(int) {
    RequestQuitFromSignal();
}

// The user's runtime folder when it is one; empty otherwise.
fs::path RuntimeFolder(const char* runtime) {
    std::error_code ec;
    if (runtime && *runtime == '/' && fs::is_directory(runtime, ec)) return runtime;
    return {};
}

// The temporary folder (TMPDIR, else /tmp), made absolute: the program changes into its run
// directory, and must still find it at the end.
fs::path TemporaryFolder() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return "/tmp";
    const fs::path absolute = fs::absolute(temp, ec);
    return ec ? fs::path("/tmp") : absolute;
}

// Makes a fresh private run directory under `base`, first removing the abandoned ones there;
// empty with errno set when it cannot.
std::string MakeRunDirectory(const fs::path& base) {
    RemoveStaleRunDirectories(base);
    std::string pattern = (base / (std::string(kRunDirectoryPrefix) + "XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) ? buffer.data() : "";  // private (0700) and unique
}

// Relative paths in the settings mean the directory the program was started from.
void PinRelativePath(std::string& path) {
    if (path.empty() || path.front() == '/') return;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (!ec) path = absolute.string();
}

const char* OrNull(const std::optional<std::string>& value) {
    return value ? value->c_str() : nullptr;
}

}  // namespace

std::string JoinCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) line += ' ';
        line += arguments[i];
    }
    return line;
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
            error = "WINSIM_DRIVE_C=" + settings::EchoedValue(driveC) + ": " + ec.message();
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

bool EnterRunDirectory(const std::string& driveDirectory, const char* runtimeFolder,
                       std::string& error) {
    if (!PrepareDriveDirectory(driveDirectory, error)) return false;
    // An XDG_RUNTIME_DIR the user cannot write to (after su without -, it still names the
    // first user's folder) gives way to the temporary folder, as when there is none.
    const fs::path runtime = RuntimeFolder(runtimeFolder), temporary = TemporaryFolder();
    std::string runDirectory = runtime.empty() ? "" : MakeRunDirectory(runtime);
    if (!runtime.empty() && runDirectory.empty()) {
        const std::string cause = std::strerror(errno);
        std::fprintf(stderr,
                     "winsim: cannot create a run directory under XDG_RUNTIME_DIR=%s (%s); it "
                     "goes under %s instead\n",
                     settings::EchoedValue(runtime.string()).c_str(), cause.c_str(),
                     settings::EchoedValue(temporary.string()).c_str());
    }
    if (runDirectory.empty()) runDirectory = MakeRunDirectory(temporary);
    if (runDirectory.empty()) {
        const std::string cause = std::strerror(errno);
        error = "cannot create a run directory under " + settings::EchoedValue(temporary.string()) +
                ": " + cause;
        return false;
    }
    const std::string link = runDirectory + "/" + kDriveLink;
    const int lock = open(runDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lock < 0 || flock(lock, LOCK_EX | LOCK_NB) != 0 ||
        symlink(driveDirectory.c_str(), link.c_str()) != 0 || chdir(runDirectory.c_str()) != 0) {
        error = "cannot prepare the run directory " + runDirectory + ": " + std::strerror(errno);
        if (lock >= 0) close(lock);
        RemoveRunDirectoryAt(AT_FDCWD, runDirectory.c_str());
        return false;
    }
    RemoveRunDirectory();  // a second call replaces the first run directory
    gRunDirectory = runDirectory;
    gRunDirectoryLock = lock;
    static bool registered = false;
    if (!registered) registered = std::atexit(RemoveRunDirectory) == 0;
    return true;
}

void InstallQuitSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // a second signal ends the process at once
    for (int quit : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(quit, &action, nullptr);
    // A reader that went away makes writes fail with EPIPE rather than end the program.
    std::signal(SIGPIPE, SIG_IGN);
}

int RunProgram(const LinuxOptions& options, WinMainFunction winMain) {
    return RunProgram(options, winMain, settings::Read(settings::ProcessEnvironment()));
}

int RunProgram(const LinuxOptions& options, WinMainFunction winMain,
               const settings::Reading& reading) {
    // Every setting is checked before the program starts, so a typo never runs on defaults.
    settings::Settings settings = settings::Checked(reading);
    std::string driveDirectory, error;
    if (!DriveDirectoryFrom(OrNull(settings.driveC), OrNull(settings.stateHome),
                            OrNull(settings.home), driveDirectory, error))
        CannotStart(error);
    PinRelativePath(settings.display.captureDirectory);
    if (!EnterRunDirectory(driveDirectory, OrNull(settings.runtimeDir), error)) CannotStart(error);
    settings::Install(settings);

    InstallQuitSignalHandlers();
    SetQuitAfterFrames(settings.quitAfterFrames);

    display::SetCommandLineHostWindow(options.host);
    std::string line = JoinCommandLine(options.windowsArguments);
    std::vector<char> commandLine(line.begin(), line.end());  // WinMain may change it in place
    commandLine.push_back('\0');
    const int result =
        winMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
    // A run asked to capture its frames that could not ends with a status of its own; the
    // reason was said on standard error when it happened.
    if (result == 0 && display::CaptureFailed()) return kCaptureFailedStatus;
    return result;
}

}  // namespace winsim
