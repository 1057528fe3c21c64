// The presentation parameters of one full-screen head, as the device is created with them.
#pragma once

#include <d3d9.h>

const UINT kRefreshRateHz = 60;

// A width x height back buffer of the given format on `window`'s head, refreshed at
// kRefreshRateHz, discarded on presentation, with a 16-bit depth buffer, presented at the
// default interval (once per retrace).
D3DPRESENT_PARAMETERS FullScreenParameters(HWND window, UINT width, UINT height, D3DFORMAT format);
