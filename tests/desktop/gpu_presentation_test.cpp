// Frames shown by the OpenGL GPU itself on the desktop's windows (the GPU draws into the window
// with the display's context, and the display swaps it), on a real X server: the picture upright
// and scaled to fill the window, in our own windows and in a window someone else owns, and the
// context's life among windows that come and go. Skipped where Xvfb or OpenGL is missing.
#include <gtest/gtest.h>

#include "platform/display/desktop/desktop_backend.h"
#include "platform/display/xscreensaver/host_window_backend.h"
#include "platform/gpu/opengl/opengl_backend.h"
#include "platform/gpu/software/software_backend.h"
// Xlib after our headers and GoogleTest, whose names its macros (None, Bool) would spoil.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/eventually.h"
#include "platform/testing/x_windows.h"
#include "platform/testing/xvfb_server.h"
#include "tests/desktop/gpu_test_support.h"

namespace {

using display::DesktopBackend;
using display::DesktopOptions;

constexpr double kWaitSeconds = 5;  // a bound on hanging, not a measure of speed

// A picture of four coloured quadrants (top left, top right, bottom left, bottom right) in a
// surface's memory, as the device keeps a back buffer; the GPU that showed it forgets its copy
// with it, as the device's surfaces have it do.
struct Quadrants {
    static constexpr uint32_t kColors[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00};
    std::vector<uint32_t> words;
    gpu::SurfaceStorage storage;
    gpu::Backend* shownBy = nullptr;
    Quadrants(int width, int height) : words(static_cast<size_t>(width * height)) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                words[static_cast<size_t>(y * width + x)] =
                    kColors[(y >= height / 2) * 2 + (x >= width / 2)];
        storage.pixels = words.data();
        storage.width = width;
        storage.height = height;
        storage.pitch = width;
        storage.opaque = true;
    }
    ~Quadrants() {
        if (shownBy) shownBy->Forget(storage);
    }
};

