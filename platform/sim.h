// The test API: controls of the simulated machine behind the stand-in platform, for tests and
// tools (bench/, fuzz/), never linked into what ships. Which monitors and adapter capabilities
// it has, which named platform calls fail, how often calls were made, what each head last
// showed, the settings it runs with, and input to inject. Whole-process runs reach the same
// controls through WINSIM_* environment variables (see the README). The product reaches this
// machinery only through platform/hooks.h.
#pragma once

#include <d3d9.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d9/reported_capabilities.h"
#include "platform/display/display_backend.h"
#include "platform/hooks.h"
#include "platform/settings/settings.h"

namespace sim {

// ---- fault injection and call counts ---------------------------------------------------------
// A call is named as the saver calls it (ShouldFail, platform/hooks.h). WINSIM_FAIL=Name[,...]
// seeds the failing set at start.

void SetFailing(std::string_view callName, bool failing = true);
int CallCount(std::string_view callName);
void ResetFaultsAndCounts();

// ---- settings --------------------------------------------------------------------------------
// The settings the process runs with are read from its environment once; a test changes them
// here instead (for example the threads or the GPU of the next device), for as long as the
// change lives: then the settings from before it are given back.
class SettingsChange {
  public:
    explicit SettingsChange(const std::function<void(settings::Settings&)>& change);
    ~SettingsChange();
    SettingsChange(const SettingsChange&) = delete;
    SettingsChange& operator=(const SettingsChange&) = delete;

  private:
    settings::Settings previous_;
};

// ---- adapter capabilities --------------------------------------------------------------------
// WINSIM_CAPS=vs=1.1,ps=2.0 lowers the reported versions at start.

using Capabilities = d3d9::Capabilities;
Capabilities GetCapabilities();
void SetCapabilities(const Capabilities& caps);

// ---- monitors and presented frames (headless display) ----------------------------------------

// Replaces the simulated monitors (headless display), placed side by side from left to right
// whatever their given positions; no monitor at all means no display. Only before windows or
// devices exist. ResetMachine restores the monitors WINSIM_DISPLAY names, else one 1024x768.
void SetMonitors(const std::vector<display::Monitor>& monitors);
// The last picture presented on a head (empty image when none), at the size it was presented,
// not scaled to the monitor; and how many were presented.
display::Image PresentedImage(int head);
int PresentCount(int head);

// ---- input -----------------------------------------------------------------------------------

void InjectKeyDown(uint32_t virtualKey);
void InjectKeyUp(uint32_t virtualKey);
void InjectMouseMove(int desktopX, int desktopY);  // desktop coordinates
// A button pressed or released, or the wheel turned (clicks away from the user), wherever the
// cursor is when the input is read: no movement.
void InjectMouseButtonDown(display::MouseButton button);
void InjectMouseButtonUp(display::MouseButton button);
void InjectMouseWheel(int clicks);

// ---- read-back -------------------------------------------------------------------------------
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

// ---- tear-down log and live objects ----------------------------------------------------------
// What NoteEvent noted (platform/hooks.h), in order; and how many objects live now.

std::vector<std::string> Events();
void ClearEvents();
int LiveObjectCount();

// Returns the process to a fresh simulated machine: no windows or classes (the caller has
// released its objects), default monitors and capabilities, no faults, no queued input.
void ResetMachine();

}  // namespace sim
