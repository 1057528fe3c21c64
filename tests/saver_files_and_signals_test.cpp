// The built saver as a process, as a careful user and as a hostile environment treat it:
// signals that end it, kills that leave its working directory behind, captures that cannot
// be written, frames of an earlier run, and the Linux program's own --help and --version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/testing/process_runner.h"

namespace {

namespace fs = std::filesystem;

const double kLimitSeconds = 60;

// A saver on a small headless display whose working directories go to a private runtime
// folder, so that the test can see what is left there.
struct Sandbox {
    std::string runtime = MakeTemporaryDirectory();
    std::string driveC = MakeTemporaryDirectory();
    std::string capture = MakeTemporaryDirectory();
    ~Sandbox() {
        std::error_code ec;
        for (const std::string& dir : {runtime, driveC, capture}) fs::remove_all(dir, ec);
    }

    std::map<std::string, std::string> Environment() const {
        return {{"WINSIM_DISPLAY", "headless:800x600"},
                {"WINSIM_DRIVE_C", driveC},
                {"WINSIM_CAPTURE", capture},
                {"XDG_RUNTIME_DIR", runtime},
                {"DISPLAY", ""},
                {"WINSIM_QUIT_AFTER", ""}};
    }
    size_t RunDirectories() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(runtime), {}));
    }
    bool Captured(const char* name) const { return fs::exists(fs::path(capture) / name); }
};

// Waits until the saver has shown a frame: its signal handlers are in place by then.
bool WaitForFirstFrame(BackgroundProcess& saver, const Sandbox& box) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!box.Captured("head0-00000.png") && saver.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return box.Captured("head0-00000.png");
}

// Hang-up and quit end it as a terminate does: the orderly way, status 0, nothing left.
TEST(Signals, EndTheSaverInOrderAndLeaveNothingBehind) {
    for (int number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(number));
        Sandbox box;
        BackgroundProcess saver(ALVENOR_PROGRAM, {"/s"}, box.Environment());
        ASSERT_TRUE(WaitForFirstFrame(saver, box)) << saver.standardError();
        EXPECT_EQ(box.RunDirectories(), 1u);
        saver.signal(number);
        EXPECT_EQ(saver.waitForExit(kLimitSeconds), std::optional<int>(0)) << saver.standardError();
        EXPECT_EQ(box.RunDirectories(), 0u);
    }
}

// Whether the process still has a handler of its own for the signal (/proc's SigCgt).
bool CatchesSignal(pid_t pid, int number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (number - 1)) & 1;
    }
    return false;
}

// A second signal ends the saver at once, by the signal, without waiting for the orderly end.
// The saver is held stopped from the moment it has taken the first (its handler is gone)
// until the second is pending, so the orderly end cannot win the race.
TEST(Signals, ASecondSignalEndsItAtOnce) {
    Sandbox box;
    BackgroundProcess saver(ALVENOR_PROGRAM, {"/s"}, box.Environment());
    ASSERT_TRUE(WaitForFirstFrame(saver, box)) << saver.standardError();
    ASSERT_TRUE(CatchesSignal(saver.pid(), SIGTERM));
    saver.signal(SIGTERM);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kLimitSeconds);
    while (CatchesSignal(saver.pid(), SIGTERM) && std::chrono::steady_clock::now() < deadline) {
    }
    saver.signal(SIGSTOP);
    ASSERT_TRUE(saver.running()) << "the orderly end came first";
    saver.signal(SIGTERM);
    saver.signal(SIGCONT);
    EXPECT_EQ(saver.waitForExit(kLimitSeconds), std::nullopt) << "ended in order, not at once";
    EXPECT_FALSE(saver.running());
}

TEST(Signals, BrokenPipeIsIgnored) {
    Sandbox box;
    BackgroundProcess saver(ALVENOR_PROGRAM, {"/s"}, box.Environment());
    ASSERT_TRUE(WaitForFirstFrame(saver, box));
    saver.signal(SIGPIPE);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(saver.running());
    saver.signal(SIGTERM);
    EXPECT_EQ(saver.waitForExit(kLimitSeconds), std::optional<int>(0));
}

