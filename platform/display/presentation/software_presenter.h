// Pictures shown in an X window without a graphics processor: scaled on the processor to fill
// the window (PictureStretch) into memory shared with the X server (MIT-SHM; a plain image
// request where the server cannot share memory), on an X connection and a thread of its own, so
// that the saver's loop never waits for the copy. A picture handed in while another is still
// waiting replaces it: the newest picture is the one shown.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/display_backend.h"
#include "platform/display/presentation/picture_stretch.h"

namespace display {

class SoftwarePresenter {
  public:
    // Draws into `window` (of `width` x `height` pixels) on the display DISPLAY names. Null with
    // a reason when the window's visual is not 24-bit true colour or there is no server.
    static std::unique_ptr<SoftwarePresenter> Open(uint64_t window, int width, int height,
                                                   std::string& error);
    ~SoftwarePresenter();
    SoftwarePresenter(const SoftwarePresenter&) = delete;
    SoftwarePresenter& operator=(const SoftwarePresenter&) = delete;

    // Copies `image` and returns; the thread scales and shows it.
    void Submit(const ImageView& image);
    // Waits until the last picture handed in is on the screen.
    void Flush();
    bool SharedMemory() const { return sharedMemory_; }

  private:
    struct Connection;
    SoftwarePresenter() = default;
    void Run();
    void Show(const ImageView& image);

    std::unique_ptr<Connection> x_;
    bool sharedMemory_ = false;
    int width_ = 0, height_ = 0;
    PictureStretch stretch_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<uint32_t> waiting_;  // the newest picture handed in, tightly packed
    int waitingWidth_ = 0, waitingHeight_ = 0;
    bool pictureWaiting_ = false;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace display
