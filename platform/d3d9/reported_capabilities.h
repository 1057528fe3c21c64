// The shader versions the adapters report: those the settings give (WINSIM_CAPS), until the
// simulated machine is given others.
#pragma once

#include <d3d9.h>

#include <cstdint>

namespace d3d9 {

struct Capabilities {
    uint32_t vertexShaderVersion = D3DVS_VERSION(2, 0);
    uint32_t pixelShaderVersion = D3DPS_VERSION(2, 0);
};

Capabilities ReportedCapabilities();
void SetReportedCapabilities(const Capabilities& caps);

}  // namespace d3d9
