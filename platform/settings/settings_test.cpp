// The settings read from an environment given as data: what each variable's values give, the
// message that refuses a malformed one, and the one line and status that end the process then.
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/settings/setting_refusal.h"

namespace settings {
namespace {

using Variables = std::map<std::string, std::string, std::less<>>;

// The returned function owns the map, so it can be called after the caller's variables are gone.
// The map's transparent std::less<> lets find take the string_view without building a string.
Environment From(Variables variables) {
    return [variables = std::move(variables)](std::string_view name) -> std::optional<std::string> {
        const auto it = variables.find(name);
        if (it == variables.end()) return std::nullopt;
        return it->second;
    };
}

// For environments that must be accepted. The message dereferences the refusal, which is sound
// because gtest evaluates the streamed operands only when the expectation fails, that is, when
// there is a refusal.
Settings ReadWell(Variables variables) {
    const Reading reading = Read(From(std::move(variables)));
    EXPECT_FALSE(reading.refusal) << reading.refusal->variable << ": " << reading.refusal->why;
    return reading.settings;
}

TEST(Settings, NothingSetGivesTheDefaults) {
    const Settings s = ReadWell({});
    // With neither WINSIM_DISPLAY nor DISPLAY given, nothing touches the kind.
    EXPECT_EQ(s.display.kind, display::DisplayConfig::Kind::None);
    EXPECT_TRUE(s.display.vsync);
    EXPECT_TRUE(s.display.captureDirectory.empty());
    EXPECT_TRUE(s.failing.empty());
    EXPECT_EQ(s.vertexShaderVersion, kVertexShader20);
    EXPECT_EQ(s.pixelShaderVersion, kPixelShader20);
    EXPECT_EQ(s.deviceThreads, 0);
    EXPECT_EQ(s.gpu, GpuChoice::Auto);
    EXPECT_FALSE(s.gpuReport);
    EXPECT_EQ(s.quitAfterFrames, 0);
    // Unset variables stay empty optionals, which is distinct from variables set to an empty
    // string.
    EXPECT_FALSE(s.home || s.driveC || s.stateHome || s.runtimeDir || s.xscreensaverWindow);
}

TEST(Settings, TheDisplayIsChosenFromWinsimDisplayElseDisplay) {
    // DISPLAY alone would choose the desktop; given both, WINSIM_DISPLAY decides.
    Settings s = ReadWell({{"WINSIM_DISPLAY", "headless:320x200,320x200"}, {"DISPLAY", ":0"}});
    EXPECT_EQ(s.display.kind, display::DisplayConfig::Kind::Headless);
    ASSERT_EQ(s.display.monitors.size(), 2u);
    // The second monitor starts where the first, 320 wide, ends.
    EXPECT_EQ(s.display.monitors[1].x, 320);

    s = ReadWell({{"DISPLAY", ":0"}});
    EXPECT_EQ(s.display.kind, display::DisplayConfig::Kind::Desktop);
    EXPECT_EQ(s.desktopName, ":0");
    // An empty DISPLAY is treated like an unset one.
    EXPECT_EQ(ReadWell({{"DISPLAY", ""}}).display.kind, display::DisplayConfig::Kind::None);

    // The capture directory is accepted here because the kind is headless; the same directory with
    // the desktop is among the refused cases further down.
    s = ReadWell({{"WINSIM_DISPLAY", "headless"},
                  {"WINSIM_VSYNC", "0"},
                  {"WINSIM_CAPTURE", "/tmp/frames"},
                  {"WINSIM_PRESENT_COUNTS", "1"}});
    EXPECT_FALSE(s.display.vsync);
    EXPECT_EQ(s.display.captureDirectory, "/tmp/frames");
    EXPECT_TRUE(s.display.reportPresentCounts);
}

TEST(Settings, WellFormedValuesAreTaken) {
    // Every section gets at least one value except the display, which has its own test above.
    // WINSIM_CAPS names only vs, so that the pixel version can be seen to keep its default.
    const Settings s = ReadWell({{"WINSIM_FAIL", "CreateDevice,IndexBuffer::Lock"},
                                 {"WINSIM_CAPS", "vs=1.1"},
                                 {"WINSIM_THREADS", "3"},
                                 {"WINSIM_GPU", "opengl"},
                                 {"WINSIM_GPU_REPORT", "1"},
                                 {"WINSIM_QUIT_AFTER", "250"},
                                 {"WINSIM_DRIVE_C", "drive"},
                                 {"HOME", "/home/u"},
                                 {"XDG_STATE_HOME", "/state"},
                                 {"XDG_RUNTIME_DIR", "/run/user/1"},
                                 {"XSCREENSAVER_WINDOW", "0x400007"}});
    EXPECT_EQ(s.failing, (std::vector<std::string>{"CreateDevice", "IndexBuffer::Lock"}));
    // 0xFFFE0000 for a vertex shader, joined with 0x0101 for version 1.1.
    EXPECT_EQ(s.vertexShaderVersion, 0xFFFE0101u);
    EXPECT_EQ(s.pixelShaderVersion, kPixelShader20);
    EXPECT_EQ(s.deviceThreads, 3);
    EXPECT_EQ(s.gpu, GpuChoice::OpenGl);
    EXPECT_TRUE(s.gpuReport);
    EXPECT_EQ(s.quitAfterFrames, 250);
    // The paths and the window are passed on as text, with no check of their form.
    EXPECT_EQ(s.driveC, "drive");
    EXPECT_EQ(s.home, "/home/u");
    EXPECT_EQ(s.stateHome, "/state");
    EXPECT_EQ(s.runtimeDir, "/run/user/1");
    EXPECT_EQ(s.xscreensaverWindow, "0x400007");

    // The items may come in either order: ps=1.4 stands first here and gives 0xFFFF0000 | 0x0104.
    EXPECT_EQ(ReadWell({{"WINSIM_CAPS", "ps=1.4,vs=2.0"}}).pixelShaderVersion, 0xFFFF0104u);
    EXPECT_EQ(ReadWell({{"WINSIM_GPU", "software"}}).gpu, GpuChoice::Software);
    EXPECT_EQ(ReadWell({{"WINSIM_GPU", "auto"}}).gpu, GpuChoice::Auto);
    EXPECT_FALSE(ReadWell({{"WINSIM_GPU_REPORT", "0"}}).gpuReport);
    // The upper limit itself is accepted; the refused cases try the number one above it.
    EXPECT_EQ(ReadWell({{"WINSIM_THREADS", std::to_string(kMaxDeviceThreads)}}).deviceThreads,
              kMaxDeviceThreads);
    EXPECT_EQ(ReadWell({{"WINSIM_QUIT_AFTER", "1000000000"}}).quitAfterFrames, 1'000'000'000);
}

TEST(Settings, MalformedValuesAreRefusedWithWhy) {
    // Built from the constant, as the reader builds its message, so a changed limit needs no
    // change here.
    const std::string threads =
        "expected a whole number from 1 to " + std::to_string(kMaxDeviceThreads);
    const std::string quit = "expected a frame count from 1 to 1000000000";
    const std::string capture =
        "frames are captured on the headless display only "
        "(WINSIM_DISPLAY=headless...), not on the desktop";
    // In each case `variable` is the one expected to be refused, and must also be a key of
    // `variables`, where its value is looked up. Cases that share a message can fail at different
    // steps: vs=4.0 has a major digit above 3 while gs=1.0 has a good version under an unknown
    // key, and 1000000001 is parsed but out of range while 99999999999999 overflows a 32-bit int
    // in from_chars.
    const struct {
        Variables variables;
        std::string variable, why;
    } cases[] = {
        {{{"WINSIM_DISPLAY", "headless:640y480"}},
         "WINSIM_DISPLAY",
         "each monitor is WxH or WxH@HZ, sides 1 to 16384, refresh 1 to 1000 Hz"},
        {{{"WINSIM_DISPLAY", "screen"}},
         "WINSIM_DISPLAY",
         "expected headless[:WxH[@HZ][,WxH[@HZ]...]] or desktop"},
        {{{"WINSIM_CAPTURE", ""}}, "WINSIM_CAPTURE", "expected a directory"},
        {{{"WINSIM_CAPTURE", "/tmp/frames"}, {"DISPLAY", ":0"}}, "WINSIM_CAPTURE", capture},
        {{{"WINSIM_CAPTURE", "/tmp/frames"}, {"WINSIM_DISPLAY", "desktop"}},
         "WINSIM_CAPTURE",
         capture},
        {{{"WINSIM_VSYNC", "maybe"}}, "WINSIM_VSYNC", "expected 0 or 1"},
        {{{"WINSIM_PRESENT_COUNTS", "2"}}, "WINSIM_PRESENT_COUNTS", "expected 0 or 1"},
        {{{"WINSIM_FAIL", "CreateDevice,"}},
         "WINSIM_FAIL",
         "expected Name[,Name...] with no empty name"},
        {{{"WINSIM_FAIL", "CreateDevise"}},
         "WINSIM_FAIL",
         "no call named 'CreateDevise' can be made to fail (see the README's list)"},
        {{{"WINSIM_CAPS", "vs=4.0"}},
         "WINSIM_CAPS",
         "expected vs=M.N and/or ps=M.N, for example vs=1.1,ps=2.0"},
        {{{"WINSIM_CAPS", "gs=1.0"}},
         "WINSIM_CAPS",
         "expected vs=M.N and/or ps=M.N, for example vs=1.1,ps=2.0"},
        {{{"WINSIM_THREADS", "0"}}, "WINSIM_THREADS", threads},
        {{{"WINSIM_THREADS", std::to_string(kMaxDeviceThreads + 1)}}, "WINSIM_THREADS", threads},
        {{{"WINSIM_THREADS", "two"}}, "WINSIM_THREADS", threads},
        {{{"WINSIM_THREADS", ""}}, "WINSIM_THREADS", threads},
        {{{"WINSIM_THREADS", "2x"}}, "WINSIM_THREADS", threads},
        {{{"WINSIM_THREADS", "-1"}}, "WINSIM_THREADS", threads},
        {{{"WINSIM_GPU", ""}}, "WINSIM_GPU", "expected auto, software or opengl"},
        {{{"WINSIM_GPU", "OpenGL"}}, "WINSIM_GPU", "expected auto, software or opengl"},
        {{{"WINSIM_GPU", "software "}}, "WINSIM_GPU", "expected auto, software or opengl"},
        {{{"WINSIM_GPU_REPORT", "yes"}}, "WINSIM_GPU_REPORT", "expected 0 or 1"},
        {{{"WINSIM_QUIT_AFTER", ""}}, "WINSIM_QUIT_AFTER", quit},
        {{{"WINSIM_QUIT_AFTER", "0"}}, "WINSIM_QUIT_AFTER", quit},
        {{{"WINSIM_QUIT_AFTER", "-3"}}, "WINSIM_QUIT_AFTER", quit},
        {{{"WINSIM_QUIT_AFTER", " 5"}}, "WINSIM_QUIT_AFTER", quit},
        {{{"WINSIM_QUIT_AFTER", "1000000001"}}, "WINSIM_QUIT_AFTER", quit},
        {{{"WINSIM_QUIT_AFTER", "99999999999999"}}, "WINSIM_QUIT_AFTER", quit},
    };
    for (const auto& c : cases) {
        // at() throws when a case names a variable it does not set, so a slip in the table cannot
        // pass unnoticed.
        SCOPED_TRACE(c.variable + "=" + c.variables.at(c.variable));
        const Reading reading = Read(From(c.variables));
        // An ASSERT, because the lines below dereference the refusal.
        ASSERT_TRUE(reading.refusal);
        EXPECT_EQ(reading.refusal->variable, c.variable);
        // The value comes back exactly as given; it is only escaped and shortened when
        // RefuseSetting prints it.
        EXPECT_EQ(reading.refusal->value, c.variables.at(c.variable));
        EXPECT_EQ(reading.refusal->why, c.why);
    }
}

// The first malformed value in the settings' order is the one said; what is handed on
// unchecked is there all the same, so that a request for help is still answered.
TEST(Settings, TheFirstMalformedValueIsRefusedAndTheRestStillRead) {
    // Three values are malformed, in three sections. The display section runs before those of the
    // GPU and the process, so WINSIM_VSYNC is the one refused; neither the order of this list nor
    // the map's sorting, which puts WINSIM_GPU first, plays a part.
    const Reading reading = Read(From({{"WINSIM_QUIT_AFTER", "soon"},
                                       {"WINSIM_GPU", "gl"},
                                       {"WINSIM_VSYNC", "maybe"},
                                       {"XSCREENSAVER_WINDOW", "0x400007"}}));
    ASSERT_TRUE(reading.refusal);
    EXPECT_EQ(reading.refusal->variable, "WINSIM_VSYNC");
    // Read fetches this variable before it runs the first section that can refuse.
    EXPECT_EQ(reading.settings.xscreensaverWindow, "0x400007");
}

TEST(Settings, EchoedValuesAreShortAndPrintable) {
    const std::string longValue(100000, 'x');
    // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
    // b is one. The seven bytes cover a control byte, a tab, 0x7F just past the printable range
    // and 0xFF, which is negative where char is signed. The long value shows 80 bytes but reports
    // its full length.
    const std::pair<std::string, std::string> cases[] = {
        {"headless:640x480", "headless:640x480"},
        {std::string("a\x01"
                     "b\tc\x7f\xff",
                     7),
         "a\\x01b\\x09c\\x7F\\xFF"},
        {longValue, std::string(80, 'x') + "... (100000 bytes)"},
        {"", ""},
    };
    for (const auto& [value, echoed] : cases) EXPECT_EQ(EchoedValue(value), echoed);
}

TEST(SettingsDeathTest, AMalformedValueEndsTheProcessWithOneLineAndStatusTwo) {
    // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run,
    // and matches the pattern against the child's standard error. Four backslashes in the source
    // are two in the pattern, which match the single one that EchoedValue writes for the byte
    // 0x01. gtest runs suites whose names end in DeathTest before the others.
    EXPECT_EXIT(Checked(Read(From({{"WINSIM_GPU", "gl\x01"}}))), testing::ExitedWithCode(2),
                "^winsim: WINSIM_GPU=gl\\\\x01: expected auto, software or opengl\n$");
}

// Installed settings are the process's from then on, whatever its environment says.
TEST(Settings, InstalledSettingsAreTheCurrentOnes) {
    // Current() has already used up the once flag by the time Install runs, so this shows that
    // Install replaces settings that were read before. The value belongs to the whole process: a
    // later test in the same run that calls Current() sees 5 threads too.
    Settings changed = Current();
    changed.deviceThreads = 5;
    Install(changed);
    EXPECT_EQ(Current().deviceThreads, 5);
}

}  // namespace
}  // namespace settings
