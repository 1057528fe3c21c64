/*
 * Runs the process entry against real folders, the real environment and the real working
 * directory, so the tests must undo what they change. FreshDirectory gives each test its own
 * scratch paths, and a test that enters a run directory first declares a KeepWorkingDirectory to
 * get back out. EnterRunDirectory and DriveDirectoryFrom are called directly for the drive and
 * clean-up rules, while RunProgram is driven with FakeWinMain, which leaves what it was given in
 * two globals for the test to check. Settings that must end the process are tried in a child
 * process.
 */
#include "platform/win32/process_entry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/testing/win32_machine.h"

namespace winsim::testing {
namespace {

namespace fs = std::filesystem;

// Keeps the test's working directory, which entering a run directory changes.
class KeepWorkingDirectory {
  public:
    // Declare it before anything that enters a run directory: the path is read here and restored
    // last. The saved folder must still exist by then, since current_path throws on failure and a
    // destructor may not.
    KeepWorkingDirectory() : saved_(fs::current_path()) {}
    ~KeepWorkingDirectory() { fs::current_path(saved_); }
    const fs::path& Saved() const { return saved_; }

  private:
    fs::path saved_;
};

// Only the path is made and leftovers removed; the folder itself is not created, so a test can see
// the code under test create it. The process id keeps parallel runs apart: "run" in process 4711
// gives winsim-run-4711 in the temporary folder. That does not begin with "winsim-session-", so
// the removal of stale run directories passes it by.
fs::path FreshDirectory(const char* name) {
    fs::path dir = fs::temp_directory_path() /
                   (std::string("winsim-") + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    return dir;
}

TEST(ProcessEntry, CommandLineIsTheArgumentsJoinedBySpaces) {
    EXPECT_EQ(JoinCommandLine({}), "");
    // Nothing is quoted, so "x y" can no longer be told from two arguments once joined.
    EXPECT_EQ(JoinCommandLine({"/c:4711", "", "x y"}), "/c:4711  x y");
}

TEST(ProcessEntry, DriveDirectoryComesFromTheEnvironment) {
    struct Case {
        const char *driveC, *stateHome, *home;
        const char* expected;  // null: refused
    };
    // The order of preference is driveC, then stateHome, then home. A relative stateHome is passed
    // over rather than refused, so the third row falls through to home and its .local/state
    // folder.
    const Case cases[] = {
        {"/srv/c", "/state", "/home/u", "/srv/c"},
        {nullptr, "/state", "/home/u", "/state/alvenor/c"},
        {nullptr, "relative", "/home/u", "/home/u/.local/state/alvenor/c"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/state/alvenor/c"},
        {nullptr, nullptr, nullptr, nullptr},
        {nullptr, "", "", nullptr},
        {"", "/state", "/home/u", nullptr},
    };
    for (const Case& c : cases) {
        std::string directory, error;
        bool ok = DriveDirectoryFrom(c.driveC, c.stateHome, c.home, directory, error);
        EXPECT_EQ(ok, c.expected != nullptr);
        if (c.expected)
            EXPECT_EQ(directory, c.expected);
        else
            EXPECT_FALSE(error.empty());
    }
    // driveC alone may be relative. It is made absolute at once, because the program later changes
    // its working directory and a relative path would then name another place.
    std::string directory, error;
    ASSERT_TRUE(DriveDirectoryFrom("drive", nullptr, nullptr, directory, error));
    EXPECT_EQ(directory, (fs::current_path() / "drive").string());  // relative to where we started
}

TEST(ProcessEntry, FilesOnDriveCLandInTheDriveDirectory) {
    KeepWorkingDirectory keep;
    // Two missing levels above "c" show that the parents are created as well; only the last one is
    // made with mode 0700 by mkdir.
    fs::path drive = FreshDirectory("drive") / "nested" / "c";
    std::string error;
    // A null runtime folder sends the run directory to the temporary folder.
    ASSERT_TRUE(EnterRunDirectory(drive.string(), nullptr, error)) << error;
    // To Linux this is a relative path: "c:" is the link in the working directory, so the open
    // lands in the drive folder.
    std::FILE* log = std::fopen("c:/alvenor.log", "w");
    ASSERT_NE(log, nullptr);
    std::fputs("ERROR: test", log);
    std::fclose(log);
    // Read back by the real path, not through "c:", so a file that landed elsewhere would not
    // pass.
    std::ifstream written(drive / "alvenor.log");
    std::string text;
    std::getline(written, text);
    EXPECT_EQ(text, "ERROR: test");
    // Two steps up from "nested/c" is the folder FreshDirectory named.
    fs::remove_all(drive.parent_path().parent_path());
}

// Drive C is made private when created, and refused when someone else could plant a link or
// a FIFO in it, or when it holds one: the saver writes its log there with a plain fopen, which
// would follow a link at the name or block on a FIFO.
TEST(ProcessEntry, DriveCMustBeTheUsersOwnAndPrivate) {
    KeepWorkingDirectory keep;
    const fs::path base = FreshDirectory("drive-owner");
    fs::create_directories(base);
    // `prepare` gets the path the drive will have, before the call under test; `refusal` is a part
    // of the message expected, not the whole of it.
    struct Case {
        const char* name;
        void (*prepare)(const fs::path& drive);
        const char* refusal;  // null: accepted
    };
    const Case cases[] = {
        {"created", [](const fs::path&) {}, nullptr},
        {"existing private", [](const fs::path& d) { fs::create_directory(d); }, nullptr},
        {"group-writable",
         [](const fs::path& d) {
             fs::create_directory(d);
             // The mode is set by chmod because the one create_directory gives is cut by the
             // umask: with 022, 0777 would become 0755 and the case would be accepted.
             chmod(d.c_str(), 0770);
         },
         "is writable by other users"},
        {"world-writable",
         [](const fs::path& d) {
             fs::create_directory(d);
             chmod(d.c_str(), 0777);
         },
         "is writable by other users"},
        {"another user's",
         [](const fs::path& d) {
             fs::create_directory(d);
             // Needs privilege; the group of -1 leaves the group as it is. A failure is passed
             // over here and noticed in the loop below by the owner not having changed.
             if (chown(d.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) != 0) return;
         },
         "belongs to another user"},
        {"holding a FIFO",
         [](const fs::path& d) {
             fs::create_directory(d);
             // Opening a FIFO for writing waits for a reader, so the check must find it by its
             // type without opening it.
             mkfifo((d / "alvenor.log").c_str(), 0600);
         },
         "alvenor.log is not a regular file"},
        {"holding a link",
         [](const fs::path& d) {
             fs::create_directory(d);
             // The target does not exist. The check looks at the link itself, so a dangling link
             // is refused too; an fopen for writing through it would create the target.
             fs::create_symlink(d.parent_path() / "elsewhere.txt", d / "alvenor.log");
         },
         "alvenor.log is a symbolic link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path drive = base / c.name;
        c.prepare(drive);
        if (std::string(c.name) == "another user's" && fs::exists(drive) && [&] {
                struct stat info {};
                stat(drive.c_str(), &info);
                return info.st_uid == geteuid();
            }())
            continue;  // chown is not allowed here: nothing to try
        std::string error;
        // A refused drive returns before any run directory is made, so the one entered by an
        // earlier accepted case stays current. Each accepted case replaces the one before it.
        const bool entered = EnterRunDirectory(drive.string(), nullptr, error);
        EXPECT_EQ(entered, c.refusal == nullptr) << error;
        if (c.refusal) {
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        } else if (std::string(c.name) == "created") {
            struct stat info {};
            ASSERT_EQ(stat(drive.c_str(), &info), 0);
            // The mask drops the file type bits that st_mode also carries.
            EXPECT_EQ(info.st_mode & 0777, 0700u);
        }
    }
    fs::remove_all(base);
}

// Run directories left by processes that could not clean up (SIGKILL) are removed by the next
// start; one a living process holds, one of another user and one still being set up stay.
TEST(ProcessEntry, NextStartRemovesAbandonedRunDirectoriesOnly) {
    KeepWorkingDirectory keep;
    const fs::path runtime = FreshDirectory("runtime"), drive = FreshDirectory("stale-drive");
    fs::create_directories(runtime);
    // Builds a run directory as another process would have left it. Without the link it looks like
    // a run caught between making its directory and linking the drive.
    auto makeRun = [&](const char* name, bool linked) {
        fs::create_directory(runtime / name);
        if (linked) fs::create_directory_symlink(drive, runtime / name / "c:");
        return runtime / name;
    };
    makeRun("winsim-session-killed", true);
    const fs::path held = makeRun("winsim-session-held", true);
    // flock locks belong to the open file description, so this one conflicts with the clean-up's
    // own open of the same folder even though both are in one process.
    const int lock = open(held.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    // It has no "c:" and was changed less than a minute ago, so it counts as a run still starting.
    makeRun("winsim-session-starting", false);
    const fs::path foreign = makeRun("winsim-session-foreign", true);
    // Without the privilege to chown, the folder remains the user's own, linked and unlocked, so
    // it is removed like the killed one; the expected count below follows this flag.
    const bool chowned = chown(foreign.c_str(), geteuid() + 1, static_cast<gid_t>(-1)) == 0;
    // It has a "c:" link but not the name prefix, which is checked first.
    makeRun("unrelated-folder", true);

    std::string error;
    ASSERT_TRUE(EnterRunDirectory(drive.string(), runtime.c_str(), error)) << error;
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(runtime))
        left.insert(entry.path().filename().string());
    EXPECT_FALSE(left.count("winsim-session-killed"));
    EXPECT_TRUE(left.count("winsim-session-held"));
    EXPECT_TRUE(left.count("winsim-session-starting"));
    EXPECT_EQ(left.count("winsim-session-foreign"), chowned ? 1u : 0u);
    EXPECT_TRUE(left.count("unrelated-folder"));
    EXPECT_TRUE(fs::is_directory(drive));  // the link went, not what it pointed at
    EXPECT_EQ(left.size(), 5u);            // the four that stay and this run's own

    close(lock);
    // The run directory just entered lies inside `runtime`, so the test steps out before deleting
    // it. The clean-up at exit then finds nothing at that path and returns.
    fs::current_path(keep.Saved());
    fs::remove_all(runtime);
    fs::remove_all(drive);
}

// Filled by FakeWinMain, a plain function pointer that cannot capture locals. The text is copied,
// as the buffer belongs to RunProgram and is gone when it returns.
std::string gCommandLine;
int gShowCommand = -1;
int WINAPI FakeWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
    EXPECT_EQ(instance, GetModuleHandleA(nullptr));
    EXPECT_EQ(previous, nullptr);
    gCommandLine = commandLine;
    commandLine[0] = 'X';  // it may change its command line in place
    gShowCommand = showCommand;
    // A result other than 0 is handed back as it is; only 0 can be replaced by the capture-failed
    // status.
    return 42;
}

TEST(ProcessEntry, RunProgramCallsWinMainAndReturnsItsResult) {
    KeepWorkingDirectory keep;
    fs::path drive = FreshDirectory("run");
    // Must come before RunProgram, whose two-argument form reads the environment when called.
    setenv("WINSIM_DRIVE_C", drive.c_str(), 1);
    LinuxOptions options;
    options.windowsArguments = {"/s", "1234"};
    EXPECT_EQ(RunProgram(options, FakeWinMain), 42);
    EXPECT_EQ(gCommandLine, "/s 1234");
    EXPECT_EQ(gShowCommand, SW_SHOWDEFAULT);
    // RunProgram does not leave the run directory when it returns; that goes at process exit, so
    // "c:" can still be seen from here.
    EXPECT_TRUE(fs::exists("c:"));
    unsetenv("WINSIM_DRIVE_C");
    fs::remove_all(drive);
}

TEST(ProcessEntryDeathTest, MalformedSettingsEndWithStatusTwo) {
    const std::pair<const char*, const char*> cases[] = {
        {"WINSIM_QUIT_AFTER", "soon"},
        {"WINSIM_DISPLAY", "headless:0x0"},
        {"WINSIM_DRIVE_C", ""},
    };
    for (const auto& [variable, value] : cases) {
        SCOPED_TRACE(variable);
        // The statement runs in a child process, so neither setenv nor the exit reaches the other
        // tests. If RunProgram returned instead of exiting, the check would fail. The last
        // argument is matched against the child's standard error.
        EXPECT_EXIT(
            {
                setenv(variable, value, 1);
                RunProgram(LinuxOptions{}, FakeWinMain);
            },
            ::testing::ExitedWithCode(2), "winsim: ");
    }
}

}  // namespace
}  // namespace winsim::testing
