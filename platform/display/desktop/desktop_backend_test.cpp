// The desktop display on a real X server: each test starts its own Xvfb and looks at the
// result the way a user's eyes would (window geometry, focus, the screen's pixels), with
// xdotool as the user's hands. Skipped only where Xvfb is not installed.
#include "platform/display/desktop/desktop_backend.h"

// GoogleTest before Xlib, whose macros (None, Bool) would spoil its templates.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display/toolkit/toolkit_backend_test_support.h"
#include "platform/testing/eventually.h"
#include "platform/testing/x_windows.h"
#include "platform/testing/xvfb_server.h"

namespace display {
namespace {

using namespace std::chrono_literals;

class DesktopBackendTest : public ToolkitBackendTest {
  protected:
    void open(DesktopOptions options = {}) {
        std::string error;
        backend_ = DesktopBackend::Open(options, error);
        ASSERT_NE(backend_, nullptr) << error;
    }
};

TEST_F(DesktopBackendTest, ReportsTheScreenAsAMonitor) {
    open();
    ASSERT_EQ(backend_->Monitors().size(), 1u);
    const Monitor& monitor = backend_->Monitors()[0];
    EXPECT_EQ(monitor.x, 0);
    EXPECT_EQ(monitor.y, 0);
    EXPECT_EQ(monitor.width, 1024);
    EXPECT_EQ(monitor.height, 768);
    EXPECT_GT(monitor.refreshHz, 0);
}

TEST(DesktopMonitors, AreTheDefaultScreensOnlyWhenTheServerHasSeveral) {
    if (!testing_x::ProgramInstalled("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    // Two X screens are two desktops, each from its own origin; windows reach only the first.
    testing_x::XvfbServer server;
    std::string error;
    ASSERT_TRUE(server.start({"-screen", "0", "1024x768x24", "-screen", "1", "800x600x24"}, error))
        << error;
    const testing_x::DisplayVariable display(server.display());
    std::unique_ptr<DesktopBackend> backend = DesktopBackend::Open({}, error);
    ASSERT_NE(backend, nullptr) << error;
    ASSERT_EQ(backend->Monitors().size(), 1u);
    EXPECT_EQ(backend->Monitors()[0].width, 1024);
    EXPECT_EQ(backend->Monitors()[0].height, 768);
}

TEST_F(DesktopBackendTest, OnlyOneDesktopDisplayAtATime) {
    open();
    std::string error;
    EXPECT_EQ(DesktopBackend::Open({}, error), nullptr);
    EXPECT_NE(error.find("already open"), std::string::npos) << error;
}

TEST_F(DesktopBackendTest, WindowIsCreatedHiddenThenCoversTheScreenWithTheFocus) {
    open();
    const NativeWindowId window = backend_->CreateWindow(kTitle, 30, 40, 646, 505);
    ASSERT_NE(window, 0u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(x_, window, &attributes));
    EXPECT_EQ(attributes.map_state, IsUnmapped);
    EXPECT_EQ(attributes.width, 646);
    EXPECT_EQ(attributes.height, 505);
    char* title = nullptr;
    ASSERT_TRUE(XFetchName(x_, window, &title));
    EXPECT_STREQ(title, kTitle);
    XFree(title);

    // Someone else's window, above ours until ours goes full screen.
    const ::Window other = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 200, 200, 0, 0, 0);
    XMapRaised(x_, other);
    XSync(x_, False);
    backend_->ShowWindow(window, true);
    backend_->MakeFullScreen(window, 0);
    EXPECT_TRUE(Eventually(kWaitSeconds, [&] {
        int x = -1, y = -1;
        ::Window child;
        XGetWindowAttributes(x_, window, &attributes);
        XTranslateCoordinates(x_, window, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
        return attributes.map_state == IsViewable && x == 0 && y == 0 && attributes.width == 1024 &&
               attributes.height == 768;
    }));
    ::Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_, &focus, &revert);
    EXPECT_EQ(focus, window);
    EXPECT_EQ(XGrabKeyboard(x_, other, True, GrabModeAsync, GrabModeAsync, CurrentTime),
              AlreadyGrabbed);
    EXPECT_EQ(TopWindow(x_), window);

    backend_->DestroyWindow(window);
    XSync(x_, False);
    ::Window root, parent, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count));
    for (unsigned i = 0; i < count; ++i) EXPECT_NE(children[i], window);
    if (children) XFree(children);
}

// Both ways of showing a picture: the toolkit's renderer and our own scaling.
TEST_F(DesktopBackendTest, PresentFillsTheMonitorWithThePictureScaled) {
    using Presentation = DesktopOptions::Presentation;
    const std::pair<Presentation, const char*> ways[] = {{Presentation::Processor, "processor"},
                                                         {Presentation::Toolkit, "toolkit"}};
    for (const auto& [way, name] : ways) {
        SCOPED_TRACE(name);
        DesktopOptions options;
        options.presentation = way;
        open(options);
        const NativeWindowId window = fullScreenWindow();
        Quadrants picture(640, 480);
        EXPECT_EQ(backend_->PresentCount(0), 0);
        EXPECT_TRUE(showsQuadrants(0, picture, DefaultRootWindow(x_), 1024, 768));
        EXPECT_GE(backend_->PresentCount(0), 1);
        EXPECT_EQ(backend_->PresentationName(0).rfind(name, 0), 0u)
            << backend_->PresentationName(0);
        // Still the same X window, still covering the screen, and the only one of ours.
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(x_, window, &attributes));
        EXPECT_EQ(attributes.map_state, IsViewable);
        EXPECT_EQ(attributes.x, 0);
        EXPECT_EQ(attributes.y, 0);
        EXPECT_EQ(attributes.width, 1024);
        EXPECT_EQ(TopWindow(x_), window);
        // A picture of another size takes over the same window.
        Quadrants smaller(64, 48);
        EXPECT_TRUE(showsQuadrants(0, smaller, DefaultRootWindow(x_), 1024, 768));
        backend_.reset();
    }
}

