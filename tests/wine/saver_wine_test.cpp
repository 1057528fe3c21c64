// The Windows screen saver (alvenor.scr from the Windows build) under Wine on an X server of
// its own (Xvfb), seen and driven as a user would: the screen's pixels, xdotool's keys and
// mouse. Wine's Direct3D 9 draws through Mesa; our D3DX9 inside the .scr compiles the programs.
//
// GoogleTest before Xlib, whose macros (None, Bool) would spoil its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "base/appearance.h"
#include "model/coefficients.h"
#include "model/palette.h"
#include "platform/testing/background_process.h"
#include "platform/testing/eventually.h"
#include "platform/testing/png_reading.h"
#include "platform/testing/process_runner.h"
#include "platform/testing/xvfb_server.h"
#include "tests/wine/fnv1a_test_support.h"
#include "tests/wine/wine_session_test_support.h"
#include "tools/saver_icon/icon_picture.h"

namespace {

using namespace std::chrono_literals;

// Bounds on waiting, so that a hang fails the test instead of stalling it: Wine's start on a
// busy machine takes seconds.
constexpr double kStartSeconds = 120;
constexpr double kEndSeconds = 30;

// A colour reduced to 4 bits per channel, to compare with the palette's colours.
unsigned Coarse(unsigned long rgb) {
    return static_cast<unsigned>(((rgb >> 20) & 0xF) << 8 | ((rgb >> 12) & 0xF) << 4 |
                                 ((rgb >> 4) & 0xF));
}

// The share of pixels, in percent, whose channels differ by at most 4 levels between two
// frames of one size.
double PercentWithinFourLevels(const winsim::testing::PngPixels& a,
                               const winsim::testing::PngPixels& b) {
    size_t close = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        bool within = true;
        for (int shift = 0; shift < 24; shift += 8) {
            const int difference = static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                                   static_cast<int>((b.pixels[i] >> shift) & 0xFF);
            within = within && difference >= -4 && difference <= 4;
        }
        close += within;
    }
    return 100.0 * close / a.pixels.size();
}

