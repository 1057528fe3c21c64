/*
 * Checks how the command line is divided between the Linux program and WinMain, and which host
 * window results. A table of accepted lines is run through ReadLinuxOptions, then the
 * XSCREENSAVER_WINDOW value is tried, then lines that must fail with a reason.
 */
#include "platform/win32/linux_options.h"

#include <gtest/gtest.h>

namespace winsim {
namespace {

using Request = LinuxOptions::Request;
using Kind = display::HostWindow::Kind;

// One accepted command line and all that should come of it; `what` names the case in a failure.
struct OptionsCase {
    const char* what;
    std::vector<std::string> arguments;
    Request request;
    Kind host;
    std::vector<std::string> windowsArguments;
};

TEST(LinuxOptions, TakesTheLinuxOptionsAndLeavesTheWindowsCommandLine) {
    const OptionsCase cases[] = {
        {"nothing", {}, Request::Run, Kind::None, {}},
        {"the mode alone", {"/s"}, Request::Run, Kind::None, {"/s"}},
        {"--help", {"--help", "/s"}, Request::Help, Kind::None, {}},
        {"--version", {"--version"}, Request::Version, Kind::None, {}},
        {"--help after the mode is the saver's",
         {"/c", "--help"},
         Request::Run,
         Kind::None,
         {"/c", "--help"}},
        {"-root", {"-root"}, Request::Run, Kind::Root, {}},
        {"--root among others", {"/s", "--root", "x"}, Request::Run, Kind::Root, {"/s", "x"}},
        {"-window-id takes its id",
         {"-window-id", "0x2a00007", "/p"},
         Request::Run,
         Kind::Id,
         {"/p"}},
        {"--window-id after the mode", {"/s", "--window-id", "77"}, Request::Run, Kind::Id, {"/s"}},
    };
    for (const OptionsCase& c : cases) {
        LinuxOptions options;
        std::string error;
        // The null stands for an unset XSCREENSAVER_WINDOW, so the host kind comes from the
        // arguments alone.
        ASSERT_TRUE(ReadLinuxOptions(c.arguments, nullptr, options, error)) << c.what << error;
        EXPECT_EQ(options.request, c.request) << c.what;
        EXPECT_EQ(options.host.kind, c.host) << c.what;
        EXPECT_EQ(options.windowsArguments, c.windowsArguments) << c.what;
    }
}

TEST(LinuxOptions, XscreensaverWindowIsReadWithTheOptions) {
    LinuxOptions options;
    std::string error;
    ASSERT_TRUE(ReadLinuxOptions({"-root"}, "0x400007", options, error)) << error;
    // "-root" alone would give Kind::Root; the window from the variable is more exact and wins.
    EXPECT_EQ(options.host.kind, Kind::Id);
    EXPECT_EQ(options.host.id, 0x400007u);
}

TEST(LinuxOptions, RefusesBadAndConflictingWindowOptions) {
    // In turn: an option without its id, an id of 0, which names no window, and two ids that
    // contradict each other.
    const std::vector<std::string> refused[] = {
        {"-window-id"},
        {"/s", "--window-id", "0"},
        {"--window-id", "1", "--window-id", "2"},
    };
    for (const std::vector<std::string>& arguments : refused) {
        LinuxOptions options;
        std::string error;
        EXPECT_FALSE(ReadLinuxOptions(arguments, nullptr, options, error)) << arguments.back();
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace winsim
