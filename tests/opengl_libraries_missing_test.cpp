// The built saver and render_frame on a machine without OpenGL's libraries (hidden from them,
// see hidden_libraries_test_support.h): the picture still reaches the screen or the file, drawn by
// the software GPU and shown by our own presenter, with one line on standard error saying why.
//
// GoogleTest before Xlib, whose macros (None, Bool) would spoil its templates.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
// clang-format on
#include <regex.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/appearance.h"
#include "platform/testing/background_process.h"
#include "platform/testing/eventually.h"
#include "platform/testing/process_runner.h"
#include "platform/testing/x_windows.h"
#include "platform/testing/xvfb_server.h"
#include "tests/hidden_libraries_test_support.h"

namespace {

// Bounds on waiting, so that a hang fails the test instead of stalling it.
constexpr double kStartSeconds = 90;
constexpr double kEndSeconds = 20;

// The loader looks libraries up by exact file name, so these carry the version suffix a program
// asks for.
const std::vector<std::string> kOpenGlLibraries = {"libGL.so.1", "libOpenGL.so.0"};

// Both messages are POSIX extended regular expressions: the brackets and dots of the text are
// escaped, and the closing newline belongs to the pattern, so the two can be joined to match two
// lines in that order.
const char kNoOpenGlLine[] =
    "winsim: OpenGL cannot be used \\(no OpenGL library \\(libOpenGL\\.so\\.0 or "
    "libGL\\.so\\.1\\)\\); drawing with the software GPU\n";
// The loader's own wording varies, so [^\n]* stands in for it around the library's name. It
// excludes the newline, so a second line of output cannot slip into the match.
const char kPlainWindowsLine[] =
    "winsim: the desktop's windows cannot take OpenGL \\([^\n]*libGL\\.so\\.1[^\n]*\\); the "
    "processor scales the pictures\n";

// Whether all of `text` matches the extended regular expression `pattern`.
bool WhollyMatches(const std::string& text, const std::string& pattern) {
    regex_t compiled;
    // Without REG_NEWLINE, ^ and $ match just at the ends of the whole text, so an extra line
    // before or after the expected one fails the match. A pattern with a bare | at its top level
    // would slip the anchors: a|b becomes ^a|b$. A pattern that does not compile counts as no
    // match.
    if (regcomp(&compiled, ("^" + pattern + "$").c_str(), REG_EXTENDED | REG_NOSUB) != 0)
        return false;
    const bool matched = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&compiled);
    return matched;
}

// What every program here starts with: its own folders, no session bus to start, nothing of
// the caller's platform settings, and the hidden libraries out of its reach.
std::map<std::string, std::string> ProgramEnvironment(const HiddenLibraries& hidden,
                                                      const std::string& home) {
    // An empty value takes the variable out of the child's environment in RunProcess, so a
    // WINSIM_GPU set in the caller's shell cannot change a result. A setting that a test needs is
    // assigned over these entries later.
    return {{"LD_LIBRARY_PATH", hidden.searchPath()},
            {"HOME", home},
            {"XDG_RUNTIME_DIR", home},
            {"XDG_STATE_HOME", home},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus"},
            {"WINSIM_DRIVE_C", home},
            {"WINSIM_GPU", ""},
            {"WINSIM_GPU_REPORT", ""},
            {"WINSIM_DISPLAY", ""},
            {"WINSIM_CAPTURE", ""},
            {"WINSIM_QUIT_AFTER", ""},
            {"WINSIM_FAIL", ""},
            {"XSCREENSAVER_WINDOW", ""},
            {"SDL_RENDER_DRIVER", ""},
            {"DISPLAY", ""}};
}

// Runs with both OpenGL libraries hidden. The hiding folder is a member, so it stays in place
// through the whole test body, and its own destructor removes it; TearDown has just the home
// folder to clear.
class OpenGlLibrariesMissing : public testing::Test {
  protected:
    void TearDown() override { std::filesystem::remove_all(home_); }

    std::map<std::string, std::string> environment(
        const std::map<std::string, std::string>& settings) {
        std::map<std::string, std::string> all = ProgramEnvironment(hidden_, home_);
        // Assigned after the base entries so that the test's settings win: {"WINSIM_GPU",
        // "opengl"} replaces the empty value that would have removed the variable.
        for (const auto& [name, value] : settings) all[name] = value;
        return all;
    }

    std::string home_ = MakeTemporaryDirectory();
    HiddenLibraries hidden_{kOpenGlLibraries};
};

