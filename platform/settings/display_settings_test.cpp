/*
 * Holds the display and vsync parsers to their grammar. Tables of texts go through
 * ParseDisplayValue, each entry with a fresh config and error string, so nothing carries over from
 * one to the next. Accepted texts are compared monitor by monitor, and rejected ones must leave a
 * reason. Generated lists try the cap on monitors on both sides of its edge.
 */
#include "platform/settings/display_settings.h"

#include <gtest/gtest.h>

namespace display {
namespace {

struct GoodDisplayCase {
    const char* value;
    DisplayConfig::Kind kind;
    std::vector<Monitor> monitors;  // x, y, width, height, refreshHz
};

TEST(DisplayConfig, GoodValues) {
    // Each x is the sum of the widths to its left: 1 + 16384 puts the third monitor of the fourth
    // case at 16385. A monitor without @HZ gets 60.
    const GoodDisplayCase cases[] = {
        {"headless", DisplayConfig::Kind::Headless, {{0, 0, 1024, 768, 60}}},
        {"headless:640x480", DisplayConfig::Kind::Headless, {{0, 0, 640, 480, 60}}},
        {"headless:800x600,1024x768@75",
         DisplayConfig::Kind::Headless,
         {{0, 0, 800, 600, 60}, {800, 0, 1024, 768, 75}}},
        {"headless:1x1,16384x16384@1,2x3@1000",
         DisplayConfig::Kind::Headless,
         {{0, 0, 1, 1, 60}, {1, 0, 16384, 16384, 1}, {16385, 0, 2, 3, 1000}}},
        {"desktop", DisplayConfig::Kind::Desktop, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        DisplayConfig config;
        std::string error;
        ASSERT_TRUE(ParseDisplayValue(c.value, config, error)) << error;
        EXPECT_EQ(config.kind, c.kind);
        // An ASSERT, since the loop below indexes config.monitors up to the expected count and
        // would read past the end of a shorter vector.
        ASSERT_EQ(config.monitors.size(), c.monitors.size());
        for (size_t i = 0; i < c.monitors.size(); ++i) {
            EXPECT_EQ(config.monitors[i].x, c.monitors[i].x);
            EXPECT_EQ(config.monitors[i].y, c.monitors[i].y);
            EXPECT_EQ(config.monitors[i].width, c.monitors[i].width);
            EXPECT_EQ(config.monitors[i].height, c.monitors[i].height);
            EXPECT_EQ(config.monitors[i].refreshHz, c.monitors[i].refreshHz);
        }
    }
}

TEST(DisplayConfig, BadValuesAreRejectedWithAReason) {
    // The numeric cases sit just past the limits: sides 0 and 16385, refresh 0 and 1001.
    // 99999999999 does not even fit a 32-bit int.
    const char* cases[] = {
        "",
        "headless:",
        "Headless",
        "headless640x480",
        "headlessx",
        "headless:640",
        "headless:640x",
        "headless:x480",
        "headless:0x480",
        "headless:640x-1",
        "headless:16385x10",
        "headless:640x480,",
        "headless:,640x480",
        "headless:640x480@0",
        "headless:640x480@",
        "headless:640x480@1001",
        "headless:640x480@60Hz",
        "headless:640 x480",
        "headless:99999999999x1",
        "desktop:1",
        "x11",
    };
    for (const char* value : cases) {
        SCOPED_TRACE(value);
        DisplayConfig config;
        std::string error;
        EXPECT_FALSE(ParseDisplayValue(value, config, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(DisplayConfig, AtMostSixteenMonitors) {
    auto list = [](int count) {
        std::string value = "headless:";
        for (int i = 0; i < count; ++i) {
            // No comma before the first entry: an empty entry is refused for its own sake and
            // would hide the check of the count.
            if (i > 0) value += ',';
            value += "64x48";
        }
        return value;
    };
    for (int count : {1, 16, 17, 2000}) {
        SCOPED_TRACE(count);
        DisplayConfig config;
        std::string error;
        const bool accepted = ParseDisplayValue(list(count), config, error);
        EXPECT_EQ(accepted, count <= 16);
        if (accepted)
            EXPECT_EQ(config.monitors.size(), static_cast<size_t>(count));
        else
            EXPECT_EQ(error, "at most 16 monitors");
    }
}

TEST(DisplayConfig, VsyncTakesOnlyZeroOrOne) {
    std::string error;
    bool vsync = true;
    EXPECT_TRUE(ParseVsyncValue("0", vsync, error));
    EXPECT_FALSE(vsync);
    EXPECT_TRUE(ParseVsyncValue("1", vsync, error));
    EXPECT_TRUE(vsync);
    // 01 has the numeric value 1 and is still refused: the text itself must be a single digit.
    for (const char* bad : {"", "2", "yes", "01", "off"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseVsyncValue(bad, vsync, error));
    }
}

}  // namespace
}  // namespace display
