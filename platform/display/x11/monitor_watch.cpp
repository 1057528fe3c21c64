// The monitors' outputs through Xlib's RandR, on a connection of its own.
#include "platform/display/x11/monitor_watch.h"

// clang-format off
// Ours before Xlib's, whose macros (None) would spoil its names.
#include "platform/display/x11/xlib_calls.h"
#include "platform/display/x11/own_connection.h"
// clang-format on

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>

namespace display {
namespace {

struct OutputArea {
    int x = 0, y = 0, width = 0, height = 0, refreshHz = 0;
};

// The refresh rate of a mode, from its pixel clock and its totals; 0 when it cannot be told.
int ModeRefreshHz(const XRRScreenResources& resources, RRMode id) {
    for (int i = 0; i < resources.nmode; ++i) {
        const XRRModeInfo& mode = resources.modes[i];
        // A mode with a zero total is passed over, which keeps the division below from dividing by
        // zero; the search then ends in 0.
        if (mode.id != id || mode.hTotal == 0 || mode.vTotal == 0) continue;
        // A double, so that an interlaced mode's half line is kept: 1125 lines become 562.5, and a
        // 74.25 MHz clock with 2200 dots a line gives 74250000 / (2200 * 562.5) = 60 Hz.
        double lines = mode.vTotal;
        if (mode.modeFlags & RR_DoubleScan) lines *= 2;
        if (mode.modeFlags & RR_Interlace) lines /= 2;
        return static_cast<int>(std::lround(mode.dotClock / (mode.hTotal * lines)));
    }
    return 0;
}

// The area an output shows now; false when it shows none (switched off, disconnected, gone).
bool AreaOf(Display* display, XRRScreenResources& resources, RROutput output, OutputArea& area) {
    XRROutputInfo* info = XRRGetOutputInfo(display, &resources, output);
    if (!info) return false;
    // Taken out before the info is freed, since the next request needs it.
    const RRCrtc crtc = info->crtc;
    XRRFreeOutputInfo(info);
    if (crtc == 0) return false;
    XRRCrtcInfo* crtcInfo = XRRGetCrtcInfo(display, &resources, crtc);
    if (!crtcInfo) return false;
    area = {crtcInfo->x, crtcInfo->y, static_cast<int>(crtcInfo->width),
            static_cast<int>(crtcInfo->height), ModeRefreshHz(resources, crtcInfo->mode)};
    XRRFreeCrtcInfo(crtcInfo);
    // An empty area counts as showing nothing, so callers never see a width or height of zero or
    // less.
    return area.width > 0 && area.height > 0;
}

}  // namespace

struct MonitorWatch::Connection : x11::OwnConnection {};

std::unique_ptr<MonitorWatch> MonitorWatch::Open(const std::vector<Monitor>& monitors,
                                                 std::string& error) {
    std::unique_ptr<MonitorWatch> watch(new MonitorWatch);
    watch->x_ = std::make_unique<Connection>();
    Connection& x = *watch->x_;
    if (!x.Open(" to follow the monitors", error)) return nullptr;
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(x.display, &eventBase, &errorBase)) {
        error = "the X server has no RandR";
        return nullptr;
    }
    const Window root = DefaultRootWindow(x.display);
    // Asked for before the outputs are read, so that no change between the two goes unseen.
    XRRSelectInput(x.display, root,
                   RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x.display, root);
    if (!resources) {
        error = "the X server lists no outputs";
        return nullptr;
    }
    // One entry per monitor, in the caller's order; 0 stays where no output matches, and Update
    // passes over that monitor.
    watch->outputs_.assign(monitors.size(), 0);
    for (size_t m = 0; m < monitors.size(); ++m)
        for (int i = 0; i < resources->noutput; ++i) {
            OutputArea area;
            if (!AreaOf(x.display, *resources, resources->outputs[i], area)) continue;
            // Position and size must both match exactly. Where two outputs mirror each other, the
            // first in the server's list is taken, and only that one is followed afterwards.
            if (area.x == monitors[m].x && area.y == monitors[m].y &&
                area.width == monitors[m].width && area.height == monitors[m].height) {
                watch->outputs_[m] = resources->outputs[i];
                break;
            }
        }
    XRRFreeScreenResources(resources);
    return watch;
}

MonitorWatch::~MonitorWatch() = default;

// Updates the list in place and returns true only if a monitor's area or rate differs from before.
// The list must keep the order it had in Open, because entries are paired with the outputs by
// index.
bool MonitorWatch::Update(std::vector<Monitor>& monitors) {
    Connection& x = *x_;
    if (!x.usable()) return false;
    bool announced = false;
    // The whole queue is emptied first, so a burst of events for one change costs a single reading
    // of the outputs below.
    while (x.usable() && XPending(x.display) > 0) {
        XEvent event;
        XNextEvent(x.display, &event);
        // Brings Xlib's own record of the screen's size up to date, which it does not do by itself
        // for RandR events.
        XRRUpdateConfiguration(&event);
        announced = true;
    }
    // Without an event the outputs are not asked about, so a call in quiet times needs no answer
    // from the server.
    if (!announced || !x.usable()) return false;
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(x.display, DefaultRootWindow(x.display));
    if (!resources) return false;
    bool changed = false;
    for (size_t m = 0; m < monitors.size() && m < outputs_.size(); ++m) {
        OutputArea area;
        // A monitor whose output is switched off or gone keeps its last known area, and is
        // compared again once the output shows something.
        if (outputs_[m] == 0 || !AreaOf(x.display, *resources, outputs_[m], area)) continue;
        Monitor& monitor = monitors[m];
        // A rate that cannot be told keeps the old one: with 60 on record and 0 read, 60 stays and
        // does not count as a change.
        const int refreshHz = area.refreshHz > 0 ? area.refreshHz : monitor.refreshHz;
        if (area.x == monitor.x && area.y == monitor.y && area.width == monitor.width &&
            area.height == monitor.height && refreshHz == monitor.refreshHz)
            continue;
        monitor.x = area.x;
        monitor.y = area.y;
        monitor.width = area.width;
        monitor.height = area.height;
        monitor.refreshHz = refreshHz;
        changed = true;
    }
    XRRFreeScreenResources(resources);
    return changed;
}

}  // namespace display
