// Runs a screen-saver hack the way mate-screensaver and xfce4-screensaver do: in a window of
// our own on $DISPLAY, named to the hack in XSCREENSAVER_WINDOW, and ended with SIGTERM. Ends
// with status 0 once the window has shown the saver's picture and the hack has ended with
// status 0 on SIGTERM; otherwise says on standard error what went wrong and ends with 1.
//
//   hack_host PROGRAM [ARGUMENT...]
#include <X11/Xlib.h>
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/testing/background_process.h"
#include "platform/testing/eventually.h"
#include "platform/testing/x_windows.h"

namespace {

// Bounds on waiting, so that a hang fails instead of stalling; not a measure of speed.
constexpr double kPictureSeconds = 60;
constexpr double kEndSeconds = 20;

int Fail(const std::string& reason, const BackgroundProcess* hack = nullptr) {
    std::fprintf(stderr, "hack_host: %s\n", reason.c_str());
    if (hack) std::fprintf(stderr, "the hack's output:\n%s", hack->standardError().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail("usage: hack_host PROGRAM [ARGUMENT...]");
    Display* x = XOpenDisplay(nullptr);
    if (!x) return Fail("cannot open the display");
    // A black window, as the savers' own are before the hack draws.
    const ::Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 40, 30, 320, 240, 0, 0, 0);
    XMapWindow(x, window);
    XSync(x, False);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", window);

    BackgroundProcess hack(argv[1], std::vector<std::string>(argv + 2, argv + argc),
                           {{"XSCREENSAVER_WINDOW", id}});
    const bool shown = Eventually(kPictureSeconds, [&] {
        return !hack.running() || testing_x::WindowShowsThePicture(x, window, 0x000000);
    });
    if (!hack.running()) return Fail("the hack ended before it showed its picture", &hack);
    if (!shown) return Fail(std::string("window ") + id + " is still black", &hack);
    hack.signal(SIGTERM);
    const std::optional<int> status = hack.waitForExit(kEndSeconds);
    if (status != 0)
        return Fail(status           ? "the hack ended with status " + std::to_string(*status)
                    : hack.running() ? std::string("the hack did not end on SIGTERM")
                                     : std::string("the hack was killed by SIGTERM"),
                    &hack);
    std::printf("the hack showed its picture in window %s and ended on SIGTERM\n", id);
    XCloseDisplay(x);
    return 0;
}