TEST_F(DesktopBackendTest, NothingIsShownOnAMonitorWithoutAFullScreenWindow) {
    open();
    const NativeWindowId window = backend_->CreateWindow("windowed", 0, 0, 640, 480);
    backend_->ShowWindow(window, true);
    const unsigned long before = pixel(DefaultRootWindow(x_), 100, 100);
    Quadrants picture(640, 480);
    for (int i = 0; i < 5; ++i) backend_->Present(0, picture.view());
    backend_->Present(7, picture.view());  // no such monitor
    XSync(x_, False);
    EXPECT_EQ(pixel(DefaultRootWindow(x_), 100, 100), before);
    EXPECT_EQ(backend_->PresentCount(0), 0);
}

struct KeyCase {
    const char* xdotoolName;
    uint32_t virtualKey;
    uint32_t scanCode;
};

TEST_F(DesktopBackendTest, KeysArriveWithWindowsKeyCodes) {
    ASSERT_TRUE(testing_x::ProgramInstalled("xdotool"));
    open();
    fullScreenWindow();
    drainInput();
    const KeyCase cases[] = {
        {"a", 'A', 0x1E},       {"7", '7', 0x08},       {"F1", 0x70, 0x3B},
        {"F10", 0x79, 0x44},    {"alt", 0x12, 0x38},    {"shift", 0x10, 0x2A},
        {"ctrl", 0x11, 0x1D},   {"Return", 0x0D, 0x1C}, {"Escape", 0x1B, 0x01},
        {"Left", 0x25, 0xE04B}, {"space", 0x20, 0x39},
    };
    for (const KeyCase& c : cases) {
        runTool(std::string("xdotool key ") + c.xdotoolName);
        std::vector<InputEvent> events;
        Eventually(kWaitSeconds, [&] {
            InputEvent event;
            while (backend_->PollInput(event)) events.push_back(event);
            return !events.empty() && events.back().kind == InputEvent::Kind::KeyUp;
        });
        ASSERT_EQ(events.size(), 2u) << c.xdotoolName;
        EXPECT_EQ(events[0].kind, InputEvent::Kind::KeyDown) << c.xdotoolName;
        EXPECT_EQ(events[0].virtualKey, c.virtualKey) << c.xdotoolName;
        EXPECT_EQ(events[0].scanCode, c.scanCode) << c.xdotoolName;
        EXPECT_FALSE(events[0].repeat) << c.xdotoolName;
        EXPECT_EQ(events[1].kind, InputEvent::Kind::KeyUp) << c.xdotoolName;
        EXPECT_EQ(events[1].virtualKey, c.virtualKey) << c.xdotoolName;
    }
}

TEST_F(DesktopBackendTest, PointerMovesArriveInDesktopCoordinatesOnlyWhenThePointerMoves) {
    ASSERT_TRUE(testing_x::ProgramInstalled("xdotool"));
    runTool("xdotool mousemove 300 200");
    open();
    // A window appearing under a still pointer is no movement.
    const NativeWindowId window = fullScreenWindow();
    backend_->SetCursorVisible(false);
    for (const InputEvent& event : drainInput()) EXPECT_NE(event.kind, InputEvent::Kind::MouseMove);
    int x = -1, y = -1;
    ASSERT_TRUE(backend_->CursorPosition(x, y));
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 200);

    runTool("xdotool mousemove 310 215");
    std::vector<InputEvent> events = drainInput();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, InputEvent::Kind::MouseMove);
    EXPECT_EQ(events[0].x, 310);
    EXPECT_EQ(events[0].y, 215);

    // Asked before the input is read: the position is the server's, and the movement is
    // still reported afterwards.
    runTool("xdotool mousemove 620 410");
    ASSERT_TRUE(backend_->CursorPosition(x, y));
    EXPECT_EQ(x, 620);
    EXPECT_EQ(y, 410);
    events = drainInput();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, InputEvent::Kind::MouseMove);
    EXPECT_EQ(events[0].x, 620);

    // Over a window that does not start at the desktop's corner, still desktop coordinates.
    backend_->DestroyWindow(window);
    const NativeWindowId windowed = backend_->CreateWindow("windowed", 100, 50, 640, 480);
    backend_->ShowWindow(windowed, true);
    drainInput();
    runTool("xdotool mousemove 400 300");
    events = drainInput();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().kind, InputEvent::Kind::MouseMove);
    EXPECT_EQ(events.back().x, 400);
    EXPECT_EQ(events.back().y, 300);
}

