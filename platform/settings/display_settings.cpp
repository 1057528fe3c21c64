// The display's setting values parsed; a bad value is never replaced by a default.
#include "platform/settings/display_settings.h"

#include <charconv>
#include <string>

namespace display {
namespace {

constexpr int kMaxMonitorSide = 16384;
// With sides up to 16384 and at most 16 monitors, the x positions add up to 262144 at the most,
// far inside an int.
constexpr int kMaxRefreshHz = 1000;
// More than any desktop has; each simulated monitor costs a picture and its frames.
constexpr size_t kMaxMonitors = 16;

// The whole text must be the number: "60Hz" stops at 'H' before the end and fails, as do a leading
// space or '+'. Overflow shows up in ec. `value` may already be overwritten when the range test
// fails.
bool ParseBoundedInt(std::string_view text, int low, int high, int& value) {
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// "WxH" or "WxH@HZ".
bool ParseMonitor(std::string_view text, Monitor& monitor) {
    // Without '@' the search gives npos, so `size` is the whole text and refreshHz keeps the value
    // the Monitor was created with.
    size_t at = text.find('@');
    std::string_view size = text.substr(0, at);
    if (at != std::string_view::npos &&
        !ParseBoundedInt(text.substr(at + 1), 1, kMaxRefreshHz, monitor.refreshHz))
        return false;
    // Splits at the first 'x', so in "800x600x2" the height part is "600x2" and is refused.
    size_t x = size.find('x');
    if (x == std::string_view::npos) return false;
    return ParseBoundedInt(size.substr(0, x), 1, kMaxMonitorSide, monitor.width) &&
           ParseBoundedInt(size.substr(x + 1), 1, kMaxMonitorSide, monitor.height);
}

}  // namespace

std::vector<Monitor> DefaultMonitors() {
    Monitor monitor;
    monitor.width = 1024;
    monitor.height = 768;
    monitor.refreshHz = 60;
    return {monitor};
}

// Widths 1024 and 800 give x positions 0 and 1024, with the top edges level.
void ArrangeSideBySide(std::vector<Monitor>& monitors) {
    int x = 0;
    for (Monitor& monitor : monitors) {
        monitor.x = x;
        monitor.y = 0;
        x += monitor.width;
    }
}

// `config` is written only once the whole text has been accepted, so a failure leaves the earlier
// configuration as it was.
bool ParseDisplayValue(std::string_view text, DisplayConfig& config, std::string& error) {
    if (text == "desktop") {
        config.kind = DisplayConfig::Kind::Desktop;
        config.monitors.clear();
        return true;
    }
    constexpr std::string_view kHeadless = "headless";
    // The second test refuses a longer word such as "headless2"; only the end of the text or ':'
    // may follow.
    if (text.substr(0, kHeadless.size()) != kHeadless ||
        (text.size() > kHeadless.size() && text[kHeadless.size()] != ':')) {
        error = "expected headless[:WxH[@HZ][,WxH[@HZ]...]] or desktop";
        return false;
    }
    std::vector<Monitor> monitors;
    if (text.size() == kHeadless.size()) {
        monitors = DefaultMonitors();
    } else {
        std::string_view list = text.substr(kHeadless.size() + 1);
        while (true) {
            size_t comma = list.find(',');
            // Checked before parsing, so a seventeenth entry gives this message even if it is
            // malformed.
            if (monitors.size() == kMaxMonitors) {
                error = "at most " + std::to_string(kMaxMonitors) + " monitors";
                return false;
            }
            Monitor monitor;
            if (!ParseMonitor(list.substr(0, comma), monitor)) {
                error = "each monitor is WxH or WxH@HZ, sides 1 to 16384, refresh 1 to 1000 Hz";
                return false;
            }
            monitors.push_back(monitor);
            if (comma == std::string_view::npos) break;
            // Drops the parsed entry and its comma. A trailing comma leaves an empty list, which
            // the next round refuses as a bad monitor.
            list.remove_prefix(comma + 1);
        }
    }
    ArrangeSideBySide(monitors);
    config.kind = DisplayConfig::Kind::Headless;
    config.monitors = std::move(monitors);
    return true;
}

bool ParseVsyncValue(std::string_view text, bool& vsync, std::string& error) {
    if (text == "0" || text == "1") {
        vsync = text == "1";
        return true;
    }
    error = "expected 0 or 1";
    return false;
}

}  // namespace display