class SaverUnderWine : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (WindowsBuildFolder().empty()) return;
        wine_ = new WineSession;
        if (!wine_->create(setUpError_)) {
            delete wine_;
            wine_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (wine_) wine_->destroy();
        delete wine_;
        wine_ = nullptr;
    }

    void SetUp() override {
        if (WindowsBuildFolder().empty())
            GTEST_SKIP() << "ALVENOR_WINDOWS_BUILD does not name the Windows build";
        ASSERT_NE(wine_, nullptr) << setUpError_;
        if (!testing_x::ProgramInstalled("Xvfb") || !testing_x::ProgramInstalled("xdotool"))
            GTEST_FAIL() << "Xvfb or xdotool is not installed";
        scr_ = WindowsBuildFolder() + "/alvenor.scr";
        ASSERT_TRUE(std::filesystem::exists(scr_)) << scr_;
        std::filesystem::remove(wine_->driveC() + "/alvenor.log");
    }
    void TearDown() override {
        saver_.reset();
        if (wine_) wine_->stopProcesses();
        if (x_) XCloseDisplay(x_);
        x_ = nullptr;
    }

    // Xvfb offers only its own screen size (and depth) as a display mode.
    void startServer(const char* screenSize, int depth = 24) {
        std::string error;
        ASSERT_TRUE(server_.start(
            {"-screen", "0", std::string(screenSize) + "x" + std::to_string(depth)}, error))
            << error;
        openDisplay();
    }

    // Xorg with the dummy driver (root only), 1280x1024 at 0,0 and 1024x768 at 1280,0.
    void startTwoMonitorServer() {
        if (geteuid() != 0) GTEST_SKIP() << "Xorg with the dummy driver needs root";
        if (!testing_x::ProgramInstalled("Xorg") || !testing_x::ProgramInstalled("xrandr") ||
            access("/usr/lib/xorg/modules/drivers/dummy_drv.so", R_OK) != 0)
            GTEST_SKIP() << "Xorg, xrandr or the dummy video driver is not installed";
        serverFolder_ = MakeTemporaryDirectory();
        std::string error;
        ASSERT_TRUE(server_.start({"-config", ALVENOR_XORG_CONFIG, "-noreset", "-novtswitch",
                                   "-sharevts", "-logfile", serverFolder_ + "/Xorg.log"},
                                  error, "Xorg", 60))
            << error;
        const std::string on = "DISPLAY=" + server_.display() + " ";
        for (const std::string command :
             {"xrandr --addmode DUMMY1 1024x768_60",
              "xrandr --output DUMMY0 --mode 1280x1024_60 --pos 0x0 --output DUMMY1 --mode "
              "1024x768_60 --pos 1280x0",
              "xrandr --listmonitors >/dev/null"})
            ASSERT_EQ(std::system((on + command).c_str()), 0) << command;
        openDisplay();
    }

    void openDisplay() {
        x_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(x_, nullptr);
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XSelectInput(x_, RootWindow(x_, 0), SubstructureNotifyMask);
        XSync(x_, False);
    }

    void startSaver(const std::vector<std::string>& arguments) {
        std::vector<std::string> words = {scr_};
        words.insert(words.end(), arguments.begin(), arguments.end());
        saver_ = std::make_unique<BackgroundProcess>(wine_->wine(), words,
                                                     wine_->environment(server_.display()));
    }

    void xdotool(const std::string& arguments) {
        const std::string command = "DISPLAY=" + server_.display() + " xdotool " + arguments;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Windows larger than a pixel that were created since the last call (Wine's hidden
    // helper windows are 1 x 1).
    int visibleSizedWindowsCreated() {
        int created = 0;
        XSync(x_, False);
        XEvent event;
        while (XCheckTypedEvent(x_, CreateNotify, &event))
            created += event.xcreatewindow.width > 1 && event.xcreatewindow.height > 1;
        return created;
    }

    bool saverWindowCoversTheScreen() {
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        bool found = false;
        if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return false;
        for (unsigned i = 0; i < count; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XGetWindowAttributes(x_, children[i], &attributes) &&
                attributes.map_state == IsViewable && XFetchName(x_, children[i], &name) && name &&
                std::string(name) == kWindowClassName)
                found = found || (attributes.x == 0 && attributes.y == 0 &&
                                  attributes.width == 640 && attributes.height == 480);
            if (name) XFree(name);
        }
        if (children) XFree(children);
        return found;
    }

    // The screen shows the picture: many colours, nearly all of them the palette's, and
    // hardly any of the clear colour. `report` tells what was seen.
    bool screenShowsThePicture(std::string* report = nullptr) {
        static const std::set<unsigned> paletteColors = [] {
            std::set<unsigned> colors;
            for (uint32_t pixel : BuildPaletteImage(256, 256)) colors.insert(Coarse(pixel));
            return colors;
        }();
        XImage* image = XGetImage(x_, DefaultRootWindow(x_), 0, 0, 640, 480, AllPlanes, ZPixmap);
        if (!image) return false;
        std::set<unsigned long> colors;
        long clear = 0, inPalette = 0, samples = 0;
        for (int y = 0; y < 480; y += 3)
            for (int x = 0; x < 640; x += 3) {
                const unsigned long color = XGetPixel(image, x, y) & 0xFFFFFF;
                colors.insert(color);
                clear += color == (kClearColor & 0xFFFFFFu);
                inPalette += paletteColors.count(Coarse(color));
                ++samples;
            }
        XDestroyImage(image);
        if (report)
            *report = std::to_string(colors.size()) + " colours, " + std::to_string(clear) +
                      " of " + std::to_string(samples) + " samples the clear colour, " +
                      std::to_string(inPalette) + " near a palette colour";
        return colors.size() >= 64 && clear * 100 < samples && inPalette * 100 >= samples * 99;
    }

    void waitForThePicture() {
        ASSERT_TRUE(Eventually(kStartSeconds, [&] {
            return !saver_->running() || (saverWindowCoversTheScreen() && screenShowsThePicture());
        }));
        ASSERT_TRUE(saver_->running()) << saver_->standardError();
    }

    static WineSession* wine_;
    static std::string setUpError_;
    std::string scr_;
    std::string serverFolder_;
    testing_x::XvfbServer server_;
    Display* x_ = nullptr;
    std::unique_ptr<BackgroundProcess> saver_;
};

WineSession* SaverUnderWine::wine_ = nullptr;
std::string SaverUnderWine::setUpError_;

