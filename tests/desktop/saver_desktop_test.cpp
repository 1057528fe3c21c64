// The built saver as a whole process on a real X server (Xvfb), seen the way a user sees it
// (windows on the screen, the screen's pixels) and driven with xdotool as the user's hands.
// Skipped only where Xvfb or xdotool is not installed.
//
// GoogleTest before Xlib, whose macros (None, Bool) would spoil its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "base/appearance.h"
#include "platform/testing/background_process.h"
#include "platform/testing/case_name.h"
#include "platform/testing/eventually.h"
#include "platform/testing/private_session.h"
#include "platform/testing/x_windows.h"
#include "platform/testing/xvfb_server.h"
#include "tests/desktop/gpu_test_support.h"

namespace {

using namespace std::chrono_literals;

// Bounds on waiting, so that a hang fails the test instead of stalling it; not a measure of
// speed (the software GPU under the sanitizers is slow).
constexpr double kStartSeconds = 90;
constexpr double kEndSeconds = 20;

// The full path of an installed program, empty when there is none.
std::string ProgramPath(const std::string& name) {
    std::string path;
    if (FILE* pipe = popen(("command -v " + name).c_str(), "r")) {
        char line[512];
        if (std::fgets(line, sizeof line, pipe)) path = line;
        pclose(pipe);
    }
    while (!path.empty() && path.back() == '\n') path.pop_back();
    return path;
}

using testing_x::Area;

class SaverOnDesktop : public testing::Test {
  protected:
    void SetUp() override {
        if (!testing_x::ProgramInstalled("Xvfb") || !testing_x::ProgramInstalled("xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        if (testing_x::OpenGlAsked() && !testing_x::OpenGlLibraryPresent())
            GTEST_SKIP() << "WINSIM_GPU=opengl, but there is no OpenGL library (libGL.so.1)";
        startServer({"-screen", "0", "1024x768x24"});
    }
    void TearDown() override {
        saver_.reset();
        windowManager_.reset();
        if (x_) XCloseDisplay(x_);
    }

    // A window manager on the server, as users have one (focus, stacking, full-screen requests).
    void startWindowManager() {
        const std::string openbox = ProgramPath("openbox");
        if (openbox.empty()) GTEST_SKIP() << "openbox is not installed";
        windowManager_ = std::make_unique<BackgroundProcess>(
            openbox, std::vector<std::string>{}, PrivateSession({{"DISPLAY", server_.display()}}));
        const Atom check = XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE(Eventually(kEndSeconds, [&] {
            Atom type;
            int format;
            unsigned long count = 0, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(x_, DefaultRootWindow(x_), check, 0, 1, False, AnyPropertyType,
                               &type, &format, &count, &after, &data);
            if (data) XFree(data);
            return count == 1;
        })) << "openbox did not start";
    }

    void startServer(const std::vector<std::string>& screens) {
        std::string error;
        ASSERT_TRUE(server_.start(screens, error)) << error;
        x_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(x_, nullptr);
        // The saver's windows come and go while we look at them: a window gone between two
        // questions is no error of the test (Xlib's default would end this program).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        // Every window created on the first screen is seen here.
        XSelectInput(x_, RootWindow(x_, 0), SubstructureNotifyMask);
        XSync(x_, False);
    }

    // A window covering the screen that hears every key that reaches it, shown before the saver.
    ::Window mapKeyWindowBehind() {
        const ::Window window =
            XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1024, 768, 0, 0, 0xFFFFFF);
        XSelectInput(x_, window, KeyPressMask);
        XMapWindow(x_, window);
        XSync(x_, False);
        return window;
    }

    // `failingCall`: a platform call made to fail (WINSIM_FAIL), none when empty.
    // `session`: entries over the private session's (an empty value removes one).
    void startSaver(const std::vector<std::string>& arguments, const std::string& failingCall = "",
                    const std::map<std::string, std::string>& session = {}) {
        driveC_ = MakeTemporaryDirectory();
        std::map<std::string, std::string> environment =
            PrivateSession({{"DISPLAY", server_.display()},
                            {"WINSIM_DISPLAY", ""},
                            {"WINSIM_CAPTURE", ""},
                            {"WINSIM_QUIT_AFTER", ""},
                            {"WINSIM_FAIL", failingCall},
                            {"XSCREENSAVER_WINDOW", ""},
                            {"WINSIM_GPU_REPORT", testing_x::GpuReportSetting()},
                            {"WINSIM_DRIVE_C", driveC_}});
        for (const auto& [name, value] : session) environment[name] = value;
        saver_ = std::make_unique<BackgroundProcess>(ALVENOR_PROGRAM, arguments, environment);
    }
    // Under WINSIM_GPU=opengl the picture on the screen is OpenGL's own.
    void expectOpenGlToShowThePicture() {
        if (!testing_x::OpenGlAsked()) return;
        EXPECT_EQ(testing_x::MonitorsShowingOpenGl(saver_->standardError()), 1)
            << saver_->standardError();
    }

    void xdotool(const std::string& arguments) {
        const std::string command = "DISPLAY=" + server_.display() + " xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // The saver's viewable windows on a screen, with their areas on it.
    std::vector<Area> saverWindows(int screen) {
        return testing_x::ViewableWindowsNamed(x_, RootWindow(x_, screen), kWindowClassName);
    }

    // True when a viewable window of the saver covers the whole first screen, be it a child of
    // the root window or framed by a window manager.
    bool saverWindowCoversTheScreen(::Window parent = 0, int depth = 0) {
        if (!parent) parent = RootWindow(x_, 0);
        ::Window root, grandparent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x_, parent, &root, &grandparent, &children, &count)) return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(x_, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            if (namedAsTheSaver(children[i]))
                found = attributes.width == 1024 && attributes.height == 768;
            if (!found && depth < 2) found = saverWindowCoversTheScreen(children[i], depth + 1);
        }
        if (children) XFree(children);
        return found;
    }

