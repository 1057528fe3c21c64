/*
 * Runs the saver's window, device and scene stages against a simulated machine, and takes them
 * down again. Environment and settings are put in place first, then the machine is reset and given
 * its monitor, and only then do the stages run. The saver's state lives in globals, so sessions
 * must follow one another, not overlap.
 */
#include "bench/saver_session.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "app/saver_windows.h"
#include "base/saver_state.h"
#include "platform/d3d9/device.h"
#include "platform/gpu/backend.h"
#include "platform/sim.h"
#include "render/device.h"
#include "render/scene.h"

namespace bench {

namespace {

void DrainMessages() {
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
}

}  // namespace

SaverSession::SaverSession(int deviceThreads, const char* gpu) {
    // No display and no retrace pacing: only the drawing is timed.
    unsetenv("DISPLAY");
    setenv("WINSIM_DISPLAY", "headless", 1);
    setenv("WINSIM_VSYNC", "0", 1);
    const std::string_view gpuName(gpu);
    settings_ = std::make_unique<sim::SettingsChange>([&](settings::Settings& s) {
        s.deviceThreads = deviceThreads;
        // Any name other than "opengl" selects the software GPU.
        s.gpu = gpuName == "opengl" ? settings::GpuChoice::OpenGl : settings::GpuChoice::Software;
    });

    sim::ResetMachine();
    sim::SetMonitors({display::Monitor{0, 0, kFrameWidth, kFrameHeight, 60}});
    // Cleared by hand so the enumeration below starts from nothing.
    gMonitorCount = 0;
    gWindows.clear();
    gRunning = true;
    EnumDisplayMonitors(NULL, NULL, MonitorEnumProc, 0);

    // Stops at the first stage that does not return 1.
    ok_ = InitWindows(GetModuleHandleA(NULL), kFrameWidth, kFrameHeight, SW_SHOWDEFAULT) == 1 &&
          InitD3D() == 1 && InitScene() == 1;
    DrainMessages();
}

SaverSession::~SaverSession() {
    // ReleaseD3D runs only when ReleaseDevice reports success.
    if (ReleaseDevice()) ReleaseD3D();
    gWindows.clear();
    DrainMessages();
    sim::ResetMachine();
}

const char* SaverSession::gpuName() const {
    d3d9::Device* device = gDevice ? d3d9::AsDevice(gDevice) : nullptr;
    return device ? d3d9::DeviceGpu(device).Name() : "";
}

}  // namespace bench