TEST_F(SaverUnderWine, ShowsThePictureFullScreenAClickKeepsItAKeyEndsIt) {
    startServer("640x480");
    startSaver({"/s"});
    waitForThePicture();
    EXPECT_GT(visibleSizedWindowsCreated(), 0);  // what the configure test counts is seen
    std::string seen;
    EXPECT_TRUE(screenShowsThePicture(&seen)) << seen;
    std::cout << "screen: " << seen << "\n";

    xdotool("click 1");
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(saver_->running()) << "a click ended the saver";
    xdotool("key a");
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

TEST_F(SaverUnderWine, MouseMovementEndsIt) {
    startServer("640x480");
    xdotool("mousemove 320 240");
    startSaver({"/s"});
    waitForThePicture();
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(saver_->running()) << "the pointer did not move, yet the saver ended";
    // Moved on as a hand would, a little at a time: Wine may pass over a single motion that
    // comes while it is busy.
    for (int step = 0; step < 10 && saver_->running(); ++step) {
        xdotool("mousemove " + std::to_string(340 + 10 * step) + " 250");
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

TEST_F(SaverUnderWine, ConfigureAndPreviewEndAtOnceWithStatusOneAndNoWindow) {
    startServer("640x480");
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"/c"}, {"/p", "1234"}}) {
        SCOPED_TRACE(arguments[0]);
        visibleSizedWindowsCreated();
        startSaver(arguments);
        EXPECT_EQ(saver_->waitForExit(kStartSeconds), 1) << saver_->standardError();
        EXPECT_EQ(visibleSizedWindowsCreated(), 0);
        EXPECT_FALSE(std::filesystem::exists(wine_->driveC() + "/alvenor.log"));
    }
}

// The full-screen device needs a 640 x 480 mode, which an 800 x 600 Xvfb does not have.
TEST_F(SaverUnderWine, WithoutA640x480ModeTheDeviceFailureIsLoggedAndEndsWithStatusTwo) {
    startServer("800x600");
    startSaver({"/s"});
    EXPECT_EQ(saver_->waitForExit(kStartSeconds), 2) << saver_->standardError();
    bool found = false;
    EXPECT_EQ(ReadWholeFile(wine_->driveC() + "/alvenor.log", &found),
              "ERROR: Could not create D3D device");
    EXPECT_TRUE(found);
}

// Wine's Direct3D cannot be made on a screen of 256 palette colours: the saver's first
// Direct3D call fails, and the start-up ends through its report.
TEST_F(SaverUnderWine, AScreenWithAPaletteEndsTheStartUpWithStatusTwo) {
    startServer("800x600", 8);
    startSaver({"/s"});
    EXPECT_EQ(saver_->waitForExit(kStartSeconds), 2) << saver_->standardError();
    bool found = false;
    EXPECT_EQ(ReadWholeFile(wine_->driveC() + "/alvenor.log", &found),
              "ERROR: Could not create Direct3D9 instance");
    EXPECT_TRUE(found);
}

// Two monitors: Wine reports both adapters as one group, but its group device has a single
// swap chain and drives head 0 alone (the second head keeps its mode and shows no picture).
// What Wine does do: the picture on the first monitor, now in 640x480, and a key ends it.
TEST_F(SaverUnderWine, OnTwoMonitorsTheFirstShowsThePictureAndAKeyEndsIt) {
    startTwoMonitorServer();
    if (IsSkipped() || HasFatalFailure()) return;
    startSaver({"/s"});
    ASSERT_TRUE(
        Eventually(kStartSeconds, [&] { return !saver_->running() || screenShowsThePicture(); }));
    ASSERT_TRUE(saver_->running()) << saver_->standardError();
    xdotool("key a");
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
}