    bool namedAsTheSaver(::Window window) {
        char* name = nullptr;
        const bool saver =
            XFetchName(x_, window, &name) && name && std::string(name) == kWindowClassName;
        if (name) XFree(name);
        return saver;
    }

    // The saver's window: `window` itself, or the first of its children that is (`window` is
    // then a window manager's frame, or the root window); 0 when neither.
    ::Window saverWindowAtOrIn(::Window window) {
        if (namedAsTheSaver(window)) return window;
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        ::Window found = 0;
        if (XQueryTree(x_, window, &root, &parent, &children, &count))
            for (unsigned i = 0; i < count && !found; ++i)
                if (namedAsTheSaver(children[i])) found = children[i];
        if (children) XFree(children);
        return found;
    }

    // Windows created, or shown, on the first screen since the last question.
    int windowEvents(int type) {
        int count = 0;
        XSync(x_, False);
        XEvent event;
        while (XCheckTypedEvent(x_, type, &event)) ++count;
        return count;
    }
    int windowsCreated() { return windowEvents(CreateNotify); }
    // OpenGL's library may make a hidden window of its own for a moment, to learn what the
    // server offers: what matters to the user is that no window appears.
    int windowsShown() { return windowEvents(MapNotify); }

    // True when `window` shows a picture: many colours, little of the clear colour.
    bool showsThePicture(::Window window) {
        return testing_x::WindowShowsThePicture(x_, window, kClearColor & 0xFFFFFFu);
    }

    bool coversTheScreenWithThePicture() {
        const std::vector<Area> windows = saverWindows(0);
        return windows.size() == 1 && windows[0].x == 0 && windows[0].y == 0 &&
               windows[0].width == 1024 && windows[0].height == 768 &&
               showsThePicture(DefaultRootWindow(x_));
    }

    void waitForThePicture() {
        ASSERT_TRUE(Eventually(
            kStartSeconds, [&] { return !saver_->running() || coversTheScreenWithThePicture(); }));
        ASSERT_TRUE(saver_->running()) << saver_->standardError();
        expectOpenGlToShowThePicture();
    }