TEST_F(OpenGlLibrariesMissing, HeadlessSaverAskedForOpenGlDrawsWithTheSoftwareGpu) {
    const std::string frames = MakeTemporaryDirectory();
    const ProcessResult run = RunProcess(ALVENOR_PROGRAM, {"/s"},
                                         environment({{"WINSIM_GPU", "opengl"},
                                                      {"WINSIM_DISPLAY", "headless:640x480"},
                                                      {"WINSIM_VSYNC", "0"},
                                                      {"WINSIM_QUIT_AFTER", "3"},
                                                      {"WINSIM_CAPTURE", frames}}),
                                         kStartSeconds);
    // After the time limit or a death by signal, exited is false and exitStatus stays -1.
    EXPECT_TRUE(run.exited) << run.standardError;
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_TRUE(WhollyMatches(run.standardError, kNoOpenGlLine)) << run.standardError;
    // Names count from 00000, so with WINSIM_QUIT_AFTER at 3 the third frame is 00002: the
    // fallback kept drawing after the first picture.
    EXPECT_TRUE(std::filesystem::is_regular_file(frames + "/head0-00002.png"));
    std::filesystem::remove_all(frames);
}

// The frame is the software GPU's own, to the byte.
TEST_F(OpenGlLibrariesMissing, RenderFrameAskedForOpenGlDrawsWithTheSoftwareGpu) {
    const std::string fellBack = home_ + "/fell-back.png", software = home_ + "/software.png";
    const std::vector<std::string> frame = {"--row", "44", "--size", "160x120", "-o"};
    // The output path must directly follow -o, which is why -o stands last in the shared list.
    // Both runs thus differ in nothing but the file they write.
    auto arguments = [&](const std::string& out) {
        std::vector<std::string> all = frame;
        all.push_back(out);
        return all;
    };
    const ProcessResult run = RunProcess(ALVENOR_RENDER_FRAME, arguments(fellBack),
                                         environment({{"WINSIM_GPU", "opengl"}}), kStartSeconds);
    EXPECT_TRUE(run.exited) << run.standardError;
    EXPECT_EQ(run.exitStatus, 0) << run.standardError;
    EXPECT_TRUE(WhollyMatches(run.standardError, kNoOpenGlLine)) << run.standardError;

    // An empty list makes an empty folder, so the search path has the same shape but every library
    // is found as usual.
    HiddenLibraries nothingHidden({});
    std::map<std::string, std::string> plain = ProgramEnvironment(nothingHidden, home_);
    plain["WINSIM_GPU"] = "software";
    const ProcessResult reference =
        RunProcess(ALVENOR_RENDER_FRAME, arguments(software), plain, kStartSeconds);
    ASSERT_EQ(reference.exitStatus, 0) << reference.standardError;
    bool foundFellBack = false, foundSoftware = false;
    // A missing file reads as an empty string, so two missing files would compare equal; the found
    // flags rule that out.
    const std::string drawn = ReadWholeFile(fellBack, &foundFellBack);
    EXPECT_TRUE(foundFellBack);
    // The comparison is evaluated before foundSoftware is read, because && runs left to right.
    // Comparing inside EXPECT_TRUE also keeps the PNG bytes out of the failure message.
    EXPECT_TRUE(drawn == ReadWholeFile(software, &foundSoftware) && foundSoftware)
        << "the frame differs from the software GPU's";
}

