// Simulated monitors: presented frames kept in memory and optionally captured to PNG.
#include "platform/display/headless/headless_backend.h"

#include <cstdio>
#include <thread>

#include "platform/display/headless/png_file.h"

namespace display {

// Keeps one packed copy of the latest picture and a present count for each simulated monitor, all
// guarded by mutex_. Present copies the picture at once and, while capture is on, also writes it
// as a PNG. PresentDeferred without capture only notes the frame, and PresentedImage or
// ForgetDeferred reads it later through Keep, so a deferred frame has to stay alive until it is
// read, forgotten or replaced. A monitor index is also an index into heads_, because the
// constructor and Reset size heads_ from monitors_.
HeadlessBackend::HeadlessBackend(std::vector<Monitor> monitors, std::string captureDirectory,
                                 bool vsync)
    : monitors_(std::move(monitors)),
      heads_(monitors_.size()),
      captureDirectory_(std::move(captureDirectory)),
      vsync_(vsync) {}

const std::vector<Monitor>& HeadlessBackend::Monitors() const {
    return monitors_;
}

NativeWindowId HeadlessBackend::CreateWindow(const std::string&, int x, int y, int width,
                                             int height) {
    std::lock_guard lock(mutex_);
    // Ids count up from 1 and Reset does not rewind them, so an id from before a Reset matches no
    // later window.
    NativeWindowId id = nextWindow_++;
    windows_[id] = NativeWindow{x, y, width, height};
    return id;
}

void HeadlessBackend::ShowWindow(NativeWindowId window, bool visible) {
    std::lock_guard lock(mutex_);
    if (auto it = windows_.find(window); it != windows_.end()) it->second.visible = visible;
}

void HeadlessBackend::DestroyWindow(NativeWindowId window) {
    std::lock_guard lock(mutex_);
    windows_.erase(window);
}

void HeadlessBackend::MakeFullScreen(NativeWindowId window, int monitorIndex) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(window);
    if (it == windows_.end() || monitorIndex < 0 ||
        monitorIndex >= static_cast<int>(monitors_.size()))
        return;
    const Monitor& m = monitors_[static_cast<size_t>(monitorIndex)];
    // The whole record is replaced: the window takes the monitor's rectangle and becomes visible,
    // and its earlier geometry is not kept.
    it->second = NativeWindow{m.x, m.y, m.width, m.height, true, monitorIndex};
}

void HeadlessBackend::SetCursorVisible(bool visible) {
    std::lock_guard lock(mutex_);
    cursorVisible_ = visible;
}

// Callers hold mutex_, except that the method itself takes no lock.
void HeadlessBackend::Keep(Head& head, const ImageView& view) {
    // The kept picture is overwritten in place: frames of one size allocate nothing.
    Image& image = head.last;
    image.width = view.width;
    image.height = view.height;
    image.pixels.resize(static_cast<size_t>(view.width) * static_cast<size_t>(view.height));
    for (int y = 0; y < view.height; ++y) {
        // The pitch counts pixels, not bytes. With width 33 and pitch 40, row 2 is read from word
        // 80 and stored at word 66.
        const uint32_t* row = view.pixels + static_cast<ptrdiff_t>(y) * view.pitch;
        uint32_t* out =
            image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(view.width);
        for (int x = 0; x < view.width; ++x) out[x] = row[x] & 0x00FFFFFFu;
    }
    // The kept picture is now the newest. A pointer left here would make PresentedImage read an
    // older deferred frame over it.
    head.unread = nullptr;
}

void HeadlessBackend::Present(int monitorIndex, const ImageView& view) {
    if (!view.pixels || view.width <= 0 || view.height <= 0 || view.pitch < view.width) return;
    std::lock_guard lock(mutex_);
    if (monitorIndex < 0 || monitorIndex >= static_cast<int>(heads_.size())) return;
    Head& head = heads_[static_cast<size_t>(monitorIndex)];
    Keep(head, view);
    // The old count is the frame number, so a head's first capture is frame 0. Counting goes on
    // after capture has failed.
    int frame = head.presents++;
    if (!captureDirectory_.empty() && !captureFailed_) Capture(monitorIndex, frame, head.last);
}