    testing_x::XvfbServer server_;
    Display* x_ = nullptr;
    std::string driveC_;
    std::unique_ptr<BackgroundProcess> saver_;
    std::unique_ptr<BackgroundProcess> windowManager_;
};

class KeyboardInput : public SaverOnDesktop, public testing::WithParamInterface<const char*> {};

TEST_P(KeyboardInput, EndsTheSaverThatCoversTheScreenWithThePicture) {
    startSaver({"/s"});
    waitForThePicture();
    xdotool(std::string("key ") + GetParam());
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyboardInput, testing::Values("a", "alt", "F10"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return testing_names::CaseName(info.param);
                         });

// Keys typed while the saver runs must never reach a window hidden behind it, wherever the
// focus goes: another program asking for the keyboard is refused the whole time.
TEST_F(SaverOnDesktop, KeyboardStaysHeldWhenTheFocusMovesToAWindowBehind) {
    startWindowManager();
    if (IsSkipped() || HasFatalFailure()) return;
    const ::Window behind =
        XCreateSimpleWindow(x_, DefaultRootWindow(x_), 10, 10, 300, 200, 0, 0, 0xFFFFFF);
    XSelectInput(x_, behind, KeyPressMask);
    XMapWindow(x_, behind);
    XSync(x_, False);
    startSaver({"/s"});
    ASSERT_TRUE(Eventually(kStartSeconds, [&] {
        return !saver_->running() || showsThePicture(DefaultRootWindow(x_));
    }));
    ASSERT_TRUE(saver_->running()) << saver_->standardError();
    char id[32];
    std::snprintf(id, sizeof id, "%lu", behind);
    // A gap may open while the saver reacts to the focus change, which a busy machine can
    // stretch: the keyboard is asked for without a pause for a while after each change.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // As a user's shortcut or another program would: the window manager, then the server.
        if (round % 2 == 0) xdotool(std::string("windowactivate ") + id);
        XSetInputFocus(x_, behind, RevertToParent, CurrentTime);
        XSync(x_, False);
        const auto until = std::chrono::steady_clock::now() + 300ms;
        for (int attempt = 0; std::chrono::steady_clock::now() < until; ++attempt) {
            const int grab =
                XGrabKeyboard(x_, behind, False, GrabModeAsync, GrabModeAsync, CurrentTime);
            if (grab == GrabSuccess) XUngrabKeyboard(x_, CurrentTime);
            ASSERT_EQ(grab, AlreadyGrabbed) << "attempt " << attempt;
        }
    }
    ASSERT_TRUE(saver_->running()) << saver_->standardError();
    xdotool("type x");
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
    XEvent event;
    EXPECT_FALSE(XCheckTypedWindowEvent(x_, behind, KeyPress, &event));
}

// Moves the focus to `window` every 20 ms, as a program that keeps taking it back would, on a
// connection of its own, until the object goes.
class FocusThief {
  public:
    FocusThief(const std::string& display, ::Window window) {
        thread_ = std::thread([this, display, window] {
            Display* x = XOpenDisplay(display.c_str());
            if (!x) return;
            while (!stop_.load()) {
                XSetInputFocus(x, window, RevertToParent, CurrentTime);
                XSync(x, False);
                std::this_thread::sleep_for(20ms);
            }
            XCloseDisplay(x);
        });
    }
    ~FocusThief() {
        stop_.store(true);
        thread_.join();
    }

  private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// From the moment a window of the saver can be seen, no key reaches the window behind it, even
// one that keeps taking the focus while keys are typed all through the saver's start.
TEST_F(SaverOnDesktop, NoKeyReachesAWindowBehindOnceTheSaverIsSeen) {
    const ::Window behind = mapKeyWindowBehind();
    FocusThief thief(server_.display(), behind);
    constexpr int kStarts = 10;
    for (bool windowManager : {false, true}) {
        if (windowManager) startWindowManager();
        if (IsSkipped() || HasFatalFailure()) return;
        SCOPED_TRACE(windowManager ? "with a window manager" : "without a window manager");
        for (int start = 0; start < kStarts; ++start) {
            SCOPED_TRACE(start);
            XSync(x_, False);
            XEvent event;
            while (XPending(x_)) XNextEvent(x_, &event);
            startSaver({"/s"});
            // A key every 35 ms, for longer than a start takes.
            std::vector<std::string> keys = {"key", "--delay", "35"};
            keys.insert(keys.end(), 300, "a");
            BackgroundProcess typing(ProgramPath("xdotool"), keys,
                                     PrivateSession({{"DISPLAY", server_.display()}}));
            // The server reports in order: a key given to `behind` after the saver's window
            // (or its frame) appeared, before it went, reached a window the saver covered.
            ::Window shown = 0, saver = 0;
            int keysBehind = 0, keysBefore = 0;
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartSeconds);
            bool running = true;
            while (running && std::chrono::steady_clock::now() < deadline) {
                running = saver_->running();
                XSync(x_, False);
                while (XPending(x_)) {
                    XNextEvent(x_, &event);
                    if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(x_) &&
                        !shown && (saver = saverWindowAtOrIn(event.xmap.window))) {
                        shown = event.xmap.window;
                        // In a frame, the saver's window may go a while before its frame.
                        if (saver != shown) XSelectInput(x_, saver, StructureNotifyMask);
                    } else if ((event.type == UnmapNotify &&
                                (event.xunmap.window == shown || event.xunmap.window == saver)) ||
                               (event.type == DestroyNotify &&
                                (event.xdestroywindow.window == shown ||
                                 event.xdestroywindow.window == saver))) {
                        shown = saver = 0;
                    } else if (event.type == KeyPress && event.xkey.window == behind)
                        ++(shown ? keysBehind : keysBefore);
                }
                std::this_thread::sleep_for(5ms);
            }
            EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
            EXPECT_EQ(keysBehind, 0) << keysBefore << " keys before the saver was seen";
        }
    }
}