std::string Hex(uint64_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// What Windows shows of the .scr, read by saver_resources.exe through the Win32 API with the
// file loaded as data, as the shell reads it: the name the Screen Saver dialog lists, the
// version information of Explorer's properties, the icon at every size (the pixels Windows
// loads are the saver's picture as saver_icon draws it) and the manifest, which the system
// parses into its display-scaling settings and the Windows versions it names.
TEST_F(SaverUnderWine, WindowsFindsTheSaversNameVersionIconAndManifest) {
    startServer("640x480");
    const ProcessResult run =
        RunProcess(wine_->wine(), {WindowsBuildFolder() + "/saver_resources.exe", scr_},
                   wine_->environment(server_.display()), kStartSeconds);
    ASSERT_TRUE(run.exited && run.exitStatus == 0) << run.standardError;
    std::map<std::string, std::string> seen;
    std::istringstream lines(run.standardError);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) seen[line.substr(0, colon)] = line.substr(colon + 2);
    }
    std::cout << run.standardError;

    const std::string version = ALVENOR_PROJECT_VERSION;
    std::map<std::string, std::string> expected = {
        {"string 1", "Alvenor"},
        {"file version", version + ".0"},
        {"product version", version + ".0"},
        {"file type", "application"},
        {"file os", "NT"},
        {"translation", "0409 04b0"},
        {"FileDescription", "Alvenor screen saver"},
        {"FileVersion", version},
        {"InternalName", "alvenor"},
        {"OriginalFilename", "alvenor.scr"},
        {"ProductName", "Alvenor"},
        {"ProductVersion", version},
        {"icon sizes", "16x16/32 20x20/32 24x24/32 32x32/32 40x40/32 48x48/32 64x64/32 256x256/32"},
        {"dpiAware", "true/pm"},
        {"dpiAwareness", "PerMonitorV2, PerMonitor"},
        // Vista, 7, 8, 8.1, 10 and 11
        {"supported os",
         "{e2011457-1546-43c5-a5fe-008deee3d3f0} {35138b9a-5d96-4fbd-8e2d-a2440225f93a} "
         "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38} {1f676c76-80e1-4239-95bb-83d0f6d0da78} "
         "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"},
    };
    for (int size : kIconSizes) {
        const std::vector<uint32_t> picture = DrawIconPicture(kCoefficientSets[kIconRow], size);
        const std::string side = std::to_string(size);
        const std::set<uint32_t> colours(picture.begin(), picture.end());
        expected["icon " + side] = side + "x" + side + ", " + side + " rows read, " +
                                   std::to_string(colours.size()) + " colours, pixels " +
                                   Hex(Fnv1a(picture.data(), picture.size() * 4));
    }
    bool found = false;
    const std::string manifest = ReadWholeFile(ALVENOR_MANIFEST, &found);
    ASSERT_TRUE(found);
    expected["manifest"] =
        std::to_string(manifest.size()) + " bytes, " + Hex(Fnv1a(manifest.data(), manifest.size()));
    for (const auto& [name, value] : expected) EXPECT_EQ(seen[name], value) << name;
}

// The same frame from render_frame.exe on Wine's Direct3D 9 (our compiler's bytecode run by
// Mesa's llvmpipe) and from render_frame on our device: two independent implementations of
// Direct3D 9's rules must agree to within rounding nearly everywhere.
TEST_F(SaverUnderWine, RenderFrameOnWineMatchesOurDevice) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
    };
    std::vector<Case> cases;
    for (int row : {1, 2, 3, 44, 83})
        cases.push_back({"row " + std::to_string(row), {"--row", std::to_string(row)}});
    // The identity map, and a set between two rows that the table does not hold.
    cases.push_back(
        {"identity",
         {"--coefficients", "0", "0", "0", "0", "1", "0", "0", "0", "0", "0", "0", "1"}});
    std::vector<std::string> blend = {"--coefficients"};
    for (int i = 0; i < 12; ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%.9g",
                      0.5 * (kCoefficientSets[10].c[i] + kCoefficientSets[60].c[i]));
        blend.push_back(number);
    }
    cases.push_back({"rows 10 and 60 blended", blend});

    startServer("640x480");
    const std::string ours = MakeTemporaryDirectory() + "/ours.png";
    const std::string theirs = wine_->driveC() + "/theirs.png";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", ours});
        const ProcessResult local = RunProcess(ALVENOR_RENDER_FRAME, arguments, {}, kStartSeconds);
        ASSERT_TRUE(local.exited && local.exitStatus == 0) << local.standardError;

        arguments = c.arguments;
        arguments.insert(arguments.begin(), WindowsBuildFolder() + "/render_frame.exe");
        arguments.insert(arguments.end(), {"-o", "c:\\theirs.png"});
        const ProcessResult wine = RunProcess(wine_->wine(), arguments,
                                              wine_->environment(server_.display()), kStartSeconds);
        ASSERT_TRUE(wine.exited && wine.exitStatus == 0) << wine.standardError;
        wine_->stopProcesses();

        winsim::testing::PngPixels a, b;
        std::string error;
        ASSERT_TRUE(winsim::testing::ReadPngPixels(ours, a, error)) << error;
        ASSERT_TRUE(winsim::testing::ReadPngPixels(theirs, b, error)) << error;
        ASSERT_EQ(a.width, b.width);
        ASSERT_EQ(a.height, b.height);
        ASSERT_EQ(a.pixels.size(), b.pixels.size());
        size_t exact = 0;
        for (size_t i = 0; i < a.pixels.size(); ++i) exact += a.pixels[i] == b.pixels[i];
        const double share = PercentWithinFourLevels(a, b);
        std::printf("%-24s %7.3f %% of pixels within 4 levels per channel, %7.3f %% equal\n",
                    c.name.c_str(), share, 100.0 * exact / a.pixels.size());
        EXPECT_GE(share, 99.5);
        std::filesystem::remove(theirs);
    }
}

