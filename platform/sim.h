// Controls of the simulated machine behind the stand-in platform, for tests: which monitors
// and adapter capabilities it has, which named platform calls fail, how often calls were
// made, what each head last showed, and input to inject. Whole-process runs reach the same
// controls through WINSIM_* environment variables (see the README).
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display/display_backend.h"
#include "platform/gpu/software/tuning.h"

namespace sim {

// ---- fault injection and call counts ---------------------------------------------------------
// A call is named as the saver calls it ("RegisterClassExA", "CreateDevice",
// "D3DXCompileShader", ...). WINSIM_FAIL=Name[,Name...] seeds the failing set at start.

void SetFailing(std::string_view callName, bool failing = true);
bool ShouldFail(std::string_view callName);  // also counts the call
int CallCount(std::string_view callName);
// Counts a call that cannot be made to fail.
void NoteCall(std::string_view callName);
void ResetFaultsAndCounts();

// ---- environment
// ------------------------------------------------------------------------------------ Reads every
// WINSIM_ control the simulated machine takes (WINSIM_FAIL, WINSIM_CAPS, WINSIM_THREADS,
// WINSIM_GPU) at once, so a malformed value ends the process (status 2, a one-line message on
// standard error) before the program starts, whatever it then does.
void CheckEnvironment();

// WINSIM_THREADS=N: the thread count a new device draws with (1 to kMaxDeviceThreads), 0 when
// unset. Read anew each time; a malformed value ends the process as above.
inline constexpr int kMaxDeviceThreads = gpu::software::kMaxThreads;
int EnvironmentThreadCount();

// WINSIM_GPU=auto|software|opengl: the GPU a new device draws with (unset: auto). Read anew
// each time; any other value ends the process as above. WINSIM_GPU_REPORT=1: each new device
// says on standard error which GPU it draws with and why.
enum class GpuChoice { Auto, Software, OpenGl };
GpuChoice EnvironmentGpuChoice();
bool EnvironmentGpuReport();

// ---- adapter capabilities
// ------------------------------------------------------------------------
// WINSIM_CAPS=vs=1.1,ps=2.0 lowers the reported versions at start.

struct Capabilities {
    uint32_t vertexShaderVersion = D3DVS_VERSION(2, 0);
    uint32_t pixelShaderVersion = D3DPS_VERSION(2, 0);
};
Capabilities GetCapabilities();
void SetCapabilities(const Capabilities& caps);

// ---- monitors and presented frames (headless display)
// ---------------------------------------------

// Replaces the simulated monitors (headless display), placed side by side from left to right
// whatever their given positions; no monitor at all means no display. Only before windows or
// devices exist. ResetMachine restores the monitors WINSIM_DISPLAY names, else one 1024x768.
void SetMonitors(const std::vector<display::Monitor>& monitors);
// The last picture presented on a head (empty image when none), at the size it was presented,
// not scaled to the monitor; and how many were presented.
display::Image PresentedImage(int head);
int PresentCount(int head);

// ---- input
// ------------------------------------------------------------------------------------------

void InjectKeyDown(uint32_t virtualKey);
void InjectKeyUp(uint32_t virtualKey);
void InjectMouseMove(int desktopX, int desktopY);  // desktop coordinates
// A button pressed or released, or the wheel turned (clicks away from the user), wherever the
// cursor is when the input is read: no movement.
void InjectMouseButtonDown(display::MouseButton button);
void InjectMouseButtonUp(display::MouseButton button);
void InjectMouseWheel(int clicks);

// Once head 0 has presented this many frames in all (PresentCount), a press of Escape arrives
// as user input (WINSIM_QUIT_AFTER). 0 turns it off.
void SetQuitAfterFrames(int frames);

// ---- read-back (the test-support library, platform/testing) -------------------------------
// The pixels of a colour surface of the stand-in device, top row first, 0xAARRGGBB; empty
// for a null or foreign surface or a depth surface. On Windows a default-pool texture cannot
// be locked: tests that check what reached one read it here instead.
std::vector<uint32_t> SurfacePixels(IDirect3DSurface9* surface);
// The same for one level of a texture.
std::vector<uint32_t> TextureLevelPixels(IDirect3DTexture9* texture, unsigned level);

// ---- accelerator tables ----------------------------------------------------------------------
// The entries of a table LoadAcceleratorsA returned, in the resource script's order; empty for
// a null or foreign handle.
std::vector<ACCEL> AcceleratorEntries(HACCEL table);

// ---- tear-down log
// --------------------------------------------------------------------------------- Platform
// objects note their end here ("release IDirect3DDevice9", "DestroyWindow", "UnregisterClassA",
// ...), so tests can check the order in which things are let go.

void NoteEvent(std::string_view event);
std::vector<std::string> Events();
void ClearEvents();

// ---- live objects
// ---------------------------------------------------------------------------------- Every COM
// object and window the stand-in creates is counted while it lives.

int LiveObjectCount();
void ObjectCreated();
void ObjectDestroyed();

// Returns the process to a fresh simulated machine: no windows or classes (the caller has
// released its objects), default monitors and capabilities, no faults, no queued input.
void ResetMachine();

}  // namespace sim
