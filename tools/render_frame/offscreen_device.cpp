/*
 * Sets up Direct3D 9 for drawing frames that are never shown, and takes it down again.
 * CreateOffscreenDevice works in a fixed order: the Direct3D object, the capability checks, the
 * hidden window, the device, then the three surfaces of the frame's size. The first step that
 * fails puts its reason in `error` and returns at once. What the earlier steps made stays in gD3D,
 * gDevice and the OffscreenDevice, where ReleaseOffscreenDevice finds it.
 */
#include "tools/render_frame/offscreen_device.h"

#include <cstdint>
#include <cstdio>

#include "base/release.h"
#include "base/saver_state.h"
#include "render/device.h"

namespace {

// Registering, creating and unregistering must all use this same name, with the same module
// handle.
const char kWindowClass[] = "render_frame";

std::string Size(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Codes without words of their own come out as hexadecimal: E_FAIL gives "error 0x80004005".
std::string ResultInWords(HRESULT result) {
    switch (result) {
        case D3DERR_INVALIDCALL:
            return "the device refused the request (D3DERR_INVALIDCALL)";
        case D3DERR_NOTAVAILABLE:
            return "the device does not offer it (D3DERR_NOTAVAILABLE)";
        case D3DERR_OUTOFVIDEOMEMORY:
            return "out of video memory (D3DERR_OUTOFVIDEOMEMORY)";
        case E_OUTOFMEMORY:
            return "out of memory (E_OUTOFMEMORY)";
        case D3DERR_DEVICELOST:
            return "the device was lost (D3DERR_DEVICELOST)";
        case D3DERR_DRIVERINTERNALERROR:
            return "the driver failed (D3DERR_DRIVERINTERNALERROR)";
        default: {
            char code[32];
            std::snprintf(code, sizeof code, "error 0x%08x",
                          static_cast<unsigned>(static_cast<uint32_t>(result)));
            return code;
        }
    }
}

// A window that is never shown: the device's focus and device window, nothing more.
bool CreateHiddenWindow(HWND& window, std::string& error) {
    WNDCLASSEXA windowClass;
    // The fields not set below, such as the icon, cursor and background, must be null rather than
    // stray stack contents.
    ZeroMemory(&windowClass, sizeof(windowClass));
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = kWindowClass;
    // Windows refuses a class name that is still registered, so a second device needs
    // ReleaseOffscreenDevice to have run first.
    if (!RegisterClassExA(&windowClass)) {
        error = "cannot register a window class for the device";
        return false;
    }
    // Without WS_VISIBLE, and with no ShowWindow call, the window stays off the screen.
    window = CreateWindowExA(0, kWindowClass, kWindowClass, WS_POPUP, 0, 0, 1, 1, NULL, NULL,
                             GetModuleHandleA(NULL), NULL);
    if (window == NULL) {
        error = "cannot create a window for the device";
        return false;
    }
    return true;
}

// Windowed, with the screen's own format for its one-pixel back buffer, which is never
// drawn into or presented: the frame has a target of its own.
D3DPRESENT_PARAMETERS WindowedParameters(HWND window) {
    D3DPRESENT_PARAMETERS parameters;
    // Zeroing also leaves EnableAutoDepthStencil off: the device makes no depth buffer of its own,
    // and CreateSurfaces makes one of the frame's size instead.
    ZeroMemory(&parameters, sizeof(parameters));
    parameters.BackBufferWidth = 1;
    parameters.BackBufferHeight = 1;
    parameters.BackBufferFormat = D3DFMT_UNKNOWN;
    parameters.BackBufferCount = 1;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.hDeviceWindow = window;
    parameters.Windowed = TRUE;
    parameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    return parameters;
}

// Makes the surfaces but binds none of them to the device. It needs gDevice and the size already
// stored in `device`.
bool CreateSurfaces(OffscreenDevice& device, std::string& error) {
    const UINT width = static_cast<UINT>(device.width), height = static_cast<UINT>(device.height);
    const std::string size = Size(device.width, device.height);
    HRESULT result = gDevice->CreateRenderTarget(
        width, height, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &device.target, NULL);
    if (FAILED(result)) {
        error =
            Failed(("making a " + size + " 32-bit RGB (X8R8G8B8) render target").c_str(), result);
        return false;
    }
    result = gDevice->CreateDepthStencilSurface(width, height, D3DFMT_D16, D3DMULTISAMPLE_NONE, 0,
                                                TRUE, &device.depth, NULL);
    if (FAILED(result)) {
        error = Failed(("making a " + size + " 16-bit depth (D16) buffer").c_str(), result);
        return false;
    }
    // The target is created as not lockable, so its pixels must be copied out to be read.
    // GetRenderTargetData demands a system memory surface of the same size and format, hence the
    // same values as for the target.
    result = gDevice->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                  &device.readback, NULL);
    if (FAILED(result)) {
        error =
            Failed(("making a " + size + " 32-bit RGB (X8R8G8B8) surface in system memory").c_str(),
                   result);
        return false;
    }
    // As on the saver's device, whose automatic depth buffer turns the depth test on.
    gDevice->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    return true;
}

}  // namespace