// render_frame.exe draws on a device of its own: any size on any screen, here a 640 x 480
// screen of 16-bit colour, into a 32-bit target; its failures are its own one line, never the
// saver's log. What it draws still agrees with our device.
TEST_F(SaverUnderWine, RenderFrameDrawsAnySizeOnA16BitScreenAndRefusesBadOutputsInWords) {
    startServer("640x480", 16);
    const auto renderFrame = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> words = {WindowsBuildFolder() + "/render_frame.exe"};
        words.insert(words.end(), arguments.begin(), arguments.end());
        ProcessResult result =
            RunProcess(wine_->wine(), words, wine_->environment(server_.display()), kStartSeconds);
        wine_->stopProcesses();
        return result;
    };
    const std::string ours = MakeTemporaryDirectory() + "/ours.png";
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{1, 1}, {1024, 768}, {8192, 2}}) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        SCOPED_TRACE(size);
        const ProcessResult wine = renderFrame({"--row", "44", "--size", size, "-o", "c:\\f.png"});
        ASSERT_TRUE(wine.exited && wine.exitStatus == 0) << wine.standardError;
        winsim::testing::PngPixels theirs, mine;
        std::string error;
        ASSERT_TRUE(winsim::testing::ReadPngPixels(wine_->driveC() + "/f.png", theirs, error))
            << error;
        EXPECT_EQ(theirs.width, width);
        EXPECT_EQ(theirs.height, height);
        if (size == "1024x768") {
            const ProcessResult local =
                RunProcess(ALVENOR_RENDER_FRAME, {"--row", "44", "--size", size, "-o", ours}, {},
                           kStartSeconds);
            ASSERT_TRUE(local.exited && local.exitStatus == 0) << local.standardError;
            ASSERT_TRUE(winsim::testing::ReadPngPixels(ours, mine, error)) << error;
            ASSERT_EQ(mine.pixels.size(), theirs.pixels.size());
            EXPECT_GE(PercentWithinFourLevels(mine, theirs), 99.5);
        }
        std::filesystem::remove(wine_->driveC() + "/f.png");
    }

    // The long and device forms of a path on drive C are files like any other, written whole.
    for (const auto& [output, name] : std::vector<std::pair<std::string, std::string>>{
             {"\\\\?\\c:\\long.png", "long.png"}, {"\\\\.\\c:\\device.png", "device.png"}}) {
        SCOPED_TRACE(output);
        const ProcessResult written = renderFrame({"--row", "1", "--size", "8x8", "-o", output});
        EXPECT_TRUE(written.exited && written.exitStatus == 0) << written.standardError;
        EXPECT_TRUE(std::filesystem::is_regular_file(wine_->driveC() + "/" + name));
    }

    // Outputs that cannot take the PNG: refused in words, status 1, before drawing; the folder
    // stays and no temporary file is left beside it. Devices are told by their names.
    std::filesystem::create_directory(wine_->driveC() + "/out");
    for (const auto& [output, reason] : std::vector<std::pair<std::string, std::string>>{
             {"c:\\out", "it is a directory"},
             {"c:\\absent\\f.png", "the folder c:\\absent does not exist"},
             {"\\\\?\\c:\\absent\\f.png", "the folder \\\\?\\c:\\absent does not exist"},
             {"\\\\.\\NUL", "it names a device, not a file"},
             {"NUL", "it names the device NUL, not a file"},
             {"CON", "it names the device CON, not a file"},
             {"c:\\com1.png", "it names the device COM1, not a file"}}) {
        SCOPED_TRACE(output);
        const ProcessResult refused = renderFrame({"--row", "1", "-o", output});
        EXPECT_TRUE(refused.exited && refused.exitStatus == 1) << refused.standardError;
        EXPECT_NE(
            refused.standardError.find("render_frame: cannot write " + output + ": " + reason),
            std::string::npos)
            << refused.standardError;
    }
    EXPECT_TRUE(std::filesystem::is_directory(wine_->driveC() + "/out"));
    for (const auto& entry : std::filesystem::directory_iterator(wine_->driveC()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
    EXPECT_FALSE(std::filesystem::exists(wine_->driveC() + "/alvenor.log"));
}

}  // namespace