// The desktop saver where the toolkit's renderer or OpenGL cannot be had.
struct DesktopCase {
    // Becomes part of the GoogleTest name, so it must be unique among the cases and hold no spaces
    // or punctuation.
    const char* name;
    std::vector<std::string> hidden;
    std::map<std::string, std::string> settings;
    std::string standardError;  // an extended regular expression of all of it
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DesktopCase. Failures then show the case's name instead of a dump of its bytes.
void PrintTo(const DesktopCase& test, std::ostream* out) {
    *out << test.name;
}

// Gives each case a virtual X server, a connection for looking at it and a home folder. The saver
// draws on that server while the test reads windows and pixels over its own connection. As server_
// is a member, it outlives TearDown, where the saver and the connection go.
class SaverWithoutOpenGlOnTheDesktop : public testing::TestWithParam<DesktopCase> {
  protected:
    void SetUp() override {
        if (!testing_x::ProgramInstalled("Xvfb") || !testing_x::ProgramInstalled("xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        std::string error;
        // The size is repeated in saverWindowOverTheScreen and in the sampling loops of
        // showsThePicture, so the three must change together.
        ASSERT_TRUE(server_.start({"-screen", "0", "1024x768x24"}, error)) << error;
        x_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(x_, nullptr);
        // The saver's windows come and go while we look at them.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override {
        // The saver goes before the home folder it works in is deleted. TearDown also runs after a
        // skipped or failed SetUp, when x_ may still be null.
        saver_.reset();
        if (x_) XCloseDisplay(x_);
        std::filesystem::remove_all(home_);
    }

    // The saver's window, once it covers the screen; 0 before.
    ::Window saverWindowOverTheScreen() {
        ::Window root, parent, *children = nullptr, found = 0;
        unsigned count = 0;
        if (!XQueryTree(x_, DefaultRootWindow(x_), &root, &parent, &children, &count)) return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            char* name = nullptr;
            // The order matters: the attributes are filled before they are read, and a name is
            // fetched just for a window that already covers the screen. A window that vanished
            // since the query makes the call return 0 and is passed over.
            if (XGetWindowAttributes(x_, children[i], &attributes) &&
                attributes.map_state == IsViewable && attributes.x == 0 && attributes.y == 0 &&
                attributes.width == 1024 && attributes.height == 768 &&
                XFetchName(x_, children[i], &name) && name && name == std::string(kWindowClassName))
                found = children[i];
            if (name) XFree(name);
        }
        if (children) XFree(children);
        return found;
    }

    // True when the window's pixels are the picture: many colours, little of the clear colour.
    bool showsThePicture(::Window window) {
        std::set<unsigned long> colors;
        int clear = 0, samples = 0;
        // Samples 16 columns (x from 16 to 976) by 12 rows (y from 16 to 720), 192 pixels in all.
        for (int y = 16; y < 768; y += 64)
            for (int x = 16; x < 1024; x += 64) {
                // An unreadable pixel gives 0xDEADBEEF, which adds one colour and never equals the
                // masked clear colour. A window that cannot be read at all therefore shows 1
                // colour and does not pass.
                const unsigned long color = testing_x::PixelAt(x_, window, x, y);
                colors.insert(color);
                clear += color == (kClearColor & 0xFFFFFFu);
                ++samples;
            }
        // Of 192 samples, 19 may have the clear colour (190 < 192) but 20 may not (200).
        return colors.size() >= 32 && clear * 10 < samples;
    }

    testing_x::XvfbServer server_;
    Display* x_ = nullptr;
    std::string home_ = MakeTemporaryDirectory();
    std::unique_ptr<BackgroundProcess> saver_;
};

TEST_P(SaverWithoutOpenGlOnTheDesktop, ShowsThePictureAndSaysWhyInOneLine) {
    const DesktopCase& test = GetParam();
    const HiddenLibraries hidden(test.hidden);
    std::map<std::string, std::string> environment = ProgramEnvironment(hidden, home_);
    environment["DISPLAY"] = server_.display();
    for (const auto& [name, value] : test.settings) environment[name] = value;
    saver_ = std::make_unique<BackgroundProcess>(ALVENOR_PROGRAM, std::vector<std::string>{"/s"},
                                                 environment);
    ASSERT_TRUE(Eventually(kStartSeconds, [&] {
        // Stops waiting as soon as the saver has died; the assertion after the wait then fails
        // with its output, instead of the full time limit passing first.
        if (!saver_->running()) return true;
        const ::Window window = saverWindowOverTheScreen();
        return window && showsThePicture(window);
    }));
    ASSERT_TRUE(saver_->running()) << saver_->standardError();
    // The key press is the user input that must end the saver with status 0.
    ASSERT_EQ(std::system(("DISPLAY=" + server_.display() + " xdotool key a").c_str()), 0);
    EXPECT_EQ(saver_->waitForExit(kEndSeconds), 0) << saver_->standardError();
    // Checked after the exit, when the saver can write no more, so a late extra line is caught
    // too.
    EXPECT_TRUE(WhollyMatches(saver_->standardError(), test.standardError))
        << saver_->standardError();
}

// The first case hides libGL alone and expects just the message about the windows. The second
// hides nothing and asks for a renderer that is turned down. The third hides both libraries and
// expects the GPU's message followed by the windows' message.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaverWithoutOpenGlOnTheDesktop,
    testing::Values(
        DesktopCase{"LibGlHidden", {"libGL.so.1"}, {}, kPlainWindowsLine},
        DesktopCase{"OpenGlEsRendererAsked",
                    {},
                    {{"SDL_RENDER_DRIVER", "opengles2"}, {"WINSIM_GPU", "software"}},
                    "winsim: SDL_RENDER_DRIVER=opengles2 is not used: the toolkit would replace "
                    "the saver's window for it\n"},
        DesktopCase{"NoOpenGlLibraryAndOpenGlAsked",
                    kOpenGlLibraries,
                    {{"WINSIM_GPU", "opengl"}},
                    std::string(kNoOpenGlLine) + kPlainWindowsLine}),
    [](const testing::TestParamInfo<DesktopCase>& info) { return info.param.name; });

}  // namespace
