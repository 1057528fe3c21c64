// A test's change of the settings lasts as long as it lives; changes inside it are undone
// first.
#include <gtest/gtest.h>

#include "platform/sim.h"

namespace sim {
namespace {

TEST(SettingsChange, LastsAsLongAsItLives) {
    const int before = settings::Current().deviceThreads;
    const settings::GpuChoice gpu = settings::Current().gpu;
    const settings::GpuChoice other = gpu == settings::GpuChoice::OpenGl
                                          ? settings::GpuChoice::Software
                                          : settings::GpuChoice::OpenGl;
    {
        const SettingsChange outer([&](settings::Settings& s) { s.deviceThreads = before + 1; });
        EXPECT_EQ(settings::Current().deviceThreads, before + 1);
        {
            const SettingsChange inner([&](settings::Settings& s) { s.gpu = other; });
            EXPECT_EQ(settings::Current().deviceThreads, before + 1);
            EXPECT_EQ(settings::Current().gpu, other);
        }
        EXPECT_EQ(settings::Current().gpu, gpu);
        EXPECT_EQ(settings::Current().deviceThreads, before + 1);
    }
    EXPECT_EQ(settings::Current().deviceThreads, before);
}

}  // namespace
}  // namespace sim
