// The built saver as a whole process under conditions a user never sets on purpose: every
// stand-in control given a malformed value, and a long run checked for growing memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/case_name.h"
#include "platform/testing/process_runner.h"

namespace {

namespace fs = std::filesystem;

const double kLimitSeconds = 60;

struct BadSetting {
    const char* variable;
    const char* value;
};

void PrintTo(const BadSetting& setting, std::ostream* out) {
    *out << setting.variable << "=" << setting.value;
}

// An empty value is given through env(1): the runner drops a variable set to "".
const BadSetting kBadSettings[] = {
    {"WINSIM_DISPLAY", "headless:0x0"},
    {"WINSIM_DISPLAY", "headless:640x480,"},
    {"WINSIM_DISPLAY", "headless:640x480@0"},
    {"WINSIM_DISPLAY",
     "headless:64x48,64x48,64x48,64x48,64x48,64x48,64x48,64x48,64x48,64x48,64x48,64x48,64x48,"
     "64x48,64x48,64x48,64x48"},
    {"WINSIM_DISPLAY", "monitor"},
    {"WINSIM_DISPLAY", ""},
    {"WINSIM_CAPTURE", ""},
    {"WINSIM_CAPTURE", "/dev/null/frames"},
    {"WINSIM_DISPLAY", "desktop"},  // with WINSIM_CAPTURE, which works headless only
    {"WINSIM_QUIT_AFTER", "0"},
    {"WINSIM_QUIT_AFTER", "3 frames"},
    {"WINSIM_QUIT_AFTER", "99999999999"},
    {"WINSIM_VSYNC", "off"},
    {"WINSIM_VSYNC", ""},
    {"WINSIM_THREADS", "0"},
    {"WINSIM_THREADS", "two"},
    {"WINSIM_THREADS", "9"},
    {"WINSIM_THREADS", ""},
    {"WINSIM_FAIL", ""},
    {"WINSIM_FAIL", "CreateDevice,"},
    {"WINSIM_FAIL", "CreateDevic"},
    {"WINSIM_FAIL", "Lock;CreateTexture"},
    {"WINSIM_CAPS", "vs=2"},
    {"WINSIM_CAPS", "ps=2.0,gs=4.0"},
    {"WINSIM_CAPS", ""},
    {"WINSIM_DRIVE_C", ""},
    {"WINSIM_DRIVE_C", "/dev/null/c"},
};

class MalformedSetting : public testing::TestWithParam<std::tuple<BadSetting, const char*>> {};

// Whatever the mode, the setting is refused before the program does anything: one line on
// standard error naming the variable, status 2, no log, no frame.
TEST_P(MalformedSetting, IsOneLineOnStandardErrorAndStatusTwo) {
    const auto& [setting, mode] = GetParam();
    const std::string driveC = MakeTemporaryDirectory();
    const std::string capture = MakeTemporaryDirectory();
    const std::map<std::string, std::string> environment = {
        {"DISPLAY", ""},
        {"WINSIM_DISPLAY", "headless:640x480"},
        {"WINSIM_VSYNC", "0"},
        {"WINSIM_QUIT_AFTER", "2"},
        {"WINSIM_DRIVE_C", driveC},
        {"WINSIM_CAPTURE", capture},
        {"WINSIM_FAIL", ""},
        {"WINSIM_CAPS", ""},
        {"WINSIM_THREADS", ""},
    };
    const ProcessResult run =
        RunProcess("/usr/bin/env",
                   {std::string(setting.variable) + "=" + setting.value, ALVENOR_PROGRAM, mode},
                   environment, kLimitSeconds);

    ASSERT_TRUE(run.exited) << run.standardError;
    EXPECT_EQ(run.exitStatus, 2) << run.standardError;
    const std::string& error = run.standardError;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(error.back(), '\n');
    EXPECT_EQ(error.rfind("winsim: ", 0), 0u) << error;
    EXPECT_NE(error.find(setting.variable), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(driveC + "/alvenor.log"));
    if (fs::is_directory(capture)) {
        EXPECT_TRUE(fs::is_empty(capture));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryControl, MalformedSetting,
                         testing::Combine(testing::ValuesIn(kBadSettings),
                                          testing::Values("/s", "/c")),
                         [](const testing::TestParamInfo<MalformedSetting::ParamType>& info) {
                             const BadSetting& setting = std::get<0>(info.param);
                             const std::string value = *setting.value ? setting.value : "empty";
                             const bool show = std::string(std::get<1>(info.param)) == "/s";
                             return testing_names::CaseName(std::string(setting.variable) + "_" +
                                                            value) +
                                    (show ? "_Show" : "_Configure");
                         });

// Resident memory of a running process in kB, 0 once it is gone.
long ResidentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

TEST(LongRun, ResidentMemoryStaysFlatOverTenThousandFrames) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator holds freed memory back on purpose, so memory grows";
#endif
    const int kFrames = 10000;
    const long kAllowedGrowthKilobytes = 256;  // a leak of a few dozen bytes a frame exceeds it
    BackgroundProcess saver(ALVENOR_PROGRAM, {"/s"},
                            {{"DISPLAY", ""},
                             {"WINSIM_DISPLAY", "headless:640x480"},
                             {"WINSIM_VSYNC", "0"},
                             {"WINSIM_QUIT_AFTER", std::to_string(kFrames)},
                             {"WINSIM_DRIVE_C", MakeTemporaryDirectory()},
                             {"WINSIM_CAPTURE", ""},
                             {"WINSIM_FAIL", ""},
                             {"WINSIM_CAPS", ""}});
    std::vector<long> samples;
    while (saver.running()) {
        if (long kilobytes = ResidentKilobytes(saver.pid()); kilobytes > 0)
            samples.push_back(kilobytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(saver.waitForExit(1), 0) << saver.standardError();
    // The frames come at an even pace: the first fifth of the samples covers start-up and
    // the first frames; after that the peak must not move.
    ASSERT_GE(samples.size(), 100u) << "the run ended too soon to be measured";
    const size_t fifth = samples.size() / 5;
    const long settled = *std::max_element(samples.begin() + fifth, samples.begin() + 2 * fifth);
    const long last = *std::max_element(samples.end() - fifth, samples.end());
    EXPECT_LE(last - settled, kAllowedGrowthKilobytes)
        << "resident memory grew from " << settled << " kB to " << last << " kB";
}

}  // namespace
