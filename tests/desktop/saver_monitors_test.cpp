// The built saver on a real X server with several monitors: Xorg with the dummy video driver
// (no graphics card needed), its outputs enabled and placed with xrandr, seen the way a user
// sees it (windows on the screen, the screen's pixels) and driven with xdotool. Xorg must run
// as root: the tests are skipped with the reason elsewhere, and where a program is missing.
//
// GoogleTest before Xlib, whose macros (None, Bool) would spoil its templates.
#include <gtest/gtest.h>

#include <algorithm>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
// clang-format on

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "base/appearance.h"
#include "platform/testing/background_process.h"
#include "platform/testing/case_name.h"
#include "platform/testing/private_session.h"
#include "platform/testing/x_windows.h"
#include "platform/testing/xvfb_server.h"
#include "tests/desktop/gpu_test_support.h"

namespace {

using namespace std::chrono_literals;

constexpr unsigned long kClearColor = 0x4C6680;
// Bounds on waiting, so that a hang fails the test instead of stalling it; not a measure of
// speed (the software GPU under the sanitizers is slow).
constexpr double kStartSeconds = 90;
constexpr double kEndSeconds = 20;
constexpr char kDummyDriver[] = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

using testing_x::Area;

// A monitor as xrandr enables it: its area on the desktop and the mode that gives its size
// (modes of the configuration file's own).
struct Output {
    Area area;
    const char* mode;
};

const std::vector<Output> kTwoMonitors = {{{0, 0, 1280, 1024}, "1280x1024_60"},
                                          {{1280, 0, 1024, 768}, "1024x768_60"}};
const std::vector<Output> kThreeMonitors = {{{0, 0, 1024, 768}, "1024x768_60"},
                                            {{1024, 0, 1280, 1024}, "1280x1024_60"},
                                            {{2304, 0, 1024, 768}, "1024x768_60"}};

bool Eventually(double seconds, const std::function<bool()>& check) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (check()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return check();
}

// The whole desktop read at one instant: one image of the root window taken while the server
// does nothing else, so that every monitor shows the same moment.
class DesktopImage {
  public:
    explicit DesktopImage(Display* x) {
        XWindowAttributes root;
        XGetWindowAttributes(x, DefaultRootWindow(x), &root);
        XGrabServer(x);
        image_ = XGetImage(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(root.width),
                           static_cast<unsigned>(root.height), AllPlanes, ZPixmap);
        XUngrabServer(x);
        XFlush(x);
    }
    ~DesktopImage() {
        if (image_) XDestroyImage(image_);
    }
    DesktopImage(const DesktopImage&) = delete;
    DesktopImage& operator=(const DesktopImage&) = delete;

    bool valid() const { return image_ != nullptr; }
    unsigned long pixel(int x, int y) const { return XGetPixel(image_, x, y) & 0xFFFFFF; }

    // Many colours, little of the clear colour.
    bool showsThePicture(const Area& a) const {
        return testing_x::ShowsThePicture(image_, a, kClearColor);
    }

    // How far apart two monitors' pictures are at the same places of the picture: the mean
    // difference of a colour channel (0..255), each monitor scaling the frame to its own size.
    double difference(const Area& a, const Area& b) const {
        double total = 0;
        int samples = 0;
        for (int v = 0; v < 48; ++v)
            for (int u = 0; u < 64; ++u) {
                const double fu = (u + 0.5) / 64, fv = (v + 0.5) / 48;
                const unsigned long p = pixel(a.x + int(fu * a.width), a.y + int(fv * a.height));
                const unsigned long q = pixel(b.x + int(fu * b.width), b.y + int(fv * b.height));
                for (int shift = 0; shift < 24; shift += 8)
                    total += std::abs(int((p >> shift) & 0xFF) - int((q >> shift) & 0xFF));
                ++samples;
            }
        return total / (samples * 3);
    }

