#include "platform/gpu/opengl/gl_context.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "platform/display/opengl_windows.h"
#include "platform/gpu/opengl/gl_test_support.h"

namespace gpu::opengl {
namespace {

TEST(HeadlessGlContext, TellsSoftwareRenderersFromHardware) {
    SKIP_WITHOUT_GL();
    const RendererInfo& info = testing::Context().context->info();
    EXPECT_FALSE(info.renderer.empty());
    EXPECT_EQ(info.hardware, !display::IsSoftwareRenderer(info.renderer));
    int major = 0, minor = 0;
    ASSERT_EQ(std::sscanf(info.version.c_str(), "%d.%d", &major, &minor), 2) << info.version;
    EXPECT_GE(major * 10 + minor, 33) << info.version;  // 3.3 core, or a later one
}

// Where Mesa finds no driver, making a context fails with a reason instead of crashing.
// Run in a fresh process: EGL keeps an initialised display for the rest of a process.
TEST(HeadlessGlContext, FailsCleanlyWithoutADriver) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("LIBGL_DRIVERS_PATH", "/nonexistent", 1);
            std::string error;
            const bool failed = HeadlessGlContext::Create(error) == nullptr && !error.empty();
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(failed ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace gpu::opengl
