// The adapters of the simulated machine: one per monitor of the display backend, all heads of
// one adapter group whose master is adapter 0. Display modes, capabilities, and which
// adapters a full-screen device holds (and the mode it set on them).
#pragma once

#include <d3d9.h>

#include <string>
#include <vector>

#include "platform/display/display_backend.h"

namespace d3d9 {

// The monitors of the active display backend; empty when there is no display.
std::vector<display::Monitor> CurrentMonitors();

// The refresh rate every adapter offers its modes at, whatever its monitor's own.
inline constexpr UINT kCommonRefreshHz = 60;

// The modes an adapter offers: common sizes up to the monitor's own, and the monitor's own,
// each at 60 Hz and at the monitor's own rate, in D3DFMT_X8R8G8B8; ordered by width, then
// height, then rate. None where the desktop's colour is shallower than 32 bits.
std::vector<D3DDISPLAYMODE> AdapterModes(const display::Monitor& monitor);

// Why the adapter offers no full-screen mode of that size and rate, for the user: a
// shallower desktop, a smaller monitor, or the rates it offers that size at.
std::string MissingModeReason(const display::Monitor& monitor, UINT width, UINT height,
                              UINT refreshHz);

// The mode the adapter shows now: the one a full-screen device set, else the monitor's own.
D3DDISPLAYMODE CurrentDisplayMode(UINT adapter, const display::Monitor& monitor);

// The capabilities of `adapter` of `adapterCount` (shader versions from the simulated machine).
D3DCAPS9 AdapterCaps(UINT adapter, UINT adapterCount);

// A full-screen device takes its adapters for its lifetime and sets their modes.
// False when one of them is already taken.
bool ClaimAdapters(const std::vector<UINT>& adapters, const std::vector<D3DDISPLAYMODE>& modes);
void ReleaseAdapters(const std::vector<UINT>& adapters);

// The handle GetAdapterMonitor gives for adapter i: the Win32 layer's handle of monitor i.
HMONITOR MonitorHandle(UINT adapter);

}  // namespace d3d9