  private:
    XImage* image_ = nullptr;
};

class SaverOnMonitors : public testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "Xorg with the dummy driver needs root";
        if (testing_x::OpenGlAsked() && !testing_x::OpenGlLibraryPresent())
            GTEST_SKIP() << "WINSIM_GPU=opengl, but there is no OpenGL library (libGL.so.1)";
        for (const char* program : {"Xorg", "xrandr", "xdotool", "gtf"})
            if (!testing_x::ProgramInstalled(program))
                GTEST_SKIP() << program << " is not installed";
        if (access(kDummyDriver, R_OK) != 0)
            GTEST_SKIP() << "the dummy video driver (xserver-xorg-video-dummy) is not installed";
        serverFolder_ = MakeTemporaryDirectory();
        std::string error;
        ASSERT_TRUE(server_.start({"-config", ALVENOR_XORG_CONFIG, "-noreset", "-novtswitch",
                                   "-sharevts", "-logfile", serverFolder_ + "/Xorg.log"},
                                  error, "Xorg", 60))
            << error;
        x_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(x_, nullptr);
        // The saver's windows come and go while we look at them: a window gone between two
        // questions is no error of the test (Xlib's default would end this program).
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        saver_.reset();
        if (x_) XCloseDisplay(x_);
    }

    void run(const std::string& command) {
        const std::string line = "DISPLAY=" + server_.display() + " " + command;
        ASSERT_EQ(std::system(line.c_str()), 0) << line;
    }

    // Enables the outputs DUMMY0, DUMMY1, ... at the given places; the others stay off.
    void arrange(const std::vector<Output>& outputs) {
        std::string placing = "xrandr";
        for (size_t i = 0; i < outputs.size(); ++i) {
            const std::string name = "DUMMY" + std::to_string(i);
            // The first output offers every mode of the file; the others are given theirs.
            if (i > 0) run("xrandr --addmode " + name + " " + outputs[i].mode);
            placing += " --output " + name + " --mode " + outputs[i].mode + " --pos " +
                       std::to_string(outputs[i].area.x) + "x" + std::to_string(outputs[i].area.y);
        }
        run(placing);
        // The toolkit reads the server's current outputs without asking it to look again; on
        // the dummy driver a new output shows there only once a client has listed the
        // monitors.
        run("xrandr --listmonitors >/dev/null");
        outputs_ = outputs;
    }

    // `settings` add to or replace the defined environment.
    void startSaver(const std::vector<std::string>& arguments = {"/s"},
                    const std::map<std::string, std::string>& settings = {}) {
        driveC_ = MakeTemporaryDirectory();
        std::map<std::string, std::string> environment{
            {"DISPLAY", server_.display()},
            {"WINSIM_DISPLAY", ""},
            {"WINSIM_CAPTURE", ""},
            {"WINSIM_QUIT_AFTER", ""},
            {"WINSIM_FAIL", ""},
            {"WINSIM_VSYNC", ""},
            {"WINSIM_PRESENT_COUNTS", ""},
            {"XSCREENSAVER_WINDOW", ""},
            {"WINSIM_GPU_REPORT", testing_x::GpuReportSetting()},
            {"WINSIM_DRIVE_C", driveC_}};
        for (const auto& [name, value] : settings) environment[name] = value;
        saver_ = std::make_unique<BackgroundProcess>(ALVENOR_PROGRAM, arguments,
                                                     PrivateSession(environment));
    }

    // Makes a mode of another refresh rate (the modeline gtf computes) and offers it on the
    // first output, which arrange() then offers on the others; returns its name.
    std::string makeMode(int width, int height, int refreshHz) {
        const std::string size = std::to_string(width) + " " + std::to_string(height);
        const std::string name =
            std::to_string(width) + "x" + std::to_string(height) + "_" + std::to_string(refreshHz);
        run("xrandr --newmode " + name + " $(gtf " + size + " " + std::to_string(refreshHz) +
            " | sed -n 's/^ *Modeline \"[^\"]*\" *//p')");
        run("xrandr --addmode DUMMY0 " + name);
        return name;
    }

    // The saver's viewable windows, with their areas on the desktop.
    std::set<Area> saverWindows() {
        const std::vector<Area> windows =
            testing_x::ViewableWindowsNamed(x_, DefaultRootWindow(x_), kWindowClassName);
        return {windows.begin(), windows.end()};
    }

    std::set<Area> monitorAreas() const {
        std::set<Area> areas;
        for (const Output& output : outputs_) areas.insert(output.area);
        return areas;
    }

    // One window exactly on each monitor, and the picture on each.
    bool coversEveryMonitorWithThePicture() {
        if (saverWindows() != monitorAreas()) return false;
        DesktopImage desktop(x_);
        if (!desktop.valid()) return false;
        for (const Output& output : outputs_)
            if (!desktop.showsThePicture(output.area)) return false;
        return true;
    }

    void waitForThePicture() {
        ASSERT_TRUE(
            Eventually(kStartSeconds,
                       [&] { return !saver_->running() || coversEveryMonitorWithThePicture(); }))
            << "windows: " << saverWindows().size() << " for " << outputs_.size() << " monitors";
        ASSERT_TRUE(saver_->running()) << saver_->standardError();
        // Under WINSIM_GPU=opengl the pictures on the monitors are OpenGL's own.
        if (testing_x::OpenGlAsked()) {
            EXPECT_EQ(testing_x::MonitorsShowingOpenGl(saver_->standardError()),
                      static_cast<int>(outputs_.size()))
                << saver_->standardError();
        }
    }

    // True when the pointer shows nothing where it is.
    bool pointerHidden() {
        XFixesCursorImage* cursor = XFixesGetCursorImage(x_);
        if (!cursor) return false;
        bool blank = true;
        for (int i = 0; i < cursor->width * cursor->height; ++i)
            blank = blank && (cursor->pixels[i] >> 24) == 0;
        XFree(cursor);
        return blank;
    }

    std::string pointAt(const Area& a) {
        return std::to_string(a.x + a.width / 2) + " " + std::to_string(a.y + a.height / 2);
    }

    testing_x::XvfbServer server_;
    std::string serverFolder_;
    Display* x_ = nullptr;
    std::string driveC_;
    std::vector<Output> outputs_;
    std::unique_ptr<BackgroundProcess> saver_;
};

