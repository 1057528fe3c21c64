/*
 * Fills in the Direct3D 9 settings for an exclusive full-screen swap chain with one back buffer
 * and a 16-bit depth buffer.
 */
#include "render/present_parameters.h"

D3DPRESENT_PARAMETERS FullScreenParameters(HWND window, UINT width, UINT height, D3DFORMAT format) {
    D3DPRESENT_PARAMETERS parameters;
    // Fields not assigned below, such as Flags and MultiSampleQuality, must be zero and not stack
    // leftovers.
    ZeroMemory(&parameters, sizeof(parameters));
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = format;
    parameters.BackBufferCount = 1;
    parameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    parameters.Windowed = FALSE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D16;
    parameters.FullScreen_RefreshRateInHz = kRefreshRateHz;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    return parameters;
}