// Another program holds the keyboard as the saver starts (an open menu, a game): the saver
// takes it the moment that one lets go. The server tells nobody when a grab ends, so a key
// typed in that moment may still reach the window behind, but never the keys after it (the
// saver asked only every quarter of a second, and let two to four through).
TEST_F(SaverOnDesktop, KeyboardIsTakenAsSoonAsAnotherProgramLetsGo) {
    const ::Window behind = mapKeyWindowBehind();
    FocusThief thief(server_.display(), behind);
    for (int start = 0; start < 4; ++start) {
        SCOPED_TRACE(start);
        ASSERT_EQ(XGrabKeyboard(x_, DefaultRootWindow(x_), False, GrabModeAsync, GrabModeAsync,
                                CurrentTime),
                  GrabSuccess);
        XSync(x_, False);
        startSaver({"/s"});
        waitForThePicture();
        // A key every 35 ms; the keys come to us while we hold the keyboard, and we let go
        // right after one of them, a while of frames after the saver's start.
        std::vector<std::string> keys = {"key", "--delay", "35"};
        keys.insert(keys.end(), 100, "a");
        BackgroundProcess typing(ProgramPath("xdotool"), keys,
                                 PrivateSession({{"DISPLAY", server_.display()}}));
        XEvent event;
        int keysToUs = 0;
        while (keysToUs < 5 && saver_->running()) {
            XNextEvent(x_, &event);
            keysToUs += event.type == KeyPress && event.xkey.window != behind;
        }
        XUngrabKeyboard(x_, CurrentTime);
        XSync(x_, False);
        EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
        int keysBehind = 0;
        XSync(x_, False);
        while (XPending(x_)) {
            XNextEvent(x_, &event);
            if (event.type == KeyPress && event.xkey.window == behind) ++keysBehind;
            // Keys after the saver's window went are the window's own again.
            if (event.type == UnmapNotify || event.type == DestroyNotify) break;
        }
        EXPECT_LE(keysBehind, 1);
    }
}