std::string Failed(const char* what, HRESULT result) {
    return std::string(what) + " failed: " + ResultInWords(result);
}

bool CreateOffscreenDevice(int width, int height, OffscreenDevice& device, std::string& error) {
    device.width = width;
    device.height = height;
    gD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (gD3D == NULL) {
        error = "Direct3D 9 is not available";
        return false;
    }
    D3DCAPS9 caps;
    ZeroMemory(&caps, sizeof(caps));
    HRESULT result = gD3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    if (FAILED(result)) {
        error = Failed("reading the device's capabilities", result);
        return false;
    }
    // The version words hold the major number above the minor one, so a plain comparison orders
    // them: 3.0 passes, 1.4 does not.
    if (caps.VertexShaderVersion < D3DVS_VERSION(2, 0) ||
        caps.PixelShaderVersion < D3DPS_VERSION(2, 0)) {
        error = "the device does not run vertex and pixel shader model 2.0";
        return false;
    }
    // Render targets are as large as the device's textures may be: a larger frame is refused
    // now, not after seconds of drawing.
    if (static_cast<DWORD>(width) > caps.MaxTextureWidth ||
        static_cast<DWORD>(height) > caps.MaxTextureHeight) {
        // A negative side also ends here: -1 as a DWORD is 4294967295, above what a texture can
        // be.
        error =
            "this device draws frames of at most " +
            Size(static_cast<int>(caps.MaxTextureWidth), static_cast<int>(caps.MaxTextureHeight)) +
            ", not " + Size(width, height);
        return false;
    }
    // The window goes straight into device.window, so it can be released even if a later step
    // fails.
    if (!CreateHiddenWindow(device.window, error)) return false;
    D3DPRESENT_PARAMETERS parameters = WindowedParameters(device.window);
    result = gD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, device.window,
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &parameters, &gDevice);
    if (FAILED(result)) {
        error = Failed("creating the Direct3D 9 device", result);
        return false;
    }
    return CreateSurfaces(device, error);
}

// The order is the reverse of creation: surfaces before their device, the device before the
// Direct3D object, and the window only once the device that uses it has been let go.
void ReleaseOffscreenDevice(OffscreenDevice& device) {
    ReleaseReference(device.readback);
    ReleaseReference(device.depth);
    ReleaseReference(device.target);
    ReleaseDevice();
    ReleaseReference(gD3D);
    if (device.window != NULL) DestroyWindow(device.window);
    // Cleared so that a second call does not destroy the window again.
    device.window = NULL;
    // Last, because a class cannot be unregistered while a window of it exists.
    UnregisterClassA(kWindowClass, GetModuleHandleA(NULL));
}