TEST_F(DesktopBackendTest, ClicksArriveAtThePointersDesktopPositionWithoutAMove) {
    ASSERT_TRUE(testing_x::ProgramInstalled("xdotool"));
    runTool("xdotool mousemove 300 200");
    open();
    // Two windows side by side, the pointer over the left one: a click must not look like the
    // pointer entering the other one.
    const NativeWindowId left = backend_->CreateWindow("left", 0, 0, 512, 768);
    const NativeWindowId right = backend_->CreateWindow("right", 512, 0, 512, 768);
    backend_->ShowWindow(left, true);
    backend_->ShowWindow(right, true);
    backend_->SetCursorVisible(false);
    drainInput();

    struct Case {
        const char* xdotoolButton;
        MouseButton button;
    };
    for (const Case& c : {Case{"1", MouseButton::Left}, Case{"3", MouseButton::Right},
                          Case{"2", MouseButton::Middle}}) {
        runTool(std::string("xdotool click ") + c.xdotoolButton);
        std::vector<InputEvent> events = drainInput();
        ASSERT_EQ(events.size(), 2u) << c.xdotoolButton;
        EXPECT_EQ(events[0].kind, InputEvent::Kind::ButtonDown);
        EXPECT_EQ(events[1].kind, InputEvent::Kind::ButtonUp);
        for (const InputEvent& event : events) {
            EXPECT_EQ(event.button, c.button);
            EXPECT_EQ(event.x, 300);
            EXPECT_EQ(event.y, 200);
        }
    }

    runTool("xdotool click 5");  // the wheel, towards the user
    std::vector<InputEvent> events = drainInput();
    ASSERT_FALSE(events.empty());
    for (const InputEvent& event : events) {
        EXPECT_EQ(event.kind, InputEvent::Kind::Wheel);
        EXPECT_EQ(event.wheelClicks, -1);
        EXPECT_EQ(event.x, 300);
    }
}

// Runs `body` in a child process (the server it kills must not take this test program with
// it) and returns its exit status, or -1 when it crashed or hung.
int StatusOfChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(10ms);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

constexpr int kQuitReported = 7, kNoQuit = 3, kNoServer = 4;

// A saver-like child: a full-screen window showing frames, then its server dies.
int SaverLosingItsServer(bool meetTheLossInsideTheToolkit) {
    testing_x::XvfbServer server;
    std::string error;
    if (!server.start({"-screen", "0", "800x600x24"}, error)) return kNoServer;
    setenv("DISPLAY", server.display().c_str(), 1);
    std::unique_ptr<DesktopBackend> backend = DesktopBackend::Open({}, error);
    if (!backend) return kNoServer;
    const NativeWindowId window = backend->CreateWindow("saver", 0, 0, 640, 480);
    backend->ShowWindow(window, true);
    backend->MakeFullScreen(window, 0);
    Quadrants picture(640, 480);
    backend->Present(0, picture.view());
    server.stop(SIGKILL);
    if (meetTheLossInsideTheToolkit) SDL_PumpEvents();  // Xlib's handler ends the process here
    // The main loop's passes: pump the input, draw, wait; about a second of them.
    for (int pass = 0; pass < 100; ++pass) {
        InputEvent event;
        while (backend->PollInput(event)) {
            if (event.kind != InputEvent::Kind::Quit) continue;
            // The saver's tear-down after the quit message.
            backend->DestroyWindow(window);
            backend->SetCursorVisible(true);
            backend.reset();
            return kQuitReported;
        }
        backend->Present(0, picture.view());
        backend->WaitForRetrace(0);
        std::this_thread::sleep_for(10ms);
    }
    return kNoQuit;
}

TEST(DesktopServerLoss, EndsTheSaverThroughTheQuitMessage) {
    if (!testing_x::ProgramInstalled("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    EXPECT_EQ(StatusOfChild([] { return SaverLosingItsServer(false); }), kQuitReported);
}

TEST(DesktopServerLoss, MetInsideTheToolkitEndsTheProcessWithStatusZero) {
    if (!testing_x::ProgramInstalled("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    EXPECT_EQ(StatusOfChild([] { return SaverLosingItsServer(true); }), 0);
}

}  // namespace
}  // namespace display
