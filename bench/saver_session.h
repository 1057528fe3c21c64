// The saver started as the program starts it (windows, device, scene) on a simulated machine
// with one 640 x 480 head and no display, its device drawing on a chosen GPU (a WINSIM_GPU
// value) and, on the software GPU, with a chosen number of threads.
#pragma once

#include <memory>

namespace sim {
class SettingsChange;
}

namespace bench {

const int kFrameWidth = 640;
const int kFrameHeight = 480;

class SaverSession {
  public:
    // Starts the saver; ok() tells whether every stage succeeded. The GPU is named, never left
    // to "auto", which would take a different one on a machine with a GPU.
    explicit SaverSession(int deviceThreads, const char* gpu = "software");
    ~SaverSession();
    SaverSession(const SaverSession&) = delete;
    SaverSession& operator=(const SaverSession&) = delete;

    bool ok() const { return ok_; }
    // The GPU the device draws with ("software" or "opengl"); empty when it was not made.
    const char* gpuName() const;

  private:
    std::unique_ptr<sim::SettingsChange> settings_;  // the threads and the GPU, while it runs
    bool ok_ = false;
};

}  // namespace bench