void HeadlessBackend::PresentDeferred(int monitorIndex, DeferredFrame& frame) {
    {
        std::lock_guard lock(mutex_);
        if (monitorIndex < 0 || monitorIndex >= static_cast<int>(heads_.size())) return;
        // Without capture nobody needs the pixels yet: the present is counted now and the pointer
        // replaces any earlier unread frame.
        if (captureDirectory_.empty() || captureFailed_) {
            Head& head = heads_[static_cast<size_t>(monitorIndex)];
            head.unread = &frame;
            ++head.presents;
            return;
        }
    }
    // The lock is released by now, because Present takes the same non-recursive mutex. Present
    // also checks the index again.
    Present(monitorIndex, frame.Read());
}

// Reads the frame into each head still waiting on it, so that no head follows the pointer
// afterwards. Read runs with mutex_ held here and must not call back into a method that locks it.
void HeadlessBackend::ForgetDeferred(DeferredFrame& frame) {
    std::lock_guard lock(mutex_);
    for (Head& head : heads_)
        if (head.unread == &frame) Keep(head, frame.Read());
}

// Called with mutex_ held, which also guards captureFailed_.
void HeadlessBackend::Capture(int head, int frame, const Image& image) {
    char name[64];
    // Head 1, frame 0 gives "/head1-00000.png"; numbers above 99999 simply grow longer.
    std::snprintf(name, sizeof name, "/head%d-%05d.png", head, frame);
    std::string error;
    // Written whole under its name or not at all; not synced, as a kill is what to survive.
    if (!WritePng(captureDirectory_ + name, image, error, files::Durability::kRenamed)) {
        // Said once: a full disk should not flood the terminal, nor stop the saver; the
        // exit status tells it afterwards.
        std::fprintf(stderr, "winsim: capture stopped: %s\n", error.c_str());
        captureFailed_ = true;
    }
}

bool HeadlessBackend::CaptureFailed() const {
    std::lock_guard lock(mutex_);
    return captureFailed_;
}

void HeadlessBackend::WaitForRetrace(int monitorIndex) {
    int refreshHz;
    {
        std::lock_guard lock(mutex_);
        if (!vsync_ || monitorIndex < 0 || monitorIndex >= static_cast<int>(monitors_.size()))
            return;
        refreshHz = monitors_[static_cast<size_t>(monitorIndex)].refreshHz;
    }
    // Waits on a copied rate with the lock released, so other threads can present meanwhile.
    retraces_.WaitForRetrace(monitorIndex, refreshHz);
}

bool HeadlessBackend::PollInput(InputEvent&) {
    return false;
}

void HeadlessBackend::Reset(std::vector<Monitor> monitors) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
    // Drops unread pointers without reading them. Counts restart at 0, so later captures use the
    // same file names again.
    heads_.assign(monitors_.size(), Head{});
    windows_.clear();
    cursorVisible_ = true;
    captureFailed_ = false;
    retraces_.Reset();
}

Image HeadlessBackend::PresentedImage(int head) const {
    std::lock_guard lock(mutex_);
    if (head < 0 || head >= static_cast<int>(heads_.size())) return {};
    Head& kept = heads_[static_cast<size_t>(head)];
    // A deferred frame is read at the first request; Keep clears the pointer, so later calls
    // return the stored copy.
    if (kept.unread) Keep(kept, kept.unread->Read());
    return kept.last;
}

int HeadlessBackend::PresentCount(int head) const {
    std::lock_guard lock(mutex_);
    if (head < 0 || head >= static_cast<int>(heads_.size())) return 0;
    return heads_[static_cast<size_t>(head)].presents;
}

bool HeadlessBackend::CursorVisible() const {
    std::lock_guard lock(mutex_);
    return cursorVisible_;
}

}  // namespace display
