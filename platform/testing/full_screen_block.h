// Full-screen presentation parameters for tests, benchmarks and fuzz targets that make a
// device of their own, without the saver's code.
#pragma once

#include <d3d9.h>
#include <windows.h>

namespace d3d9::test {

// Full-screen parameters as a screen saver asks for them (one discarded back buffer, a 16-bit
// depth buffer, 60 Hz), presented without waiting for the retrace.
inline D3DPRESENT_PARAMETERS FullScreenBlock(HWND window, UINT width = 640, UINT height = 480) {
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = D3DFMT_D16;
    p.FullScreen_RefreshRateInHz = 60;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return p;
}

}  // namespace d3d9::test
