// Reading the settings from an environment: each variable's values, and the message that
// refuses a malformed one. A bad value is never replaced by a default.
#include "platform/settings/settings.h"

#include <charconv>
#include <cstdlib>

#include "platform/settings/setting_refusal.h"

namespace settings {
namespace {

// Keeps empty parts so that the callers can refuse them: "a," gives "a" and "", and an empty text
// gives one empty part.
std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    // With <= the empty part after a trailing comma is still taken, as start then equals the size.
    // Once no comma is left, start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) comma = text.size();
        parts.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

// The calls the stand-in can be told to fail, by the names WINSIM_FAIL takes: a name outside
// this list is a typo that would otherwise run the program with nothing failing.
constexpr std::string_view kFailableCalls[] = {
    "RegisterClassExA",
    "CreateWindowExA",
    "Direct3DCreate9",
    "GetDeviceCaps",
    "GetAdapterDisplayMode",
    "CreateDevice",
    "CreateVertexDeclaration",
    "D3DXCompileShader",
    "CreateTexture",
    "GetSurfaceLevel",
    "D3DXLoadSurfaceFromMemory",
    "CreateVertexBuffer",
    "Lock",
    "IndexBuffer::Lock",
    "BeginScene",
};

// An exact, case-sensitive comparison.
bool IsFailableCall(std::string_view name) {
    for (std::string_view known : kFailableCalls)
        if (name == known) return true;
    return false;
}

// "2.0" -> 0x0200, "1.1" -> 0x0101; -1 on anything else.
int ParseShaderVersion(const std::string& text) {
    // The size is tested first, so the three characters exist before they are indexed. The major
    // digit may be 0 to 3, the minor 0 to 9.
    if (text.size() != 3 || text[1] != '.' || text[0] < '0' || text[0] > '3' || text[2] < '0' ||
        text[2] > '9')
        return -1;
    // Major in the high byte, minor in the low one: "1.4" gives 1 << 8 | 4 = 0x0104.
    return ((text[0] - '0') << 8) | (text[2] - '0');
}

// True only when the whole text is one number from low to high. from_chars skips no leading space
// and reports overflow in ec; ptr == end refuses a tail, as in "2x". The number is stored before
// its range is tested, so "-1" with low 1 returns false with -1 already in value: use value only
// after true.
bool ParseWholeNumber(std::string_view text, int low, int high, int& value) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return !text.empty() && ec == std::errc() && ptr == end && value >= low && value <= high;
}

// Reads one variable after another in the order of the header; the first malformed one ends
// the reading.
class Reader {
  public:
    explicit Reader(const Environment& environment) : environment_(environment) {}

    std::optional<std::string> Get(std::string_view variable) { return environment_(variable); }

    // Returns false each time, so that a section can record its refusal and stop in one return
    // statement.
    bool Refuse(std::string_view variable, const std::string& value, std::string why) {
        refusal_ = Refusal{std::string(variable), value, std::move(why)};
        return false;
    }

    // Moves the refusal out, so it is called once, after the sections have run; it gives nothing
    // when no value was refused.
    std::optional<Refusal> TakeRefusal() { return std::move(refusal_); }

