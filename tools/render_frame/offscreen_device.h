// render_frame's own device: windowed, on a hidden window of its own, drawing into a 32-bit
// render target of the frame's size. So it draws any size on any screen, whatever the
// screen's own size and format, and shows nothing. The saver's code draws on it through gD3D
// and gDevice; a failure here is the tool's own one line, never the saver's fatal report.
#pragma once

#include <d3d9.h>

#include <string>

struct OffscreenDevice {
    int width = 0;
    int height = 0;
    HWND window = NULL;
    IDirect3DSurface9* target = NULL;    // width x height, 32-bit RGB
    IDirect3DSurface9* depth = NULL;     // the same size, 16-bit depth, as the saver's device has
    IDirect3DSurface9* readback = NULL;  // system memory: where the target's pixels come back
};

// Creates gD3D, gDevice and the device's three surfaces. A size beyond what the device can
// draw is refused here, before any drawing. On failure returns false with a one-line reason
// in `error`, in words.
bool CreateOffscreenDevice(int width, int height, OffscreenDevice& device, std::string& error);

// Releases the surfaces, the saver's device objects, the device, the Direct3D object and the
// window, whatever of them exists.
void ReleaseOffscreenDevice(OffscreenDevice& device);

// "<what> failed: <the result in words>".
std::string Failed(const char* what, HRESULT result);
