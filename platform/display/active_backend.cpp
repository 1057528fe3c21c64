// Chooses the process's display backend from the settings, and serves the display side of the
// simulated machine's controls (monitors, presented frames).
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/display/desktop/desktop_backend.h"
#include "platform/display/display_backend.h"
#include "platform/display/headless/headless_backend.h"
#include "platform/display/simulated_monitors.h"
#include "platform/display/xscreensaver/host_window.h"
#include "platform/display/xscreensaver/host_window_backend.h"
#include "platform/display/xscreensaver/host_window_geometry.h"
#include "platform/hooks.h"
#include "platform/settings/setting_refusal.h"
#include "platform/settings/settings.h"

namespace display {
namespace {

// The process's desktop display, given back (windows closed, pointer shown) when it ends.
ToolkitBackend* gDesktop = nullptr;
bool gReportPresentCounts = false;  // WINSIM_PRESENT_COUNTS=1, for the benchmarks

void CloseDesktopAtExit() {
    if (!gDesktop) return;
    if (gReportPresentCounts)
        for (size_t i = 0; i < gDesktop->Monitors().size(); ++i)
            std::fprintf(stderr, "winsim: monitor %zu was shown %d pictures, %.1f a second\n",
                         i + 1, gDesktop->PresentCount(static_cast<int>(i)),
                         gDesktop->PresentRate(static_cast<int>(i)));
    gDesktop->ShutDown();
}

// Null when the desktop cannot be used; the reason has been printed then.
Backend* CreateDesktopBackend(bool vsync) {
    HostWindowOptions options;
    options.vsync = vsync;
    std::string error;
    options.host = CommandLineHostWindow();
    // A window named by id that cannot be drawn in ends the program at start, as a bad id does.
    x11::HostGeometry geometry;
    if (options.host.kind == HostWindow::Kind::Id &&
        !x11::FindHostGeometry(options.host, geometry, error)) {
        std::fprintf(stderr, "winsim: %s\n", error.c_str());
        std::exit(2);
    }
    std::unique_ptr<ToolkitBackend> desktop;
    if (options.host.kind == HostWindow::Kind::None)
        desktop = DesktopBackend::Open(options, error);
    else
        desktop = HostWindowBackend::Open(options, error);
    if (!desktop) {
        std::fprintf(stderr, "winsim: no display: the desktop DISPLAY=%s cannot be used: %s\n",
                     settings::Current().desktopName.c_str(), error.c_str());
        return nullptr;
    }
    gDesktop = desktop.release();
    std::atexit(CloseDesktopAtExit);
    return gDesktop;
}

struct DisplayMachine {
    std::mutex mutex;
    DisplayConfig config;
    // Created once and never destroyed: devices and windows may keep the pointer to the end.
    HeadlessBackend* headless = nullptr;
    Backend* active = nullptr;
    bool noDisplayFromEnvironment = false;
    bool noDisplayReported = false;
};

// "head<i>-<frame>.png": the names captures are written under.
bool IsCaptureName(const std::string& name) {
    size_t i = 4;
    auto digits = [&] {
        const size_t start = i;
        while (i < name.size() && std::isdigit(static_cast<unsigned char>(name[i]))) ++i;
        return i > start;
    };
    if (name.rfind("head", 0) != 0 || !digits() || i >= name.size() || name[i++] != '-' ||
        !digits())
        return false;
    return name.compare(i, std::string::npos, ".png") == 0;
}

// Frames of an earlier run are left where they are (they may be wanted); that they are
// there is said once, as this run's frames replace only those of the same names.
void PrepareCaptureDirectory(const std::string& directory) {
    std::error_code ec;
    std::filesystem::create_directories(directory, ec);
    if (ec || !std::filesystem::is_directory(directory)) {
        std::fprintf(stderr, "winsim: WINSIM_CAPTURE=%s: cannot create the directory: %s\n",
                     settings::EchoedValue(directory).c_str(),
                     ec ? ec.message().c_str() : "not a directory");
        std::exit(2);
    }
    size_t earlier = 0;
    for (const auto& entry : std::filesystem::directory_iterator(directory, ec))
        earlier += IsCaptureName(entry.path().filename().string()) ? 1 : 0;
    if (earlier > 0) {
        std::fprintf(stderr,
                     "winsim: WINSIM_CAPTURE=%s already holds frames of an earlier run (%zu "
                     "named head*-*.png); they are kept, and this run's frames replace those "
                     "of the same names\n",
                     settings::EchoedValue(directory).c_str(), earlier);
    }
}

DisplayMachine& Machine() {
    static DisplayMachine* machine = [] {
        auto* m = new DisplayMachine;
        m->config = settings::Current().display;
        if (!m->config.captureDirectory.empty())
            PrepareCaptureDirectory(m->config.captureDirectory);
        std::vector<Monitor> monitors = m->config.kind == DisplayConfig::Kind::Headless
                                            ? m->config.monitors
                                            : DefaultMonitors();
        m->headless = new HeadlessBackend(monitors, m->config.captureDirectory, m->config.vsync);
        switch (m->config.kind) {
            case DisplayConfig::Kind::Headless:
                m->active = m->headless;
                break;
            case DisplayConfig::Kind::Desktop:
                gReportPresentCounts = m->config.reportPresentCounts;
                m->active = CreateDesktopBackend(m->config.vsync);
                m->noDisplayReported = !m->active;  // said already
                break;
            case DisplayConfig::Kind::None:
                m->noDisplayFromEnvironment = true;
                break;
        }
        return m;
    }();
    return *machine;
}

// The monitors a fresh simulated machine has: those the settings name, else the default.
std::vector<Monitor> FreshMonitors(const DisplayMachine& m) {
    return m.config.kind == DisplayConfig::Kind::Headless ? m.config.monitors : DefaultMonitors();
}

void ResetDisplay() {
    DisplayMachine& m = Machine();
    std::lock_guard lock(m.mutex);
    m.headless->Reset(FreshMonitors(m));
    m.active = m.headless;
    m.noDisplayFromEnvironment = false;
}

[[maybe_unused]] const bool kResetRegistered = [] {
    hooks::RegisterReset(ResetDisplay);
    return true;
}();

}  // namespace

bool CaptureFailed() {
    return Machine().headless->CaptureFailed();
}

bool PresentationPaced() {
    return Machine().config.vsync;
}

Backend* ActiveBackend() {
    DisplayMachine& m = Machine();
    std::lock_guard lock(m.mutex);
    if (!m.active && m.noDisplayFromEnvironment && !m.noDisplayReported) {
        std::fprintf(stderr,
                     "winsim: no display: DISPLAY is not set and WINSIM_DISPLAY does not name one "
                     "(for example WINSIM_DISPLAY=headless:1024x768)\n");
        m.noDisplayReported = true;
    }
    return m.active;
}

void ReplaceHeadlessMonitors(std::vector<Monitor> monitors) {
    DisplayMachine& m = Machine();
    ArrangeSideBySide(monitors);
    std::lock_guard lock(m.mutex);
    m.headless->Reset(monitors);
    m.active = monitors.empty() ? nullptr : m.headless;
    m.noDisplayFromEnvironment = false;
}

Image HeadlessPresentedImage(int head) {
    return Machine().headless->PresentedImage(head);
}

int PresentCount(int head) {
    DisplayMachine& m = Machine();
    Backend* shown = nullptr;
    {
        std::lock_guard lock(m.mutex);
        // Without a display, the headless monitors tell theirs (none since the last reset).
        shown = m.active ? m.active : m.headless;
    }
    return shown->PresentCount(head);
}

}  // namespace display