// Without a window manager the focus is the server's, and whatever the saver did to it is given
// back when it ends, by every way it can end; else the keyboard would be dead afterwards.
TEST_F(SaverOnDesktop, FocusIsGivenBackWhenTheSaverEndsWithoutAWindowManager) {
    const ::Window user =
        XCreateSimpleWindow(x_, DefaultRootWindow(x_), 10, 10, 300, 200, 0, 0, 0xFFFFFF);
    XMapWindow(x_, user);
    XSync(x_, False);
    struct Case {
        const char* end;
        ::Window focus;  // before the saver
    };
    const Case cases[] = {
        {"key", PointerRoot},
        {"movement", PointerRoot},
        {"SIGTERM", user},
        {"SIGHUP", PointerRoot},
        // Another client kills the saver's windows (xkill does so).
        {"lost window", PointerRoot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        xdotool("mousemove 500 400");
        XSetInputFocus(x_, c.focus, RevertToPointerRoot, CurrentTime);
        XSync(x_, False);
        startSaver({"/s"});
        waitForThePicture();
        const std::string end = c.end;
        if (end == "key") {
            xdotool("key a");
        } else if (end == "movement") {
            xdotool("mousemove 520 410");
        } else if (end == "lost window") {
            const ::Window saver = saverWindowAtOrIn(DefaultRootWindow(x_));
            ASSERT_NE(saver, 0u);
            XKillClient(x_, saver);
            XSync(x_, False);
        } else {
            saver_->signal(end == "SIGTERM" ? SIGTERM : SIGHUP);
        }
        EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
        ::Window focus;
        int revert;
        XGetInputFocus(x_, &focus, &revert);
        EXPECT_EQ(focus, c.focus) << saver_->standardError();
    }
}

// Under a window manager, from the saver's start to its picture, the screen shows the desktop,
// then black or the picture: never a white window, never a copy of the desktop in the
// saver's window.
TEST_F(SaverOnDesktop, StartShowsNoWhiteFlash) {
    startWindowManager();
    if (IsSkipped() || HasFatalFailure()) return;
    // A desktop of one colour, so that a ghost of it in the saver's window is seen.
    constexpr unsigned long kDesktop = 0x3A6EA5;
    XSetWindowBackground(x_, DefaultRootWindow(x_), kDesktop);
    XClearWindow(x_, DefaultRootWindow(x_));
    XSync(x_, False);
    startSaver({"/s"});
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartSeconds);
    int captures = 0, covered = 0;
    bool pictureSeen = false;
    while (!pictureSeen && saver_->running() && std::chrono::steady_clock::now() < deadline) {
        // Asked before the capture: the server answers in order, so a window that covered the
        // screen then is in the capture; asked after, it may have appeared since.
        const bool coversTheScreen = saverWindowCoversTheScreen();
        XImage* image = XGetImage(x_, DefaultRootWindow(x_), 0, 0, 1024, 768, AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        long white = 0, desktop = 0, samples = 0;
        std::set<unsigned long> colors;
        for (int y = 0; y < 768; y += 8)
            for (int x = 0; x < 1024; x += 8) {
                const unsigned long color = XGetPixel(image, x, y) & 0xFFFFFF;
                white += (color & 0xF0F0F0) == 0xF0F0F0;
                desktop += color == kDesktop;
                colors.insert(color);
                ++samples;
            }
        XDestroyImage(image);
        ++captures;
        EXPECT_LT(white * 4, samples) << "capture " << captures << " is mostly white";
        // Once the saver's window covers the screen, not a trace of the desktop in it.
        if (coversTheScreen) {
            ++covered;
            EXPECT_EQ(desktop, 0) << "capture " << captures << " shows the desktop";
        }
        pictureSeen = colors.size() >= 32;
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(pictureSeen) << saver_->standardError();
    EXPECT_GT(covered, 0);
    expectOpenGlToShowThePicture();
    saver_->signal(SIGTERM);
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

TEST_F(SaverOnDesktop, FirstMouseMoveOnAppearanceIsKeptAMovementEndsTheSaver) {
    xdotool("mousemove 500 400");
    startSaver({"/s"});
    waitForThePicture();
    // The windows appeared under the still pointer: a while of frames later, still running.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(saver_->running()) << saver_->standardError();
    xdotool("mousemove 520 410");
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

TEST_F(SaverOnDesktop, ConfigureAndPreviewEndAtOnceWithoutAWindow) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/c"}, {"/p", "1234"}}) {
        startSaver(arguments);
        EXPECT_EQ(saver_->waitForExit(kEndSeconds), 1) << arguments[0] << saver_->standardError();
        EXPECT_EQ(windowsCreated(), 0) << arguments[0];
    }
}

// The processes whose parent is this test program.
std::set<pid_t> ChildProcesses() {
    std::set<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (name) state ppid ...: the name may hold spaces and parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == getpid()) children.insert(std::stoi(entry.path().filename().string()));
    }
    return children;
}

std::string ProcessName(pid_t pid) {
    std::ifstream command("/proc/" + std::to_string(pid) + "/cmdline");
    std::string name;
    std::getline(command, name, '\0');
    return name;
}

// Whatever the saver starts and leaves running becomes this program's child, not init's.
class AdoptingOrphans {
  public:
    AdoptingOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~AdoptingOrphans() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
};

