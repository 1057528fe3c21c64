// The thread-count setting (WINSIM_THREADS) fixes how many threads a device draws with.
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
};

// The threads of this process.
int ProcessThreads() {
    namespace fs = std::filesystem;
    return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/task"), {}));
}

// The device draws with as many threads as asked, its caller included: one count of the two
// is not the machine's default, so a setting that is ignored shows.
TEST_F(WorkerCount, AValidCountMakesADeviceThatDraws) {
    if (settings::Current().gpu == settings::GpuChoice::OpenGl)
        GTEST_SKIP() << "counts the software GPU's threads";
    for (int threads : {1, 3}) {
        SCOPED_TRACE(threads);
        const sim::SettingsChange change([&](settings::Settings& s) { s.deviceThreads = threads; });
        const int before = ProcessThreads();
        ASSERT_EQ(CreateGroupDevice(), D3D_OK);
        EXPECT_EQ(ProcessThreads() - before, threads - 1);
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device_->Release(), 0u);
        device_ = nullptr;
    }
}

}  // namespace
}  // namespace d3d9::test