class DesktopGpuPresentation : public testing::Test {
  protected:
    void SetUp() override {
        if (!testing_x::ProgramInstalled("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
        if (!testing_x::OpenGlLibraryPresent())
            GTEST_SKIP() << "there is no OpenGL library (libGL.so.1)";
        std::string error;
        ASSERT_TRUE(server_.start({"-screen", "0", "1024x768x24"}, error)) << error;
        display_.emplace(server_.display());
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr);
    }
    void TearDown() override {
        gpu_.reset();
        backend_.reset();
        if (x_) XCloseDisplay(x_);
        display_.reset();
    }

    void open(const DesktopOptions& options = {}) {
        std::string error;
        backend_ = DesktopBackend::Open(options, error);
        ASSERT_NE(backend_, nullptr) << error;
    }

    // The GPU on the display's context; `windows_` the display's side of it.
    void startGpu() {
        std::string error;
        std::unique_ptr<display::OpenGlWindows> windows = backend_->OpenGl(error);
        ASSERT_NE(windows, nullptr) << error;
        windows_ = windows.get();
        gpu_ = gpu::opengl::MakeOpenGlBackend(std::move(windows),
                                              gpu::software::MakeSoftwareBackend(1), error);
        ASSERT_NE(gpu_, nullptr) << error;
    }

    display::NativeWindowId fullScreenWindow(int monitor = 0) {
        const display::NativeWindowId window = backend_->CreateWindow("gpu", 0, 0, 640, 480);
        backend_->ShowWindow(window, true);
        backend_->MakeFullScreen(window, monitor);
        return window;
    }

    unsigned long pixel(::Window window, int x, int y) {
        return testing_x::PixelAt(x_, window, x, y);
    }

    // Presents `picture` through the GPU until `window` (of `width` x `height`) shows its four
    // colours, the right way up, at the quadrants' centres.
    bool gpuShowsQuadrants(Quadrants& picture, ::Window window, int width, int height) {
        picture.shownBy = gpu_.get();
        return Eventually(kWaitSeconds, [&] {
            if (!gpu_->PresentToWindow(picture.storage, 0, false)) return false;
            gpu_->EndFrame();
            display::InputEvent ignored;
            while (backend_->PollInput(ignored)) {
            }
            return showsQuadrants(window, width, height);
        });
    }

    bool showsQuadrants(::Window window, int width, int height) {
        return pixel(window, width / 4, height / 4) == (Quadrants::kColors[0] & 0xFFFFFF) &&
               pixel(window, 3 * width / 4, height / 4) == (Quadrants::kColors[1] & 0xFFFFFF) &&
               pixel(window, width / 4, 3 * height / 4) == (Quadrants::kColors[2] & 0xFFFFFF) &&
               pixel(window, 3 * width / 4, 3 * height / 4) == (Quadrants::kColors[3] & 0xFFFFFF);
    }

    testing_x::XvfbServer server_;
    std::optional<testing_x::DisplayVariable> display_;
    Display* x_ = nullptr;
    std::unique_ptr<display::ToolkitBackend> backend_;
    display::OpenGlWindows* windows_ = nullptr;
    std::unique_ptr<gpu::Backend> gpu_;
};

TEST_F(DesktopGpuPresentation, FillsTheMonitorWithThePictureUprightAndScaled) {
    open();
    startGpu();
    fullScreenWindow();
    Quadrants picture(64, 48);
    EXPECT_EQ(backend_->PresentCount(0), 0);
    EXPECT_TRUE(gpuShowsQuadrants(picture, DefaultRootWindow(x_), 1024, 768));
    EXPECT_GE(backend_->PresentCount(0), 1);
    EXPECT_EQ(backend_->PresentationName(0).rfind("opengl: ", 0), 0u)
        << backend_->PresentationName(0);
    // A picture from memory after OpenGL's takes over the window, and OpenGL takes it back.
    Quadrants plain(32, 24);
    std::swap(plain.words[0], plain.words.back());  // any change: a picture shown again
    backend_->Present(0, {plain.words.data(), 32, 24, 32});
    backend_->FinishPresenting();
    EXPECT_TRUE(Eventually(kWaitSeconds, [&] {
        backend_->Present(0, {plain.words.data(), 32, 24, 32});
        backend_->FinishPresenting();
        return showsQuadrants(DefaultRootWindow(x_), 1024, 768);
    }));
    EXPECT_EQ(backend_->PresentationName(0).rfind("opengl", 0), std::string::npos);
    EXPECT_TRUE(gpuShowsQuadrants(picture, DefaultRootWindow(x_), 1024, 768));
    EXPECT_EQ(backend_->PresentationName(0).rfind("opengl: ", 0), 0u);
}

TEST_F(DesktopGpuPresentation, DrawsIntoAWindowSomeoneElseOwns) {
    const ::Window host = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 50, 60, 320, 240, 0, 0, 0);
    XMapWindow(x_, host);
    XSync(x_, False);
    display::HostWindowOptions options;
    options.host = {display::HostWindow::Kind::Id, host};
    std::string error;
    backend_ = display::HostWindowBackend::Open(options, error);
    ASSERT_NE(backend_, nullptr) << error;
    ASSERT_EQ(backend_->CreateWindow("gpu", 0, 0, 640, 480), host);
    startGpu();
    Quadrants picture(640, 480);
    EXPECT_TRUE(gpuShowsQuadrants(picture, host, 320, 240));
}

TEST_F(DesktopGpuPresentation, TheContextOutlivesTheWindowsItDrewInto) {
    open();
    startGpu();
    Quadrants picture(64, 48);
    const display::NativeWindowId first = fullScreenWindow();
    ASSERT_TRUE(gpuShowsQuadrants(picture, DefaultRootWindow(x_), 1024, 768));
    // The context was current on the window that goes away; a new one takes the frames.
    backend_->DestroyWindow(first);
    EXPECT_TRUE(windows_->MakeCurrent());
    fullScreenWindow();
    EXPECT_TRUE(gpuShowsQuadrants(picture, DefaultRootWindow(x_), 1024, 768));
    // Without any window the GPU still draws (into its own framebuffers), and presentation
    // says it cannot show the frame, for the caller to show it from memory.
    backend_->DestroyWindow(backend_->CreateWindow("gpu", 0, 0, 640, 480));
    XSync(x_, False);
    EXPECT_FALSE(gpu_->PresentToWindow(picture.storage, 1, false));
    EXPECT_TRUE(windows_->MakeCurrent());
}

TEST_F(DesktopGpuPresentation, OneContextAtATimeAndNoneOnceTheDisplayClosed) {
    open();
    startGpu();
    std::string error;
    EXPECT_EQ(backend_->OpenGl(error), nullptr);
    EXPECT_NE(error.find("already"), std::string::npos) << error;
    gpu_.reset();
    startGpu();
    // The display closing first takes the context with it: the GPU's calls then fail quietly,
    // and the GPU can still be let go.
    fullScreenWindow();
    backend_->ShutDown();
    EXPECT_FALSE(windows_->IsCurrent());
    EXPECT_FALSE(windows_->MakeCurrent());
    Quadrants picture(64, 48);
    EXPECT_FALSE(gpu_->PresentToWindow(picture.storage, 0, false));
    gpu_.reset();
}

}  // namespace
