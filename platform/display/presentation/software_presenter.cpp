// Shared-memory images through Xlib's MIT-SHM extension.
#include "platform/display/presentation/software_presenter.h"

// clang-format off
// Ours before Xlib's, whose macros (None) would spoil its names.
#include "platform/display/x11/xlib_calls.h"
// clang-format on

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace display {

namespace {

// Set by the error handler that stands in while the server attaches the shared memory.
std::atomic<bool> gAttachRefused{false};

int NoteAttachRefused(Display*, XErrorEvent*) {
    gAttachRefused.store(true);
    return 0;
}

// Connections the server dropped, with their graphics context. They are kept for the process's
// life (closing one would take Xlib's error path again), and held here so that they stay
// reachable, as kept on purpose, to the sanitizer builds' leak checker.
struct LostConnection {
    std::atomic<Display*> display{nullptr};
    std::atomic<GC> gc{nullptr};
};
constexpr int kLostSlots = 16;
LostConnection gLostConnections[kLostSlots];
std::atomic<int> gLostCount{0};

void KeepLostConnection(Display* display, GC gc) {
    const int slot = gLostCount.fetch_add(1);
    if (slot >= kLostSlots) return;
    gLostConnections[slot].display.store(display);
    gLostConnections[slot].gc.store(gc);
}

}  // namespace

struct SoftwarePresenter::Connection {
    Display* display = nullptr;
    GC gc = nullptr;
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    bool attached = false;
    Window window = 0;
    std::atomic<bool> lost{false};

    ~Connection() {
        if (!display) return;
        x11::ForgetSurvivable(display);
        if (lost.load()) {
            // The server is gone: the connection is left as it is, only our memory is freed
            // (destroying an image is client-side only).
            if (image) XDestroyImage(image);
            if (segment.shmaddr) shmdt(segment.shmaddr);
            KeepLostConnection(display, gc);
            return;
        }
        if (attached) XShmDetach(display, &segment);
        if (image) XDestroyImage(image);  // frees the data of a plain image only
        if (segment.shmaddr) shmdt(segment.shmaddr);
        if (gc) XFreeGC(display, gc);
        XCloseDisplay(display);
    }
};

std::unique_ptr<SoftwarePresenter> SoftwarePresenter::Open(uint64_t window, int width, int height,
                                                           std::string& error) {
    std::unique_ptr<SoftwarePresenter> presenter(new SoftwarePresenter);
    presenter->x_ = std::make_unique<Connection>();
    Connection& x = *presenter->x_;
    // A lost server is noticed on the toolkit's connection, and the saver ends through its
    // quit message; this one only stops drawing.
    x.display = static_cast<Display*>(x11::OpenSurvivableConnection(&x.lost, "", error));
    if (!x.display) return nullptr;
    x.window = static_cast<Window>(window);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x.display, x.window, &attributes)) {
        error = "the window is gone";
        return nullptr;
    }
    const Visual* visual = attributes.visual;
    if ((attributes.depth != 24 && attributes.depth != 32) || visual->red_mask != 0xFF0000 ||
        visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF) {
        error = "the window's pixels are not 8-bit red, green, blue";
        return nullptr;
    }
    presenter->width_ = width;
    presenter->height_ = height;
    x.gc = XCreateGC(x.display, x.window, 0, nullptr);

    if (XShmQueryExtension(x.display)) {
        x.image = XShmCreateImage(
            x.display, attributes.visual, static_cast<unsigned>(attributes.depth), ZPixmap, nullptr,
            &x.segment, static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (x.image && x.image->bits_per_pixel == 32) {
            const size_t bytes = static_cast<size_t>(x.image->bytes_per_line) * height;
            x.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            if (x.segment.shmid >= 0) {
                void* at = shmat(x.segment.shmid, nullptr, 0);
                if (at != reinterpret_cast<void*>(-1)) {
                    x.segment.shmaddr = x.image->data = static_cast<char*>(at);
                    x.segment.readOnly = True;
                    // A server on another machine refuses the segment.
                    gAttachRefused.store(false);
                    XSync(x.display, False);
                    XErrorHandler previous = XSetErrorHandler(NoteAttachRefused);
                    XShmAttach(x.display, &x.segment);
                    XSync(x.display, False);
                    XSetErrorHandler(previous);
                    x.attached = !gAttachRefused.load();
                }
                // Gone from the system once both sides have let go, however the process ends.
                shmctl(x.segment.shmid, IPC_RMID, nullptr);
            }
        }
        if (!x.attached && x.image) {
            if (x.segment.shmaddr) shmdt(x.segment.shmaddr);
            x.segment.shmaddr = nullptr;
            x.image->data = nullptr;
            XDestroyImage(x.image);
            x.image = nullptr;
        }
    }
    if (!x.attached) {
        x.image = XCreateImage(x.display, attributes.visual,
                               static_cast<unsigned>(attributes.depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (!x.image || x.image->bits_per_pixel != 32) {
            error = "cannot make an image of the window's format";
            return nullptr;
        }
        x.image->data = static_cast<char*>(
            std::calloc(static_cast<size_t>(x.image->bytes_per_line) * height, 1));
    }
    presenter->sharedMemory_ = x.attached;
    presenter->thread_ = std::thread([p = presenter.get()] { p->Run(); });
    return presenter;
}

SoftwarePresenter::~SoftwarePresenter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SoftwarePresenter::Submit(const ImageView& image) {
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.pitch < image.width) return;
    {
        std::lock_guard lock(mutex_);
        waiting_.resize(static_cast<size_t>(image.width) * image.height);
        for (int y = 0; y < image.height; ++y)
            std::memcpy(waiting_.data() + static_cast<size_t>(y) * image.width,
                        image.pixels + static_cast<size_t>(y) * image.pitch,
                        static_cast<size_t>(image.width) * sizeof(uint32_t));
        waitingWidth_ = image.width;
        waitingHeight_ = image.height;
        pictureWaiting_ = true;
    }
    changed_.notify_all();
}

void SoftwarePresenter::Flush() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || (!pictureWaiting_ && !busy_); });
}

void SoftwarePresenter::Run() {
    std::vector<uint32_t> picture;
    for (;;) {
        ImageView view;
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            changed_.notify_all();
            changed_.wait(lock, [&] { return stopping_ || pictureWaiting_; });
            if (stopping_) return;
            picture.swap(waiting_);
            view = {picture.data(), waitingWidth_, waitingHeight_, waitingWidth_};
            pictureWaiting_ = false;
            busy_ = true;
        }
        Show(view);
    }
}

void SoftwarePresenter::Show(const ImageView& view) {
    Connection& x = *x_;
    if (x.lost.load()) return;
    stretch_.Scale(view, reinterpret_cast<uint32_t*>(x.image->data), width_, height_,
                   x.image->bytes_per_line / 4);
    const auto w = static_cast<unsigned>(width_), h = static_cast<unsigned>(height_);
    if (x.attached)
        XShmPutImage(x.display, x.window, x.gc, x.image, 0, 0, 0, 0, w, h, False);
    else
        XPutImage(x.display, x.window, x.gc, x.image, 0, 0, 0, 0, w, h);
    // The server has read the image once it answers: it may be drawn over again.
    XSync(x.display, False);
}

}  // namespace display
