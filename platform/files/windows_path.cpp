#include "platform/files/windows_path.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace files::windows_path {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

bool IsDrive(std::string_view text) {
    return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

// The length of "\\?\" or "\\.\" at the start (the long and device namespaces), else 0.
size_t NamespacePrefix(std::string_view path) {
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
        (path[2] == '?' || path[2] == '.') && IsSeparator(path[3]))
        return 4;
    return 0;
}

// Past `count` names and their separators from `start` (a share's server and share name).
size_t PastNames(std::string_view path, size_t start, int count) {
    size_t i = start;
    for (int n = 0; n < count; ++n) {
        while (i < path.size() && !IsSeparator(path[i])) ++i;
        if (i < path.size()) ++i;
    }
    return i;
}

// Within a namespace (after "\\?\" or "\\.\", at `start`): the length of a drive's, a share's
// or a volume's root, else 0 (a device, a pipe, another object).
size_t NamespaceRootLength(std::string_view path, size_t start) {
    const std::string_view rest = path.substr(start);
    if (IsDrive(rest)) return start + (rest.size() > 2 && IsSeparator(rest[2]) ? 3 : 2);
    if (StartsWithNoCase(rest, "UNC") && rest.size() > 3 && IsSeparator(rest[3]))
        return PastNames(path, start + 4, 2);
    const size_t close = rest.find('}');
    if (StartsWithNoCase(rest, "Volume{") && close != std::string_view::npos)
        return start + close + 1 + (close + 1 < rest.size() && IsSeparator(rest[close + 1]));
    return 0;
}

// The device `part` (a path's last part) names, upper-cased, if it is one of the reserved
// names, else empty: what stands before an extension, a colon and trailing spaces counts.
std::string ReservedDevice(std::string_view part) {
    std::string base(part.substr(0, part.find_first_of(".:")));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN",    "AUX",
                                                               "NUL", "CONIN$", "CONOUT$"};
    const bool numbered = base.size() == 4 &&
                          (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
                          std::isdigit(static_cast<unsigned char>(base[3]));
    if (numbered || std::find(kNames.begin(), kNames.end(), base) != kNames.end()) return base;
    return "";
}

}  // namespace

size_t RootLength(std::string_view path) {
    if (const size_t prefix = NamespacePrefix(path)) {
        const size_t root = NamespaceRootLength(path, prefix);
        return root ? root : prefix;
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))
        return PastNames(path, 2, 2);
    if (IsDrive(path)) return path.size() > 2 && IsSeparator(path[2]) ? 3 : 2;
    return !path.empty() && IsSeparator(path[0]) ? 1 : 0;
}

std::string DeviceReason(std::string_view path) {
    const size_t prefix = NamespacePrefix(path);
    if (prefix && NamespaceRootLength(path, prefix) == 0) return "it names a device, not a file";
    if (prefix && path[2] == '?') return "";  // long paths keep every name as it is
    const size_t last = path.find_last_of("\\/");
    std::string_view part = last == std::string_view::npos ? path : path.substr(last + 1);
    if (last == std::string_view::npos && IsDrive(part)) part.remove_prefix(2);  // "c:nul"
    const std::string device = ReservedDevice(part);
    return device.empty() ? "" : "it names the device " + device + ", not a file";
}

}  // namespace files::windows_path
