// CreateDevice's arguments, checked as Direct3D 9 checks them, and settled into the device's
// heads and completed presentation parameters.
#pragma once

#include <d3d9.h>

#include <vector>

#include "platform/d3d9/device.h"
#include "platform/display/display_backend.h"

namespace d3d9 {

// D3D_OK and `out` filled, or the error CreateDevice returns. `blocks` holds one parameter
// block, or one per head of the group with D3DCREATE_ADAPTERGROUP_DEVICE.
HRESULT CheckDeviceRequest(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                           DWORD behaviorFlags, const D3DPRESENT_PARAMETERS* blocks,
                           const std::vector<display::Monitor>& monitors, DeviceRequest& out);

}  // namespace d3d9