// Nothing survives SIGKILL; the next start removes what a killed run left, so kills do not
// pile up directories.
TEST(Signals, WhatAKilledRunLeftGoesAtTheNextStart) {
    Sandbox box;
    for (int i = 0; i < 3; ++i) {
        BackgroundProcess saver(ALVENOR_PROGRAM, {"/s"}, box.Environment());
        ASSERT_TRUE(WaitForFirstFrame(saver, box));
        EXPECT_EQ(box.RunDirectories(), 1u);  // its own; the one killed before went
        saver.signal(SIGKILL);
        saver.waitForExit(kLimitSeconds);
        EXPECT_EQ(box.RunDirectories(), 1u);
        fs::remove(fs::path(box.capture) / "head0-00000.png");
    }
    auto environment = box.Environment();
    environment["WINSIM_QUIT_AFTER"] = "1";
    const ProcessResult next = RunProcess(ALVENOR_PROGRAM, {"/s"}, environment, kLimitSeconds);
    EXPECT_EQ(next.exitStatus, 0) << next.standardError;
    EXPECT_EQ(box.RunDirectories(), 0u);
    EXPECT_TRUE(fs::is_directory(box.driveC));
}

// Where XDG_RUNTIME_DIR cannot take the run directory, the temporary folder does: a relative
// TMPDIR means the folder the saver was started in (it changes into its run directory, which
// must still be found at the end), and an XDG_RUNTIME_DIR it cannot create a folder in (as
// after su without -, where it names the first user's) gives way, said once. Either way the
// run directory is there while the saver runs and gone after.
TEST(RunDirectory, FallsBackToTheTemporaryFolderAndIsRemovedFromThere) {
    struct Case {
        std::string name, runtime, tmpdir, said;  // tmpdir relative to the start folder
    };
    std::vector<Case> cases = {
        {"relative TMPDIR", "", "reltmp", ""},
        {"XDG_RUNTIME_DIR nobody may write in", "/sys", "tmp",
         "winsim: cannot create a run directory under XDG_RUNTIME_DIR=/sys ("},
    };
    Sandbox box;
    const std::string locked = box.runtime + "/locked";
    if (geteuid() != 0) {  // the rights of root are not checked
        fs::create_directory(locked);
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        cases.push_back({"XDG_RUNTIME_DIR of another user", locked, "tmp",
                         "XDG_RUNTIME_DIR=" + locked + " (Permission denied)"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path start = fs::path(box.runtime) / "start", tmp = start / c.tmpdir;
        fs::create_directories(tmp);
        auto environment = box.Environment();
        environment["XDG_RUNTIME_DIR"] = c.runtime;
        environment["TMPDIR"] = c.tmpdir == "tmp" ? tmp.string() : c.tmpdir;
        BackgroundProcess saver(
            "/bin/sh", {"-c", "cd \"$0\" && exec \"$1\" /s", start.string(), ALVENOR_PROGRAM},
            environment);
        ASSERT_TRUE(WaitForFirstFrame(saver, box)) << saver.standardError();
        EXPECT_EQ(std::distance(fs::directory_iterator(tmp), {}), 1);
        saver.signal(SIGTERM);
        EXPECT_EQ(saver.waitForExit(kLimitSeconds), std::optional<int>(0)) << saver.standardError();
        EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
        const std::string said = saver.standardError();
        if (c.said.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
        fs::remove_all(start);
        fs::remove_all(box.capture);
        fs::create_directory(box.capture);
    }
    std::error_code ec;
    fs::permissions(locked, fs::perms::owner_all, ec);
}

// A capture that cannot be written (here a FIFO at a frame's name, which must not hold the
// saver either) ends the run with status 3 and one line naming the file and the cause.
TEST(Capture, ARunThatCouldNotCaptureEndsWithStatusThree) {
    Sandbox box;
    ASSERT_EQ(mkfifo((fs::path(box.capture) / "head0-00001.png").c_str(), 0600), 0);
    auto environment = box.Environment();
    environment["WINSIM_QUIT_AFTER"] = "4";
    const ProcessResult run = RunProcess(ALVENOR_PROGRAM, {"/s"}, environment, kLimitSeconds);
    ASSERT_TRUE(run.exited);
    EXPECT_EQ(run.exitStatus, 3);
    const std::string& said = run.standardError;
    EXPECT_NE(said.find("winsim: capture stopped: cannot write " + box.capture +
                        "/head0-00001.png: it is not a regular file\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;  // with the one below
    EXPECT_NE(said.find("already holds frames of an earlier run"), std::string::npos) << said;
    EXPECT_TRUE(box.Captured("head0-00000.png"));
    EXPECT_FALSE(box.Captured("head0-00002.png"));
}

TEST(Capture, FramesOfAnEarlierRunAreKeptAndMentioned) {
    Sandbox box;
    auto environment = box.Environment();
    environment["WINSIM_QUIT_AFTER"] = "4";
    RunProcess(ALVENOR_PROGRAM, {"/s"}, environment, kLimitSeconds);
    environment["WINSIM_QUIT_AFTER"] = "1";
    const ProcessResult second = RunProcess(ALVENOR_PROGRAM, {"/s"}, environment, kLimitSeconds);
    EXPECT_EQ(second.exitStatus, 0);
    EXPECT_NE(second.standardError.find("WINSIM_CAPTURE=" + box.capture +
                                        " already holds frames of an earlier run"),
              std::string::npos)
        << second.standardError;
    EXPECT_TRUE(box.Captured("head0-00003.png"));
}

// Standard output only (the shell drops standard error): status 0, no window, no frame.
TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
    for (const auto& [option, expected] :
         {std::pair{"--help", "usage: alvenor"}, std::pair{"--version", "alvenor "}}) {
        SCOPED_TRACE(option);
        Sandbox box;
        auto environment = box.Environment();
        environment["WINSIM_DISPLAY"] = "nonsense";  // not even read
        const ProcessResult run =
            RunProcess("/bin/sh", {"-c", "exec \"$0\" \"$1\" 2>/dev/null", ALVENOR_PROGRAM, option},
                       environment, kLimitSeconds);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.standardError.rfind(expected, 0), 0u) << run.standardError;
        EXPECT_EQ(box.RunDirectories(), 0u);
        EXPECT_TRUE(fs::is_empty(box.capture));
    }
}

// Two different window ids are refused before anything starts.
TEST(CommandLine, ConflictingWindowOptionsEndWithStatusTwo) {
    const std::vector<std::string> conflicts[] = {
        {"-window-id", "0x400007", "-window-id", "0x400008"},
        {"--root", "--window-id", "0x400007", "--window-id", "0x400008"},
    };
    for (const std::vector<std::string>& arguments : conflicts) {
        SCOPED_TRACE(arguments[0]);
        Sandbox box;
        const ProcessResult run =
            RunProcess(ALVENOR_PROGRAM, arguments, box.Environment(), kLimitSeconds);
        ASSERT_TRUE(run.exited);
        EXPECT_EQ(run.exitStatus, 2);
        EXPECT_NE(run.standardError.find("conflicting options"), std::string::npos)
            << run.standardError;
        EXPECT_EQ(box.RunDirectories(), 0u);
    }
}

// A huge or binary setting is echoed cut short and escaped, on one line.
TEST(CommandLine, MalformedLongSettingIsEchoedShort) {
    Sandbox box;
    auto environment = box.Environment();
    environment["WINSIM_DISPLAY"] = "headless:\x01" + std::string(100000, 'x');
    const ProcessResult run = RunProcess(ALVENOR_PROGRAM, {"/s"}, environment, kLimitSeconds);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_LT(run.standardError.size(), 300u) << run.standardError.substr(0, 300);
    EXPECT_NE(run.standardError.find("WINSIM_DISPLAY=headless:\\x01xxx"), std::string::npos);
    EXPECT_NE(run.standardError.find("... (100010 bytes)"), std::string::npos);
}

}  // namespace