// On a machine where the session has no bus, the toolkit's libdbus would launch one
// (dbus-launch --autolaunch, when dbus-x11 is installed), which would outlive the saver with a
// hidden window of its own on the server.
TEST_F(SaverOnDesktop, NothingTheSaverStartsOutlivesItWithoutASessionBus) {
    AdoptingOrphans adopting;
    const std::set<pid_t> before = ChildProcesses();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/c"}, {"/s"}, {"-root"}}) {
        SCOPED_TRACE(arguments[0]);
        startSaver(arguments, "", {{"DBUS_SESSION_BUS_ADDRESS", ""}});
        if (arguments[0] == "/c") {
            EXPECT_EQ(saver_->waitForExit(kEndSeconds), 1) << saver_->standardError();
            EXPECT_EQ(windowsCreated(), 0);
            continue;
        }
        ASSERT_TRUE(Eventually(kStartSeconds, [&] {
            return !saver_->running() || showsThePicture(DefaultRootWindow(x_));
        }));
        saver_->signal(SIGTERM);
        EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
    }
    saver_.reset();
    // Ended, and their own children after them, as they come to us in turn.
    std::string left;
    for (int round = 0; round < 10; ++round) {
        bool found = false;
        for (pid_t child : ChildProcesses()) {
            if (before.count(child)) continue;
            found = true;
            left.append(" ").append(ProcessName(child));
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
        if (!found && round > 0) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(left, "");
}

// A failure once the windows are up ends the process at once, without tear-down: the screen,
// the keyboard and its focus must still come back to the user.
TEST_F(SaverOnDesktop, StartUpFailureAfterTheWindowsLeavesNoWindowNorGrabBehind) {
    const std::pair<const char*, const char*> failures[] = {
        {"CreateDevice", "ERROR: Could not create D3D device"},
        {"D3DXCompileShader", "ERROR: D3DXCompileShader"},
        {"CreateTexture", "ERROR : CreateTexture"},
        {"Lock", "ERROR: Could not lock vertex buffer"},
    };
    for (const auto& [call, message] : failures) {
        SCOPED_TRACE(call);
        XSetInputFocus(x_, PointerRoot, RevertToPointerRoot, CurrentTime);
        XSync(x_, False);
        startSaver({"/s"}, call);
        EXPECT_EQ(saver_->waitForExit(kStartSeconds), 2) << saver_->standardError();
        bool logged = false;
        EXPECT_EQ(ReadWholeFile(driveC_ + "/alvenor.log", &logged), message);
        EXPECT_GT(windowsCreated(), 0);  // the failure came after the windows
        EXPECT_TRUE(saverWindows(0).empty());
        EXPECT_EQ(XGrabKeyboard(x_, DefaultRootWindow(x_), False, GrabModeAsync, GrabModeAsync,
                                CurrentTime),
                  GrabSuccess);
        XUngrabKeyboard(x_, CurrentTime);
        ::Window focus;
        int revert;
        XGetInputFocus(x_, &focus, &revert);
        EXPECT_EQ(focus, static_cast<::Window>(PointerRoot));
    }
}

// A desktop the saver cannot use ends it with the start-up status, and standard error says why.
TEST_F(SaverOnDesktop, StartUpFailuresOfTheDesktopAreExplained) {
    XCloseDisplay(x_);
    x_ = nullptr;
    server_.stop(SIGTERM);
    startServer({"-screen", "0", "600x400x24"});
    startSaver({"/s"});
    EXPECT_EQ(saver_->waitForExit(kStartSeconds), 2);
    EXPECT_NE(saver_->standardError().find("no 640x480 display mode on monitor 1 of size 600x400"),
              std::string::npos)
        << saver_->standardError();

    saver_ = std::make_unique<BackgroundProcess>(
        ALVENOR_PROGRAM, std::vector<std::string>{"/s"},
        PrivateSession(
            {{"DISPLAY", ":9999"}, {"WINSIM_DISPLAY", ""}, {"WINSIM_DRIVE_C", driveC_}}));
    EXPECT_EQ(saver_->waitForExit(kStartSeconds), 2);
    EXPECT_NE(saver_->standardError().find("no display: the desktop DISPLAY=:9999 cannot be used"),
              std::string::npos)
        << saver_->standardError();
}

// A screen of 256 palette colours offers Direct3D no mode to draw in: the start-up ends once,
// through the saver's own report, instead of a picture that fails at every frame.
TEST_F(SaverOnDesktop, AScreenWithAPaletteEndsTheStartUpWithOneLine) {
    XCloseDisplay(x_);
    x_ = nullptr;
    server_.stop(SIGTERM);
    startServer({"-screen", "0", "800x600x8"});
    startSaver({"/s"});
    EXPECT_EQ(saver_->waitForExit(kStartSeconds), 2) << saver_->standardError();
    bool logged = false;
    EXPECT_EQ(ReadWholeFile(driveC_ + "/alvenor.log", &logged),
              "ERROR: Could not create D3D device");
    EXPECT_EQ(saver_->standardError(), "ERROR: Could not create D3D device\n");
}

TEST_F(SaverOnDesktop, LosingTheServerEndsTheSaverWithStatusZero) {
    startSaver({"/s"});
    waitForThePicture();
    XCloseDisplay(x_);  // our own connection would end this test program with the server
    x_ = nullptr;
    server_.stop(SIGKILL);
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

TEST_F(SaverOnDesktop, WithTwoXScreensOnlyTheDefaultScreenIsUsed) {
    // Xvfb's screens are separate desktops (":N.0", ":N.1"), not two monitors of one; with
    // +xinerama it joins them but then reports a single output. The saver covers the first.
    XCloseDisplay(x_);
    x_ = nullptr;
    server_.stop(SIGTERM);
    startServer({"-screen", "0", "1024x768x24", "-screen", "1", "800x600x24"});
    startSaver({"/s"});
    waitForThePicture();
    EXPECT_TRUE(saverWindows(1).empty());
    xdotool("key a");
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

TEST_F(SaverOnDesktop, RootModeDrawsOnTheScreenWithoutWindowsOfItsOwn) {
    startSaver({"-root"});
    ASSERT_TRUE(Eventually(kStartSeconds, [&] {
        return !saver_->running() || showsThePicture(DefaultRootWindow(x_));
    }));
    ASSERT_TRUE(saver_->running()) << saver_->standardError();
    EXPECT_EQ(windowsShown(), 0);
    expectOpenGlToShowThePicture();
    // Input belongs to xscreensaver, which ends its display programs with SIGTERM.
    xdotool("key a mousemove 10 10");
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(saver_->running());
    saver_->signal(SIGTERM);
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

TEST_F(SaverOnDesktop, WindowIdModeDrawsIntoTheGivenWindow) {
    const ::Window host = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 50, 60, 320, 240, 0, 0, 0);
    XMapWindow(x_, host);
    XSync(x_, False);
    windowsShown();
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", host);
    // The second as xscreensaver's settings dialog previews a hack: --window-id added to the
    // command line of its programs: line, which carries --root.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-window-id", id}, {"--root", "--window-id", id}}) {
        SCOPED_TRACE(arguments[0]);
        XClearWindow(x_, host);
        XSync(x_, False);
        startSaver(arguments);
        ASSERT_TRUE(
            Eventually(kStartSeconds, [&] { return !saver_->running() || showsThePicture(host); }));
        ASSERT_TRUE(saver_->running()) << saver_->standardError();
        EXPECT_EQ(windowsShown(), 0);
        expectOpenGlToShowThePicture();
        saver_->signal(SIGTERM);
        EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
    }
}

// Nothing can be drawn in an InputOnly window: the saver refuses it at start and says why.
TEST_F(SaverOnDesktop, WindowIdOfAnInputOnlyWindowIsRefused) {
    const ::Window inputOnly = XCreateWindow(x_, DefaultRootWindow(x_), 0, 0, 320, 240, 0, 0,
                                             InputOnly, CopyFromParent, 0, nullptr);
    XMapWindow(x_, inputOnly);
    XSync(x_, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", inputOnly);
    startSaver({"-window-id", id});
    EXPECT_EQ(saver_->waitForExit(kStartSeconds), 2) << saver_->standardError();
    EXPECT_NE(saver_->standardError().find("InputOnly"), std::string::npos)
        << saver_->standardError();
}

}  // namespace
