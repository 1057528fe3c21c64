// WINSIM_THREADS fixes how many threads a device draws with; a bad value ends the process
// with a message naming it rather than making a device with a nonsensical pool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>

#include "platform/testing/d3d9_device.h"

namespace d3d9::test {
namespace {

class WorkerCount : public DeviceFixture {
  protected:
    void SetUp() override { StartMachine({{0, 0, 1024, 768, 60}}); }
    void TearDown() override {
        unsetenv("WINSIM_THREADS");
        DeviceFixture::TearDown();
    }
};

// The threads of this process.
int ProcessThreads() {
    namespace fs = std::filesystem;
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/task"), {}));
}

// The device draws with as many threads as asked, its caller included: one count of the two
// is not the machine's default, so a setting that is ignored shows.
TEST_F(WorkerCount, AValidCountMakesADeviceThatDraws) {
    if (sim::EnvironmentGpuChoice() == sim::GpuChoice::OpenGl)
        GTEST_SKIP() << "counts the software GPU's threads";
    for (const char* value : {"1", "3"}) {
        SCOPED_TRACE(value);
        setenv("WINSIM_THREADS", value, 1);
        const int before = ProcessThreads();
        ASSERT_EQ(CreateGroupDevice(), D3D_OK);
        EXPECT_EQ(ProcessThreads() - before, std::atoi(value) - 1);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device_->Release(), 0u);
        device_ = nullptr;
    }
}

TEST_F(WorkerCount, BadValuesEndTheProcessWithAMessage) {
    for (const char* value : {"0", "9", "two", "", "2x", "-1"}) {
        SCOPED_TRACE(value);
        EXPECT_EXIT(
            {
                setenv("WINSIM_THREADS", value, 1);
                CreateGroupDevice();
            },
            testing::ExitedWithCode(2),
            std::string("winsim: WINSIM_THREADS=") + value + ": expected");
    }
}

}  // namespace
}  // namespace d3d9::test
