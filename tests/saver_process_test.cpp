// The built saver as a whole process on the headless display: run modes, fatal reports with
// their log bytes and exit status, and several monitors.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "platform/testing/process_runner.h"

namespace {

namespace fs = std::filesystem;

// These tests start the built saver as a child process and judge it by what it leaves behind: exit
// status, standard error, a log file and captured frames. RunSaver gives each run fresh temporary
// folders and a headless environment, which a test may override, and returns a SaverRun that finds
// the log and the frames in those folders. Two parameterised suites cover run modes and start-up
// failures; single tests cover log rewriting, an unwritable log, two monitors and a relative
// capture folder.
const double kLimitSeconds = 60;

// The folders are the ones RunSaver made, not necessarily the ones the process used: a test that
// overrides WINSIM_DRIVE_C or WINSIM_CAPTURE must read its own folder or reassign the field.
struct SaverRun {
    ProcessResult process;
    std::string driveC;
    std::string captureDir;

    // Counts files, not frames: with two heads each has its own, such as head0-00002.png and
    // head1-00002.png. The directory iterator throws if the folder does not exist.
    int CapturedFrameCount() const {
        int count = 0;
        for (const auto& entry : fs::directory_iterator(captureDir))
            count += entry.is_regular_file() ? 1 : 0;
        return count;
    }
    std::string Log(bool* found) const { return ReadWholeFile(driveC + "/alvenor.log", found); }
};

SaverRun RunSaver(const std::vector<std::string>& arguments,
                  std::map<std::string, std::string> environment = {}) {
    SaverRun run;
    run.driveC = MakeTemporaryDirectory();
    run.captureDir = MakeTemporaryDirectory();
    std::map<std::string, std::string> env = {
        {"WINSIM_DISPLAY", "headless:800x600"},
        {"WINSIM_VSYNC", "0"},
        {"WINSIM_QUIT_AFTER", "3"},
        {"WINSIM_DRIVE_C", run.driveC},
        {"WINSIM_CAPTURE", run.captureDir},
        {"DISPLAY", ""},
    };
    // Applied after the defaults, so the caller's value wins for a name in both maps; run.driveC
    // and run.captureDir do not follow it.
    for (const auto& [name, value] : environment) env[name] = value;
    run.process = RunProcess(ALVENOR_PROGRAM, arguments, env, kLimitSeconds);
    return run;
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    bool runs;
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

// A command line as a test name, its marks spelt out: "/c:4711" reads SlashcColon4711, and
// arguments are joined by '_'.
std::string CommandLineName(const std::vector<std::string>& arguments) {
    // Without this the test would be called just "_Runs", as the suffix is added by the caller.
    if (arguments.empty()) return "NoArguments";
    std::string name;
    for (const std::string& argument : arguments) {
        if (!name.empty()) name += '_';
        for (char ch : argument) {
            // GoogleTest takes only letters, digits and underscores in a parameter name. A mark
            // not listed here passes through unchanged, so a case using a new one needs its own
            // arm. The std::string in the last arm gives the whole expression its type.
            name += ch == '/'   ? "Slash"
                    : ch == '-' ? "Dash"
                    : ch == ':' ? "Colon"
                                : std::string(1, ch);
        }
    }
    return name;
}

TEST_P(CommandLine, SelectsRunModeFromFirstToken) {
    const CommandLineCase& c = GetParam();
    SaverRun run = RunSaver(c.arguments);
    ASSERT_TRUE(run.process.exited) << run.process.standardError;
    if (c.runs) {
        EXPECT_EQ(run.process.exitStatus, 0) << run.process.standardError;
        // Three is the default WINSIM_QUIT_AFTER set in RunSaver; change both together.
        EXPECT_GE(run.CapturedFrameCount(), 3);
    } else {
        EXPECT_EQ(run.process.exitStatus, 1);
        EXPECT_EQ(run.CapturedFrameCount(), 0);
    }
    // Starts as the opposite of the expected answer, so a flag left untouched fails the test.
    bool logged = true;
    run.Log(&logged);
    EXPECT_FALSE(logged);
}

// A lone c or p in either case, after any of the marks used here, ends at once, and a colon closes
// the token: "/c:4711" counts as c. "Cx" is a longer token, so it runs, as does an empty command
// line.
INSTANTIATE_TEST_SUITE_P(
    Modes, CommandLine,
    testing::Values(CommandLineCase{{"/c:4711"}, false}, CommandLineCase{{"/p", "1234"}, false},
                    CommandLineCase{{":/C"}, false}, CommandLineCase{{"-P"}, false},
                    CommandLineCase{{"c"}, false}, CommandLineCase{{"-s"}, true},
                    CommandLineCase{{"/S"}, true}, CommandLineCase{{"s"}, true},
                    CommandLineCase{{}, true}, CommandLineCase{{"/Sx"}, true},
                    CommandLineCase{{"Cx"}, true}),
    [](const testing::TestParamInfo<CommandLineCase>& info) {
        return CommandLineName(info.param.arguments) + (info.param.runs ? "_Runs" : "_EndsAtOnce");
    });

// Each case sets either failingCall or caps; the empty one is left out of the environment.
struct FatalCase {
    std::string failingCall;  // WINSIM_FAIL
    std::string caps;         // WINSIM_CAPS
    // Compared byte for byte, so the spellings "ERROR:" and "ERROR :" are both deliberate
    // expectations. The log holds it without a line end; standard error adds one.
    std::string message;
};

class FatalReport : public testing::TestWithParam<FatalCase> {};

TEST_P(FatalReport, WritesExactlyTheMessageAndEndsWithStatusTwo) {
    const FatalCase& c = GetParam();
    std::map<std::string, std::string> env;
    if (!c.failingCall.empty()) env["WINSIM_FAIL"] = c.failingCall;
    if (!c.caps.empty()) env["WINSIM_CAPS"] = c.caps;
    SaverRun run = RunSaver({"/s"}, env);
    ASSERT_TRUE(run.process.exited) << run.process.standardError;
    EXPECT_EQ(run.process.exitStatus, 2);
    bool logged = false;
    EXPECT_EQ(run.Log(&logged), c.message);
    EXPECT_TRUE(logged);
    EXPECT_EQ(run.process.standardError, c.message + "\n");
    EXPECT_EQ(run.CapturedFrameCount(), 0);
}

// With both shader versions too low the vertex shader is reported, which pins the order of the
// checks. A failing GetDeviceCaps gives that same message.
INSTANTIATE_TEST_SUITE_P(
    StartUpFailures, FatalReport,
    testing::Values(
        FatalCase{"RegisterClassExA", "", "ERROR: Could not register ClassEx"},
        FatalCase{"CreateWindowExA", "", "ERROR: Could not create WindowEx"},
        FatalCase{"Direct3DCreate9", "", "ERROR: Could not create Direct3D9 instance"},
        FatalCase{"", "vs=1.1", "ERROR: No Vertex Shader 2.0"},
        FatalCase{"", "vs=1.1,ps=1.4", "ERROR: No Vertex Shader 2.0"},
        FatalCase{"", "ps=1.4", "ERROR: No Pixel Shader 2.0"},
        FatalCase{"GetDeviceCaps", "", "ERROR: No Vertex Shader 2.0"},
        FatalCase{"GetAdapterDisplayMode", "", "ERROR: Could not get adapter display mode"},
        FatalCase{"CreateDevice", "", "ERROR: Could not create D3D device"},
        FatalCase{"CreateVertexDeclaration", "", "ERROR: Could not create vertex declaration"},
        FatalCase{"D3DXCompileShader", "", "ERROR: D3DXCompileShader"},
        FatalCase{"CreateTexture", "", "ERROR : CreateTexture"},
        FatalCase{"GetSurfaceLevel", "", "ERROR : GetSurfaceLevel"},
        FatalCase{"D3DXLoadSurfaceFromMemory", "", "ERROR : D3DXLoadSurfaceFromMemory"},
        FatalCase{"CreateVertexBuffer", "", "ERROR: Could not create vertex buffer"},
        FatalCase{"Lock", "", "ERROR: Could not lock vertex buffer"}),
    [](const testing::TestParamInfo<FatalCase>& info) {
        std::string name =
            info.param.failingCall.empty() ? "Caps_" + info.param.caps : info.param.failingCall;
        // "Caps_vs=1.1,ps=1.4" becomes Caps_vs_1_1_ps_1_4. The cast matters because isalnum is
        // undefined for negative char values.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Plain tests may share the name FatalReport with the fixture because the parameterised ones
// register as StartUpFailures/FatalReport. Both runs here use one drive folder, so a log opened
// for appending would hold two messages and fail.
TEST(FatalReport, RewritesTheLogOnEachFailure) {
    std::string driveC = MakeTemporaryDirectory();
    std::map<std::string, std::string> env = {{"WINSIM_DRIVE_C", driveC},
                                              {"WINSIM_FAIL", "CreateDevice"}};
    RunSaver({"/s"}, env);
    env["WINSIM_FAIL"] = "CreateTexture";
    SaverRun second = RunSaver({"/s"}, env);
    bool logged = false;
    EXPECT_EQ(ReadWholeFile(driveC + "/alvenor.log", &logged), "ERROR : CreateTexture");
}

TEST(FatalReport, SaysItsLineOnStandardErrorWhenTheLogCannotBeWritten) {
    // A directory where the log should be: no one, not even root, can open it for writing.
    std::string driveC = MakeTemporaryDirectory();
    fs::create_directory(driveC + "/alvenor.log");
    SaverRun run = RunSaver({"/s"}, {{"WINSIM_DRIVE_C", driveC}, {"WINSIM_FAIL", "CreateDevice"}});
    ASSERT_TRUE(run.process.exited);
    EXPECT_EQ(run.process.exitStatus, 2);
    EXPECT_EQ(run.process.standardError, "ERROR: Could not create D3D device\n");
}

TEST(Saver, ShowsTheSameFrameOnEveryHead) {
    SaverRun run = RunSaver({"/s"}, {{"WINSIM_DISPLAY", "headless:800x600,1024x768"}});
    ASSERT_TRUE(run.process.exited);
    ASSERT_EQ(run.process.exitStatus, 0) << run.process.standardError;
    bool found0 = false, found1 = false;
    std::string head0 = ReadWholeFile(run.captureDir + "/head0-00002.png", &found0);
    std::string head1 = ReadWholeFile(run.captureDir + "/head1-00002.png", &found1);
    // Checked before comparing, since two unread files could pass as equal.
    ASSERT_TRUE(found0 && found1);
    // The heads have different sizes, 800x600 and 1024x768, yet the captured files must match byte
    // for byte.
    EXPECT_EQ(head0, head1);
}

// A relative WINSIM_CAPTURE names a folder of the one the program was started from, though the
// program runs in a run directory of its own.
TEST(Saver, ARelativeCaptureFolderIsTakenFromWhereItStarted) {
    const fs::path start = MakeTemporaryDirectory();
    const fs::path saved = fs::current_path();
    // The working directory belongs to the whole test process, so it is put back straight after
    // the run, before an assertion can return early and leave later tests in the wrong folder.
    fs::current_path(start);
    SaverRun run = RunSaver({"/s"}, {{"WINSIM_CAPTURE", "frames"}});
    fs::current_path(saved);
    // Replaces the unused folder RunSaver made. The path is built from start because "frames"
    // alone would now be looked up in the restored directory.
    run.captureDir = (start / "frames").string();
    ASSERT_TRUE(run.process.exited);
    EXPECT_EQ(run.process.exitStatus, 0) << run.process.standardError;
    // Stops here if the folder is missing, as CapturedFrameCount would throw.
    ASSERT_TRUE(fs::is_directory(run.captureDir));
    EXPECT_GE(run.CapturedFrameCount(), 3);
}

}  // namespace
