// WINSIM_GPU picks the GPU a new device draws with; OpenGL that cannot be had leaves the
// software GPU drawing, said in one line, never a device that cannot draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/d3d9/d3d9_test_support.h"

namespace d3d9::test {
namespace {

class GpuChoice : public DeviceFixture {
  protected:
    void SetUp() override {
        if (const char* value = std::getenv("WINSIM_GPU")) saved_ = value;
        StartMachine({{0, 0, 1024, 768, 60}});
    }
    void TearDown() override {
        if (device_) device_->Release();
        device_ = nullptr;
        if (saved_.empty())
            unsetenv("WINSIM_GPU");
        else
            setenv("WINSIM_GPU", saved_.c_str(), 1);
        DeviceFixture::TearDown();
    }
    // Makes a device under `choice` and clears it to a colour; the colour read back.
    uint32_t ClearedPixel(const char* choice) {
        setenv("WINSIM_GPU", choice, 1);
        EXPECT_EQ(CreateGroupDevice(), D3D_OK);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
        return ReadPixels(BackBuffer())[0];
    }

    std::string saved_;
};

TEST_F(GpuChoice, SoftwareIsTakenWhenAskedFor) {
    EXPECT_EQ(ClearedPixel("software"), 0xFF102030u);
    EXPECT_EQ(GpuName(), "software");
}

TEST_F(GpuChoice, OpenGlIsTakenWhenAskedFor) {
    EXPECT_EQ(ClearedPixel("opengl"), 0xFF102030u);
    if (GpuName() != "opengl") GTEST_SKIP() << "OpenGL cannot be used on this machine";
}

// Mesa offers no 3.3 core context under this override, so the start-up fails for real. Mesa
// reads it once per process: the device is made in a process of its own.
TEST_F(GpuChoice, AFailingOpenGlStartUpFallsBackToTheSoftwareGpuWithOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
            const uint32_t pixel = ClearedPixel("opengl");
            std::fprintf(stderr, "%s %08X\n", GpuName().c_str(), pixel);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "^winsim: OpenGL cannot be used \\([^\n]*\\); drawing with the software GPU\n"
        "software FF102030\n$");
}

TEST_F(GpuChoice, ReportSaysWhichGpuDrawsAndWhy) {
    setenv("WINSIM_GPU_REPORT", "1", 1);
    testing::internal::CaptureStderr();
    ClearedPixel("software");
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("WINSIM_GPU_REPORT");
    EXPECT_EQ(said, "winsim: drawing with the software GPU: WINSIM_GPU=software\n");
}

TEST_F(GpuChoice, BadValuesEndTheProcessWithAMessage) {
    for (const char* value : {"", "gl", "OpenGL", "software "}) {
        SCOPED_TRACE(value);
        EXPECT_EXIT(
            {
                setenv("WINSIM_GPU", value, 1);
                CreateGroupDevice();
            },
            testing::ExitedWithCode(2), std::string("winsim: WINSIM_GPU=") + value + ": expected");
    }
}

}  // namespace
}  // namespace d3d9::test