  private:
    // A reference, not a copy: the environment must outlive the reader.
    const Environment& environment_;
    std::optional<Refusal> refusal_;
};

// The order matters here: the display kind must be settled by WINSIM_DISPLAY or DISPLAY before
// WINSIM_CAPTURE is judged against it. False means that a refusal is recorded in the reader.
bool ReadDisplay(Reader& reader, Settings& settings) {
    display::DisplayConfig& config = settings.display;
    std::string error;
    settings.desktopName = reader.Get("DISPLAY").value_or("");
    if (const auto value = reader.Get("WINSIM_DISPLAY")) {
        if (!display::ParseDisplayValue(*value, config, error))
            return reader.Refuse("WINSIM_DISPLAY", *value, error);
    } else if (!settings.desktopName.empty()) {
        // Reached only without WINSIM_DISPLAY, which therefore wins over DISPLAY. An empty DISPLAY
        // counts as unset and leaves the kind at None.
        config.kind = display::DisplayConfig::Kind::Desktop;
    }
    if (const auto value = reader.Get("WINSIM_CAPTURE")) {
        if (value->empty()) return reader.Refuse("WINSIM_CAPTURE", *value, "expected a directory");
        config.captureDirectory = *value;
        // Only the headless display keeps what it presents; on the desktop the setting would
        // be without effect, and a run asked to capture must not pass for one that did.
        if (config.kind == display::DisplayConfig::Kind::Desktop)
            return reader.Refuse("WINSIM_CAPTURE", *value,
                                 "frames are captured on the headless display only "
                                 "(WINSIM_DISPLAY=headless...), not on the desktop");
    }
    if (const auto value = reader.Get("WINSIM_VSYNC")) {
        if (!display::ParseVsyncValue(*value, config.vsync, error))
            return reader.Refuse("WINSIM_VSYNC", *value, error);
    }
    if (const auto value = reader.Get("WINSIM_PRESENT_COUNTS")) {
        // The same 0 or 1 grammar as WINSIM_VSYNC, so its parser serves here with another target.
        if (!display::ParseVsyncValue(*value, config.reportPresentCounts, error))
            return reader.Refuse("WINSIM_PRESENT_COUNTS", *value, error);
    }
    return true;
}

bool ReadMachine(Reader& reader, Settings& settings) {
    if (const auto fail = reader.Get("WINSIM_FAIL")) {
        for (const std::string& name : SplitList(*fail)) {
            // Also catches a WINSIM_FAIL that is set but empty, since SplitList then gives one
            // empty name.
            if (name.empty())
                return reader.Refuse("WINSIM_FAIL", *fail,
                                     "expected Name[,Name...] with no empty name");
            if (!IsFailableCall(name))
                return reader.Refuse("WINSIM_FAIL", *fail,
                                     "no call named '" + EchoedValue(name) +
                                         "' can be made to fail (see the README's list)");
            // Names are kept in the order given, repeated ones included.
            settings.failing.push_back(name);
        }
    }
    if (const auto caps = reader.Get("WINSIM_CAPS")) {
        for (const std::string& item : SplitList(*caps)) {
            size_t eq = item.find('=');
            std::string key = item.substr(0, eq);
            // Without an '=' the version is -1 straight away: eq + 1 would wrap round to 0 and the
            // whole item would be parsed as a version, so that a bare "1.1" would pass this step.
            int version = eq == std::string::npos ? -1 : ParseShaderVersion(item.substr(eq + 1));
            if (version < 0 || (key != "vs" && key != "ps"))
                return reader.Refuse("WINSIM_CAPS", *caps,
                                     "expected vs=M.N and/or ps=M.N, for example vs=1.1,ps=2.0");
            // The upper half tells vertex (0xFFFE) from pixel (0xFFFF), the lower half is the
            // version: vs=1.1 gives 0xFFFE0101. The version is not negative here, so the cast
            // cannot spill into the upper half. A key given twice keeps its last version, one not
            // given its default.
            if (key == "vs")
                settings.vertexShaderVersion = 0xFFFE0000u | static_cast<uint32_t>(version);
            else
                settings.pixelShaderVersion = 0xFFFF0000u | static_cast<uint32_t>(version);
        }
    }
    return true;
}

bool ReadGpu(Reader& reader, Settings& settings) {
    if (const auto value = reader.Get("WINSIM_THREADS")) {
        // 0 is refused although it is the default: leaving the choice to the device is said by
        // leaving the variable unset.
        if (!ParseWholeNumber(*value, 1, kMaxDeviceThreads, settings.deviceThreads))
            return reader.Refuse(
                "WINSIM_THREADS", *value,
                "expected a whole number from 1 to " + std::to_string(kMaxDeviceThreads));
    }
    if (const auto value = reader.Get("WINSIM_GPU")) {
        // Compared as exact text, so another case or a trailing space is refused.
        if (*value == "auto")
            settings.gpu = GpuChoice::Auto;
        else if (*value == "software")
            settings.gpu = GpuChoice::Software;
        else if (*value == "opengl")
            settings.gpu = GpuChoice::OpenGl;
        else
            return reader.Refuse("WINSIM_GPU", *value, "expected auto, software or opengl");
    }
    if (const auto value = reader.Get("WINSIM_GPU_REPORT")) {
        if (*value != "0" && *value != "1")
            return reader.Refuse("WINSIM_GPU_REPORT", *value, "expected 0 or 1");
        // Only "0" or "1" gets this far, so anything but "1" is "0".
        settings.gpuReport = *value == "1";
    }
    return true;
}

bool ReadProcess(Reader& reader, Settings& settings) {
    if (const auto value = reader.Get("WINSIM_QUIT_AFTER")) {
        // As with the threads, the default 0, which means never, can only be had by not setting
        // the variable.
        if (!ParseWholeNumber(*value, 1, 1'000'000'000, settings.quitAfterFrames))
            return reader.Refuse("WINSIM_QUIT_AFTER", *value,
                                 "expected a frame count from 1 to 1000000000");
    }
    return true;
}

}  // namespace

Environment ProcessEnvironment() {
    // getenv needs a null-terminated name, hence the std::string made from the view. A variable
    // set to nothing gives an empty string rather than nullopt, and the sections depend on the
    // difference: an empty WINSIM_CAPTURE is refused, an unset one is skipped.
    return [](std::string_view variable) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(variable).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    };
}

// Never ends the process itself; a refusal is returned as data. The sections are joined by &&, so
// the first one that refuses stops the rest, whose fields keep their defaults. That is also why at
// most one refusal is ever recorded.
Reading Read(const Environment& environment) {
    Reading reading;
    Settings& settings = reading.settings;
    Reader reader(environment);
    // Handed on unchecked, so they are there whatever is refused.
    settings.driveC = reader.Get("WINSIM_DRIVE_C");
    settings.stateHome = reader.Get("XDG_STATE_HOME");
    settings.home = reader.Get("HOME");
    settings.runtimeDir = reader.Get("XDG_RUNTIME_DIR");
    settings.xscreensaverWindow = reader.Get("XSCREENSAVER_WINDOW");
    (void)(ReadDisplay(reader, settings) && ReadMachine(reader, settings) &&
           ReadGpu(reader, settings) && ReadProcess(reader, settings));
    reading.refusal = reader.TakeRefusal();
    return reading;
}

// RefuseSetting does not return, so settings are handed out only from a reading without a refusal.
Settings Checked(const Reading& reading) {
    if (const auto& refusal = reading.refusal)
        RefuseSetting(refusal->variable, refusal->value, refusal->why);
    return reading.settings;
}

}  // namespace settings
