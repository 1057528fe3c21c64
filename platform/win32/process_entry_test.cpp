#include "platform/win32/process_entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/win32/test_support.h"
#include "platform/win32/winsim_hooks.h"

namespace winsim::testing {
namespace {

namespace fs = std::filesystem;

// Keeps the test's working directory, which entering a run directory changes.
class KeepWorkingDirectory {
  public:
    KeepWorkingDirectory() : saved_(fs::current_path()) {}
    ~KeepWorkingDirectory() { fs::current_path(saved_); }

  private:
    fs::path saved_;
};

fs::path FreshDirectory(const char* name) {
    fs::path dir = fs::temp_directory_path() /
                   (std::string("winsim-") + name + "-" + std::to_string(getpid()));
    fs::remove_all(dir);
    return dir;
}

TEST(ProcessEntry, CommandLineIsTheArgumentsJoinedBySpaces) {
    const char* none[] = {"alvenor"};
    const char* some[] = {"alvenor", "/c:4711", "", "x y"};
    EXPECT_EQ(JoinCommandLine(1, none), "");
    EXPECT_EQ(JoinCommandLine(4, some), "/c:4711  x y");
}

TEST(ProcessEntry, QuitAfterTakesAPositiveFrameCount) {
    int frames = 0;
    std::string error;
    EXPECT_TRUE(ParseQuitAfter("1", frames, error));
    EXPECT_EQ(frames, 1);
    EXPECT_TRUE(ParseQuitAfter("250", frames, error));
    EXPECT_EQ(frames, 250);
    for (const char* bad : {"", "0", "-3", "12x", " 5", "1000000001", "99999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseQuitAfter(bad, frames, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(ProcessEntry, DriveDirectoryComesFromTheEnvironment) {
    struct Case {
        const char *driveC, *stateHome, *home;
        const char* expected;  // null: refused
    };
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
    std::string directory, error;
    ASSERT_TRUE(DriveDirectoryFrom("drive", nullptr, nullptr, directory, error));
    EXPECT_EQ(directory, (fs::current_path() / "drive").string());  // relative to where we started
}

TEST(ProcessEntry, FilesOnDriveCLandInTheDriveDirectory) {
    KeepWorkingDirectory keep;
    fs::path drive = FreshDirectory("drive") / "nested" / "c";
    std::string error;
    ASSERT_TRUE(EnterRunDirectory(drive.string(), error)) << error;
    std::FILE* log = std::fopen("c:/alvenor.log", "w");
    ASSERT_NE(log, nullptr);
    std::fputs("ERROR: test", log);
    std::fclose(log);
    std::ifstream written(drive / "alvenor.log");
    std::string text;
    std::getline(written, text);
    EXPECT_EQ(text, "ERROR: test");
    fs::remove_all(drive.parent_path().parent_path());
}

std::string gCommandLine;
int gShowCommand = -1;
int WINAPI FakeWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
    EXPECT_EQ(instance, GetModuleHandleA(nullptr));
    EXPECT_EQ(previous, nullptr);
    gCommandLine = commandLine;
    commandLine[0] = 'X';  // it may change its command line in place
    gShowCommand = showCommand;
    return 42;
}

TEST(ProcessEntry, RunProgramCallsWinMainAndReturnsItsResult) {
    KeepWorkingDirectory keep;
    fs::path drive = FreshDirectory("run");
    setenv("WINSIM_DRIVE_C", drive.c_str(), 1);
    const char* argv[] = {"alvenor", "/s", "1234"};
    EXPECT_EQ(RunProgram(3, argv, FakeWinMain), 42);
    EXPECT_EQ(gCommandLine, "/s 1234");
    EXPECT_EQ(gShowCommand, SW_SHOWDEFAULT);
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
        EXPECT_EXIT(
            {
                setenv(variable, value, 1);
                const char* argv[] = {"alvenor"};
                RunProgram(1, argv, FakeWinMain);
            },
            ::testing::ExitedWithCode(2), "winsim: ");
    }
}

TEST_F(DesktopTest, EscapeArrivesAfterTheAskedNumberOfFrames) {
    HWND window = SaverWindow();
    Drain(true);
    SetQuitAfterFrames(2);
    const uint32_t pixel = 0;
    display::ImageView frame{&pixel, 1, 1, 1};
    display::ActiveBackend()->Present(0, frame);
    EXPECT_TRUE(Drain().empty());
    display::ActiveBackend()->Present(0, frame);
    std::vector<MSG> taken = Drain();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].hwnd, window);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(taken[0].wParam, static_cast<WPARAM>(VK_ESCAPE));
    EXPECT_EQ(taken[1].message, static_cast<UINT>(WM_KEYUP));
    display::ActiveBackend()->Present(0, frame);
    EXPECT_TRUE(Drain().empty());  // only once
}

}  // namespace
}  // namespace winsim::testing
