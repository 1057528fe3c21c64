// Whole-or-nothing output: a private temporary file beside the destination, then a rename.
#include "platform/files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#endif

#include "platform/files/windows_path.h"

namespace files {

bool detail::gUnnamedFiles = true;
void (*detail::gBeforeRename)(const std::string& path) = nullptr;

namespace {

namespace fs = std::filesystem;

std::string Failure(const std::string& path, const std::string& cause) {
    return "cannot write " + path + ": " + cause;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return "";
    return path.substr(0, slash + 1);
}

// A name in the destination's folder that no other writer picks: process id, a counter
// and the clock, hidden with a leading dot.
std::string TemporaryName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    const auto now = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    char suffix[80];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%u-%llx", static_cast<long>(getpid()),
                  counter.fetch_add(1), now);
    const std::string folder = FolderOf(path);
    return folder + "." + path.substr(folder.size()) + suffix;
}

// What a name holds, as far as writing over it goes.
enum class Standing { kNothing, kReplaceable, kDirectory, kOther };

#ifdef _WIN32
constexpr int kCreateFlags = _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT;
int Sync(int fd) {
    return _commit(fd);
}
bool RenameOver(const std::string& from, const std::string& to) {
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
// Windows' own words for the last failure of one of its calls.
std::string LastErrorText() {
    const DWORD code = GetLastError();
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof text, nullptr);
    std::string said(text, length);
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == '.'))
        said.pop_back();
    return said.empty() ? "error " + std::to_string(code) : said;
}
std::string RenameFailure() {
    return LastErrorText();
}
// Asked of Windows itself: the C library's stat takes not every form of path Windows does
// (not a long path's root, "\\?\c:\"). `follow`: what a link at the name leads to.
bool StandingAt(const std::string& path, bool follow, Standing& standing, std::string& cause) {
    (void)follow;  // the attributes of a link to a folder say "folder" as well
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            standing = Standing::kNothing;
            return true;
        }
        SetLastError(code);
        cause = LastErrorText();
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        standing = Standing::kOther;
    else if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        standing = Standing::kDirectory;
    else
        standing = Standing::kReplaceable;
    return true;
}
#else
constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
int Sync(int fd) {
    return fsync(fd);
}
bool RenameOver(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
std::string RenameFailure() {
    return std::strerror(errno);
}
bool StandingAt(const std::string& path, bool follow, Standing& standing, std::string& cause) {
    std::error_code ec;
    const fs::file_status status = follow ? fs::status(path, ec) : fs::symlink_status(path, ec);
    if (ec && status.type() != fs::file_type::not_found) {
        cause = ec.message();
        return false;
    }
    switch (status.type()) {
        case fs::file_type::not_found:
            standing = Standing::kNothing;
            break;
        case fs::file_type::regular:
        case fs::file_type::symlink:
            standing = Standing::kReplaceable;
            break;
        case fs::file_type::directory:
            standing = Standing::kDirectory;
            break;
        default:
            standing = Standing::kOther;
            break;
    }
    return true;
}
#endif

// What stands at the destination may be replaced only when it is a regular file, a link or
// nothing; anything else is refused before a byte is written. In the Windows build a device
// is told by its name, without opening it.
bool DestinationReplaceable(const std::string& path, std::string& error) {
#ifdef _WIN32
    if (const std::string device = windows_path::DeviceReason(path); !device.empty()) {
        error = Failure(path, device);
        return false;
    }
#endif
    Standing standing = Standing::kNothing;
    std::string cause;
    if (!StandingAt(path, false, standing, cause)) {
        error = Failure(path, cause);
        return false;
    }
    switch (standing) {
        case Standing::kNothing:
        case Standing::kReplaceable:
            return true;
        case Standing::kDirectory:
            error = Failure(path, "it is a directory");
            return false;
        case Standing::kOther:
            break;
    }
    error = Failure(path, "it is not a regular file");
    return false;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const size_t chunk = std::min<size_t>(bytes.size(), size_t{1} << 30);
        const auto written = ::write(fd, bytes.data(), static_cast<unsigned>(chunk));
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

// Writes the bytes to `fd`, synced when asked; 0, or the errno of what failed.
int Fill(int fd, std::string_view bytes, Durability durability) {
    if (!WriteAll(fd, bytes)) return errno;
    if (durability == Durability::kFlushed && Sync(fd) != 0) return errno;
    return 0;
}

enum class Outcome { kWritten, kUnavailable, kFailed };

// Linux: the bytes go into a file that has no name until all of them are there, so a kill
// during the write leaves nothing at all; the temporary name is given just before the
// rename. Unavailable where the file system or /proc does not allow it.
Outcome WriteUnnamed(const std::string& path, std::string_view bytes, Durability durability,
                     std::string& temporary, std::string& error) {
#if defined(O_TMPFILE)
    if (!detail::gUnnamedFiles) return Outcome::kUnavailable;
    const std::string folder = FolderOf(path);
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return Outcome::kUnavailable;
    int cause = Fill(fd, bytes, durability);
    if (cause != 0) {
        ::close(fd);
        error = Failure(path, std::strerror(cause));
        return Outcome::kFailed;
    }
    char self[64];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    int linked = -1;
    for (int attempt = 0; attempt < 16 && linked != 0; ++attempt) {
        temporary = TemporaryName(path);
        linked = ::linkat(AT_FDCWD, self, AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW);
        if (linked != 0 && errno != EEXIST) break;
    }
    cause = linked == 0 ? 0 : errno;
    if (::close(fd) != 0 && linked == 0) {
        error = Failure(path, std::strerror(errno));
        ::unlink(temporary.c_str());
        return Outcome::kFailed;
    }
    return cause == 0 ? Outcome::kWritten : Outcome::kUnavailable;
#else
    (void)path, (void)bytes, (void)durability, (void)temporary, (void)error;
    return Outcome::kUnavailable;
#endif
}

// Elsewhere: a new file of ours under a hidden name, removed again if the write fails.
bool WriteNamed(const std::string& path, std::string_view bytes, Durability durability,
                std::string& temporary, std::string& error) {
    // O_EXCL: the temporary file is always a new one of ours, never a planted link.
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = TemporaryName(path);
        fd = ::open(temporary.c_str(), kCreateFlags, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = Failure(path, std::strerror(errno));
        return false;
    }
    int cause = Fill(fd, bytes, durability);
    if (::close(fd) != 0 && cause == 0) cause = errno;
    if (cause != 0) {
        error = Failure(path, std::strerror(cause));
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string& error,
                    Durability durability) {
    if (path.empty()) {
        error = "cannot write a file with an empty name";
        return false;
    }
    if (!DestinationReplaceable(path, error)) return false;

    std::string temporary;
    switch (WriteUnnamed(path, bytes, durability, temporary, error)) {
        case Outcome::kWritten:
            break;
        case Outcome::kFailed:
            return false;
        case Outcome::kUnavailable:
            if (!WriteNamed(path, bytes, durability, temporary, error)) return false;
            break;
    }
    // Checked again just before the rename, which replaces a link itself, not its target.
    if (!DestinationReplaceable(path, error)) {
        ::unlink(temporary.c_str());
        return false;
    }
    if (detail::gBeforeRename) detail::gBeforeRename(path);
    if (!RenameOver(temporary, path)) {
        error = Failure(path, RenameFailure());
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

bool CanWrite(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "cannot write a file with an empty name";
        return false;
    }
    if (!DestinationReplaceable(path, error)) return false;
    const std::string named = FolderOf(path);
    const std::string folder(named.empty() ? std::string_view(".") : std::string_view(named));
    // Named without its closing separator, but for a root ("/", "c:\", "\\?\c:\"), and
    // asked so: with it, a file would be "not found".
    std::string shown = folder;
    while (shown.size() > std::max<size_t>(windows_path::RootLength(shown), 1) &&
           (shown.back() == '/' || shown.back() == '\\'))
        shown.pop_back();
    Standing standing = Standing::kNothing;
    std::string cause;
    if (!StandingAt(shown, true, standing, cause)) {  // a link to a folder is a folder
        error = Failure(path, cause);
        return false;
    }
    if (standing == Standing::kNothing) {
        error = Failure(path, "the folder " + shown + " does not exist");
        return false;
    }
    if (standing != Standing::kDirectory) {
        error = Failure(path, shown + " is not a folder");
        return false;
    }
#ifndef _WIN32
    // The rights of this process (effective ids), and a read-only file system.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
        error =
            Failure(path, "the folder " + shown + " cannot be written to: " + std::strerror(errno));
        return false;
    }
#endif
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    const fs::path left = fs::weakly_canonical(fs::absolute(a, ec), ec);
    if (ec) return false;
    const fs::path right = fs::weakly_canonical(fs::absolute(b, ec), ec);
    return !ec && left == right;
}

}  // namespace files
