/*
 * Checks how FindHostWindow settles on a host window from the program's arguments and
 * xscreensaver's environment value. A table runs the combinations through it, with a fresh result
 * for each row, and a second test covers ids that contradict one another.
 */
#include "platform/display/xscreensaver/host_window.h"

#include <gtest/gtest.h>

namespace display {
namespace {

// A null xscreensaverWindow stands for an unset variable. Where ok is false, kind and id are
// fillers: the loop checks the error text and moves on without comparing them.
struct HostCase {
    const char* what;
    std::vector<std::string> arguments;
    const char* xscreensaverWindow;
    bool ok;
    HostWindow::Kind kind;
    uint64_t id;
};

TEST(HostWindow, ReadsTheXscreensaverOptions) {
    using K = HostWindow::Kind;
    // The precedence held here: an explicit window id beats the environment, which beats -root,
    // whatever the order of the options. Ids compare as numbers, so 0x10 and 16 agree, and 4194311
    // is 0x400007 written in decimal.
    const HostCase cases[] = {
        {"the screen-saver mode alone", {"/s"}, nullptr, true, K::None, 0},
        {"nothing at all", {}, nullptr, true, K::None, 0},
        {"-root", {"-root"}, nullptr, true, K::Root, 0},
        {"--root among others", {"/s", "--root"}, nullptr, true, K::Root, 0},
        {"-root inside xscreensaver's window", {"-root"}, "0x400007", true, K::Id, 0x400007},
        {"the environment alone", {}, "4194311", true, K::Id, 4194311},
        {"an empty environment value is unset", {}, "", true, K::None, 0},
        {"-window-id in hexadecimal", {"-window-id", "0x2a00007"}, nullptr, true, K::Id, 0x2a00007},
        {"--window-id in decimal wins over the environment",
         {"--window-id", "1234"},
         "0x400007",
         true,
         K::Id,
         1234},
        {"-window-id without its id", {"-window-id"}, nullptr, false, K::None, 0},
        {"-window-id 0", {"-window-id", "0"}, nullptr, false, K::None, 0},
        {"-window-id beyond X ids", {"-window-id", "0x20000000"}, nullptr, false, K::None, 0},
        {"-window-id with junk", {"-window-id", "0x12zz"}, nullptr, false, K::None, 0},
        {"-window-id negative", {"-window-id", "-5"}, nullptr, false, K::None, 0},
        {"a bad environment value", {"-root"}, "window", false, K::None, 0},
        {"-window-id wins over -root, as xscreensaver's preview asks",
         {"--root", "--window-id", "0x400A53"},
         "0x400007",
         true,
         K::Id,
         0x400A53},
        {"-root after -window-id", {"-window-id", "1234", "-root"}, nullptr, true, K::Id, 1234},
        {"the same window id twice",
         {"-window-id", "0x10", "--window-id", "16"},
         nullptr,
         true,
         K::Id,
         16},
    };
    for (const HostCase& c : cases) {
        HostWindow host;
        std::string error;
        const bool ok = FindHostWindow(c.arguments, c.xscreensaverWindow, host, error);
        ASSERT_EQ(ok, c.ok) << c.what;
        if (!ok) {
            EXPECT_NE(error.find("window id"), std::string::npos) << c.what << ": " << error;
            continue;
        }
        EXPECT_EQ(host.kind, c.kind) << c.what;
        EXPECT_EQ(host.id, c.id) << c.what;
    }
}

TEST(HostWindow, RefusesTwoDifferentWindowIds) {
    // The first row mixes spellings and number bases. In the second, -root is not the conflict,
    // since it gives way to an id; 1234 against 1235 is.
    const std::vector<std::string> conflicts[] = {
        {"--window-id", "0x400007", "-window-id", "99"},
        {"-root", "-window-id", "1234", "-window-id", "1235"},
    };
    for (const std::vector<std::string>& arguments : conflicts) {
        HostWindow host;
        std::string error;
        EXPECT_FALSE(FindHostWindow(arguments, nullptr, host, error)) << arguments[0];
        // Searching backwards from position 0 can match at the very start alone, so this is a
        // prefix check.
        EXPECT_EQ(error.rfind("conflicting options: ", 0), 0u) << error;
    }
}

}  // namespace
}  // namespace display
