// The GPU setting (WINSIM_GPU) picks the GPU a new device draws with; OpenGL that cannot be
// had leaves the software GPU drawing, said in one line, never a device that cannot draw.
#include "platform/gpu/choice/gpu_choice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/gpu/opengl/gl_context.h"
#include "platform/testing/d3d9_device.h"

namespace d3d9::test {
namespace {

class GpuChoice : public DeviceFixture {
  protected:
    void SetUp() override { StartMachine({{0, 0, 1024, 768, 60}}); }
    void TearDown() override {
        if (device_) device_->Release();
        device_ = nullptr;
        choice_.reset();
        DeviceFixture::TearDown();
    }
    // Makes a device under `choice` and clears it to a colour; the colour read back.
    uint32_t ClearedPixel(settings::GpuChoice choice, bool report = false) {
        choice_.emplace([&](settings::Settings& s) {
            s.gpu = choice;
            s.gpuReport = report;
        });
        EXPECT_EQ(CreateGroupDevice(), D3D_OK);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
        return ReadPixels(BackBuffer())[0];
    }

    std::optional<sim::SettingsChange> choice_;
};

TEST_F(GpuChoice, SoftwareIsTakenWhenAskedFor) {
    EXPECT_EQ(ClearedPixel(settings::GpuChoice::Software), 0xFF102030u);
    EXPECT_EQ(GpuName(), "software");
}

TEST_F(GpuChoice, OpenGlIsTakenWhenAskedFor) {
    EXPECT_EQ(ClearedPixel(settings::GpuChoice::OpenGl), 0xFF102030u);
    if (GpuName() != "opengl") GTEST_SKIP() << "OpenGL cannot be used on this machine";
}

// Mesa offers no 3.3 core context under this override, so the start-up fails for real. Mesa
// reads it once per process: the device is made in a process of its own.
TEST_F(GpuChoice, AFailingOpenGlStartUpFallsBackToTheSoftwareGpuWithOneLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
            const uint32_t pixel = ClearedPixel(settings::GpuChoice::OpenGl);
            std::fprintf(stderr, "%s %08X\n", GpuName().c_str(), pixel);
            std::exit(0);
        },
        testing::ExitedWithCode(0),
        "^winsim: OpenGL cannot be used \\([^\n]*\\); drawing with the software GPU\n"
        "software FF102030\n$");
}

TEST_F(GpuChoice, ReportSaysWhichGpuDrawsAndWhy) {
    testing::internal::CaptureStderr();
    ClearedPixel(settings::GpuChoice::Software, true);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "winsim: drawing with the software GPU: WINSIM_GPU=software\n");
}

// The choice under WINSIM_GPU=auto, offered `devices` as the list EGL gives: the GPU that
// draws and what the report says.
std::pair<std::string, std::string> AutoChoice(std::vector<gpu::opengl::EglDevice> devices,
                                               bool listed = true) {
    const sim::SettingsChange change([](settings::Settings& s) {
        s.gpu = settings::GpuChoice::Auto;
        s.gpuReport = true;
    });
    testing::internal::CaptureStderr();
    auto backend = gpu::MakeGpuBackend(1, nullptr, [&](auto& out, std::string& reason) {
        out = devices;
        if (!listed) reason = "EGL cannot list its devices";
        return listed;
    });
    const std::string said = testing::internal::GetCapturedStderr();
    return {backend->Name(), said};
}

TEST_F(GpuChoice, AutoTakesTheSoftwareGpuWhereEglListsNoGpu) {
    const gpu::opengl::EglDevice cpu{.drm = true, .drawsOnTheCpu = true};
    const gpu::opengl::EglDevice notDrm{.drm = false, .drawsOnTheCpu = false};
    const std::string only = "EGL lists no GPU, only a renderer that draws on the CPU";
    const struct {
        std::vector<gpu::opengl::EglDevice> devices;
        bool listed;
        std::string reason;
    } cases[] = {
        {{}, true, "EGL lists no device"},
        {{cpu}, true, only},
        {{notDrm, cpu}, true, only},
        {{}, false, "EGL cannot list its devices"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        const auto [name, said] = AutoChoice(c.devices, c.listed);
        EXPECT_EQ(name, "software");
        EXPECT_EQ(said, "winsim: drawing with the software GPU: " + c.reason + "\n");
    }
}

// A device of the machine's own whose renderer turns out to draw on the processor (a GPU
// driver that fell back to llvmpipe): the software GPU is faster there, and is taken.
TEST_F(GpuChoice, AutoTakesTheSoftwareGpuWhereTheGpuDeviceDrawsOnTheCpu) {
    std::string error;
    bool hardware = false;
    {
        auto context = gpu::opengl::HeadlessGlContext::Create(error);
        if (!context) GTEST_SKIP() << "OpenGL cannot be used on this machine: " << error;
        hardware = context->info().hardware;
    }
    const auto [name, said] = AutoChoice({{.drm = true, .drawsOnTheCpu = false}});
    if (hardware) {
        EXPECT_EQ(name, "opengl") << said;
    } else {
        EXPECT_EQ(name, "software");
        EXPECT_NE(said.find("winsim: drawing with the software GPU: OpenGL's renderer, "),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find(", draws on the CPU\n"), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace d3d9::test
