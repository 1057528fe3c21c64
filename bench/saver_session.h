// The saver started as the program starts it (windows, device, scene) on a simulated machine
// with one 640 x 480 head and no display, its device drawing with a chosen number of threads.
#pragma once

namespace bench {

const int kFrameWidth = 640;
const int kFrameHeight = 480;

class SaverSession {
  public:
    // Starts the saver; ok() tells whether every stage succeeded.
    explicit SaverSession(int deviceThreads);
    ~SaverSession();
    SaverSession(const SaverSession&) = delete;
    SaverSession& operator=(const SaverSession&) = delete;

    bool ok() const { return ok_; }

  private:
    bool ok_ = false;
};

}  // namespace bench
