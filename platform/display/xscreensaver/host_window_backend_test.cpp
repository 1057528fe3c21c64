// The window xscreensaver hands a display program, on a real X server: each test starts its own
// Xvfb and looks at the window's pixels. Skipped only where Xvfb is not installed.
#include "platform/display/xscreensaver/host_window_backend.h"

#include "platform/display/desktop/desktop_backend.h"
#include "platform/display/toolkit/toolkit_backend_test_support.h"

namespace display {
namespace {

class HostWindowBackendTest : public ToolkitBackendTest {
  protected:
    void open(const HostWindow& host) {
        HostWindowOptions options;
        options.host = host;
        std::string error;
        backend_ = HostWindowBackend::Open(options, error);
        ASSERT_NE(backend_, nullptr) << error;
    }
};

TEST_F(HostWindowBackendTest, WindowIdModeDrawsIntoTheGivenWindowAndLeavesInputToItsOwner) {
    const ::Window host =
        XCreateSimpleWindow(x_, DefaultRootWindow(x_), 100, 120, 320, 200, 0, 0, 0);
    XMapWindow(x_, host);
    XSync(x_, False);
    open({HostWindow::Kind::Id, host});
    // A monitor of the window's size, raised to the smallest display mode.
    ASSERT_EQ(backend_->Monitors().size(), 1u);
    EXPECT_EQ(backend_->Monitors()[0].width, 640);
    EXPECT_EQ(backend_->Monitors()[0].height, 480);

    // The saver's windows: the first is the host, the rest are names only.
    const NativeWindowId first = backend_->CreateWindow(kTitle, 0, 0, 646, 505);
    const NativeWindowId second = backend_->CreateWindow(kTitle, 0, 0, 646, 505);
    EXPECT_EQ(first, host);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    backend_->ShowWindow(first, true);
    backend_->MakeFullScreen(first, 0);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x_, host, &attributes));
    EXPECT_EQ(attributes.width, 320);  // the host keeps its size

    Quadrants picture(640, 480);
    EXPECT_TRUE(showsQuadrants(0, picture, host, 320, 200));

    runTool("xdotool mousemove 200 200 key a");
    for (const InputEvent& event : drainInput()) EXPECT_EQ(event.kind, InputEvent::Kind::Quit);

    // The owner destroys its window: the saver is told to end, and the errors about the window
    // that follow are expected, not news.
    testing::internal::CaptureStderr();
    XDestroyWindow(x_, host);
    XSync(x_, False);
    std::vector<InputEvent> events;
    Eventually(kWaitSeconds, [&] {
        backend_->Present(0, picture.view());
        backend_->FinishPresenting();
        InputEvent event;
        while (backend_->PollInput(event)) events.push_back(event);
        return !events.empty();
    });
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, InputEvent::Kind::Quit);
    EXPECT_EQ(said.find("X error"), std::string::npos) << said;
}

TEST_F(HostWindowBackendTest, RootModeDrawsOnTheWholeScreen) {
    open({HostWindow::Kind::Root, 0});
    ASSERT_EQ(backend_->Monitors().size(), 1u);
    EXPECT_EQ(backend_->Monitors()[0].width, 1024);
    EXPECT_EQ(backend_->Monitors()[0].height, 768);
    EXPECT_EQ(backend_->CreateWindow(kTitle, 0, 0, 646, 505), DefaultRootWindow(x_));
    Quadrants picture(640, 480);
    EXPECT_TRUE(showsQuadrants(0, picture, DefaultRootWindow(x_), 1024, 768));
}

TEST_F(HostWindowBackendTest, AMissingHostWindowIsRefusedWithAReason) {
    HostWindowOptions options;
    options.host = {HostWindow::Kind::Id, 0x1FFFFFF0};
    std::string error;
    EXPECT_EQ(HostWindowBackend::Open(options, error), nullptr);
    EXPECT_NE(error.find("no window 0x1ffffff0"), std::string::npos) << error;
    // and the process can still open a backend of the toolkit afterwards
    open({HostWindow::Kind::Root, 0});
}

// The toolkit's video is the process's: the desktop cannot open beside the host window, and
// can once it closed.
TEST_F(HostWindowBackendTest, TheDesktopOpensOnlyOnceItHasClosed) {
    open({HostWindow::Kind::Root, 0});
    std::string error;
    EXPECT_EQ(DesktopBackend::Open({}, error), nullptr);
    EXPECT_NE(error.find("already open"), std::string::npos) << error;
    backend_.reset();
    EXPECT_NE(DesktopBackend::Open({}, error), nullptr) << error;
}

}  // namespace
}  // namespace display
