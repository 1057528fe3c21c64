// Every setting the stand-in reads from its environment, read in one place, once, into one
// value that the rest of the program is handed (see the README for each variable):
//
//   the display     WINSIM_DISPLAY, DISPLAY, WINSIM_CAPTURE, WINSIM_VSYNC, WINSIM_PRESENT_COUNTS
//   the machine     WINSIM_FAIL, WINSIM_CAPS
//   the GPU         WINSIM_THREADS, WINSIM_GPU, WINSIM_GPU_REPORT
//   the process     WINSIM_QUIT_AFTER, WINSIM_DRIVE_C, XDG_STATE_HOME, HOME, XDG_RUNTIME_DIR,
//                   XSCREENSAVER_WINDOW
//
// A malformed value is refused: one line "winsim: VARIABLE=value: why" on standard error and
// exit status 2, before the program starts, whatever it then does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/software/tuning.h"
#include "platform/settings/display_settings.h"

namespace settings {

inline constexpr int kMaxDeviceThreads = gpu::software::kMaxThreads;

enum class GpuChoice { Auto, Software, OpenGl };

// The shader versions the adapter reports, as the caps carry them.
inline constexpr uint32_t kVertexShader20 = 0xFFFE0200u;
inline constexpr uint32_t kPixelShader20 = 0xFFFF0200u;

struct Settings {
    display::DisplayConfig display;
    std::string desktopName;  // DISPLAY as given, for messages about it

    // The calls that fail from the start (WINSIM_FAIL=Name[,Name...]).
    std::vector<std::string> failing;
    // WINSIM_CAPS=vs=M.N,ps=M.N lowers the versions the adapter reports.
    uint32_t vertexShaderVersion = kVertexShader20;
    uint32_t pixelShaderVersion = kPixelShader20;

    // WINSIM_THREADS=N: the threads a new device draws with; 0 leaves it to the device.
    int deviceThreads = 0;
    // WINSIM_GPU=auto|software|opengl: the GPU a new device draws with.
    GpuChoice gpu = GpuChoice::Auto;
    // WINSIM_GPU_REPORT=1: each new device says on standard error which GPU it draws with.
    bool gpuReport = false;

    // WINSIM_QUIT_AFTER=N: Escape is pressed after N frames on the first monitor; 0 never.
    int quitAfterFrames = 0;
    // Where drive C: and the run directory go; each unset when the variable is.
    std::optional<std::string> driveC, stateHome, home, runtimeDir;
    // The window xscreensaver hands its hacks (XSCREENSAVER_WINDOW), unchecked here: the
    // command line decides whether it is used.
    std::optional<std::string> xscreensaverWindow;
};

// An environment given as data: the value of a variable, or nothing when it is unset.
using Environment = std::function<std::optional<std::string>(std::string_view variable)>;
Environment ProcessEnvironment();

// A malformed setting: the variable, its value as given, and why it is refused.
struct Refusal {
    std::string variable, value, why;
};

// The settings `environment` gives; the first malformed value, in the order above, as
// `refusal`. Everything that is well formed is read whatever else is refused.
struct Reading {
    Settings settings;
    std::optional<Refusal> refusal;
};
Reading Read(const Environment& environment);

// The settings a reading gives, or the refusal said and the process ended (status 2).
Settings Checked(const Reading& reading);

// The process's settings: read from its environment on first use (the process entry installs
// them at start instead), refused as above when malformed.
const Settings& Current();
// Replaces the process's settings. Only while no device or window uses them.
void Install(const Settings& settings);

}  // namespace settings