TEST_F(SaverOnMonitors, EveryMonitorShowsTheSameFrame) {
    arrange(kTwoMonitors);
    startSaver();
    waitForThePicture();
    for (int capture = 0; capture < 3; ++capture) {
        SCOPED_TRACE(capture);
        DesktopImage desktop(x_);
        ASSERT_TRUE(desktop.valid());
        // Scaled to two sizes the same frame differs by a few levels where the picture is
        // fine-grained; another frame, or a black or stale monitor, by far more.
        EXPECT_LT(desktop.difference(outputs_[0].area, outputs_[1].area), 12.0);
        std::this_thread::sleep_for(300ms);
    }
    run("xdotool key a");
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

// Over each monitor in turn: the pointer hidden, a click kept, then the user's key or movement
// ends the saver.
struct PointerCase {
    const char* name;
    const std::vector<Output>* layout;
    size_t monitor;
    const char* ending;  // xdotool's words
};

class PointerOverAMonitor : public SaverOnMonitors,
                            public testing::WithParamInterface<PointerCase> {};

TEST_P(PointerOverAMonitor, IsHiddenAClickKeepsTheSaverAKeyOrMovementEndsIt) {
    const PointerCase& c = GetParam();
    arrange(*c.layout);
    const Area& monitor = outputs_[c.monitor].area;
    run("xdotool mousemove " + pointAt(monitor));
    startSaver();
    waitForThePicture();
    EXPECT_TRUE(pointerHidden());
    run("xdotool click 1");
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(saver_->running()) << "a click ended the saver: " << saver_->standardError();
    run(std::string("xdotool ") + c.ending);
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

INSTANTIATE_TEST_SUITE_P(
    Monitors, PointerOverAMonitor,
    testing::Values(PointerCase{"two_first_key", &kTwoMonitors, 0, "key a"},
                    PointerCase{"two_second_movement", &kTwoMonitors, 1, "mousemove_relative 5 5"},
                    PointerCase{"three_third_key", &kThreeMonitors, 2, "key Escape"}),
    [](const testing::TestParamInfo<PointerCase>& info) { return std::string(info.param.name); });

// The pictures shown per second on each monitor, from the counts the saver reports at its end.
std::vector<double> PicturesPerSecond(const std::string& standardError) {
    std::vector<double> rates;
    size_t at = 0;
    while ((at = standardError.find("winsim: monitor ", at)) != std::string::npos) {
        const size_t line = standardError.find('\n', at);
        const std::string text = standardError.substr(at, line - at);
        at = line;
        int monitor = 0, count = 0;
        double rate = 0;
        if (std::sscanf(text.c_str(), "winsim: monitor %d was shown %d pictures, %lf a second",
                        &monitor, &count, &rate) == 3)
            rates.push_back(rate);
    }
    return rates;
}

// The device asks for 60 Hz and the picture advances a step a frame: a monitor at 75 or 144 Hz
// is shown 60 pictures a second, as one at 60 Hz is, full screen and inside another program's
// window (xscreensaver's, here the root window).
TEST_F(SaverOnMonitors, PicturesAreShownAtTheDevicesRateWhateverTheMonitorsOwn) {
    const std::string mode75 = makeMode(1024, 768, 75), mode144 = makeMode(1024, 768, 144);
    const std::vector<Output> at60 = {{{0, 0, 1024, 768}, "1024x768_60"},
                                      {{1024, 0, 1024, 768}, "1024x768_60"}};
    std::vector<Output> faster = at60;
    faster[0].mode = mode75.c_str();
    faster[1].mode = mode144.c_str();
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        size_t monitors;  // reported
    } runs[] = {{"full screen", {"/s"}, 2}, {"root window", {"-root"}, 1}};
    // Six seconds of frames at 60 a second, long enough that the few late frames a busy machine
    // catches up on do not lift the rate above 61; the rates each monitor reports, and whether
    // the OpenGL the saver draws with is one of Mesa's that draw on the processor (llvmpipe,
    // this machine's OpenGL without a GPU, cannot keep up with 60 frames a second on two
    // windows).
    const auto showRates = [&](const std::vector<std::string>& arguments, size_t monitors,
                               bool& keepsUp) {
        startSaver(arguments, {{"WINSIM_PRESENT_COUNTS", "1"}, {"WINSIM_QUIT_AFTER", "360"}});
        EXPECT_EQ(saver_->waitForExit(kStartSeconds), 0) << saver_->standardError();
        const std::string said = saver_->standardError();
        const std::vector<double> rates = PicturesPerSecond(said);
        EXPECT_EQ(rates.size(), monitors) << said;
        keepsUp = said.find("a renderer that draws on the CPU") == std::string::npos;
        return rates;
    };
    // First on monitors at 60 Hz: a machine too busy for the saver to draw 60 frames a second
    // shows fewer there too, and the faster monitors are then held to no more than that. The
    // load of such a machine moves from one run to the next by a few frames a second; a hold
    // to a wrong rate (half of it, or the monitor's) is off by far more.
    arrange(at60);
    std::vector<double> slowestAt60;
    for (const auto& r : runs) {
        SCOPED_TRACE(std::string(r.name) + " at 60 Hz");
        bool keepsUp = true;
        const std::vector<double> rates = showRates(r.arguments, r.monitors, keepsUp);
        slowestAt60.push_back(rates.empty() ? 0.0 : *std::min_element(rates.begin(), rates.end()));
    }
    arrange(faster);
    for (size_t run = 0; run < std::size(runs); ++run) {
        const auto& r = runs[run];
        SCOPED_TRACE(std::string(r.name) + " at 75 and 144 Hz");
        bool keepsUp = true;
        const std::vector<double> rates = showRates(r.arguments, r.monitors, keepsUp);
        const double least = std::min(58.0, slowestAt60[run] - 6.0);
        for (size_t i = 0; i < rates.size(); ++i) {
            if (keepsUp) {
                EXPECT_GE(rates[i], least)
                    << "monitor " << i + 1 << ", at 60 Hz " << slowestAt60[run];
            }
            EXPECT_LE(rates[i], 61.0) << "monitor " << i + 1;
        }
    }
}

// A monitor switched off while the saver runs, then one switched on: the saver goes on or ends
// with status 0; it never crashes nor stops answering. A monitor given a larger mode, then
// moved, is covered again whole, each time within a second.
TEST_F(SaverOnMonitors, AMonitorSwitchedOffAndOnNeitherCrashesNorHangsTheSaver) {
    arrange(kTwoMonitors);
    startSaver();
    waitForThePicture();
    run("xrandr --output DUMMY1 --off");
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(saver_->running()) << saver_->standardError();
    run(std::string("xrandr --output DUMMY1 --mode ") + kTwoMonitors[1].mode + " --pos 1280x0");
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(saver_->running()) << saver_->standardError();

    const struct {
        const char* change;
        std::string command;
        Area area;
    } changes[] = {
        {"resized", "xrandr --output DUMMY1 --mode 1280x1024_60", {1280, 0, 1280, 1024}},
        {"moved", "xrandr --output DUMMY1 --pos 0x1024", {0, 1024, 1280, 1024}},
    };
    run("xrandr --addmode DUMMY1 1280x1024_60");
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        run(c.command);
        outputs_[1].area = c.area;
        EXPECT_TRUE(Eventually(1.0, [&] { return coversEveryMonitorWithThePicture(); }))
            << saverWindows().size() << " windows";
    }
    run("xdotool key a");
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

}  // namespace
