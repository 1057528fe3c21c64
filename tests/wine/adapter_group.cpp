// The smallest Direct3D 9 program that drives an adapter group: one window per monitor, one
// device for the whole group (D3DCREATE_ADAPTERGROUP_DEVICE, one set of present parameters per
// head, each head with its own device window), each head cleared to a colour of its own and
// presented. It prints what Direct3D 9 answers, for comparing an implementation with the API:
// a group device has one implicit swap chain per head, and every head takes the 640x480 mode.
//
//   wine adapter_group.exe
#include <d3d9.h>
#include <windows.h>

#include <cstdio>
#include <vector>

namespace {

std::vector<RECT> gMonitors;

BOOL CALLBACK AddMonitor(HMONITOR, HDC, LPRECT area, LPARAM) {
    gMonitors.push_back(*area);
    return TRUE;
}

}  // namespace

int main() {
    EnumDisplayMonitors(NULL, NULL, AddMonitor, 0);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "adapter_group";
    RegisterClassA(&windowClass);
    std::vector<HWND> windows;
    for (const RECT& area : gMonitors) {
        std::printf("monitor at %ld,%ld, %ldx%ld\n", area.left, area.top, area.right - area.left,
                    area.bottom - area.top);
        windows.push_back(CreateWindowExA(WS_EX_TOPMOST, "adapter_group", "adapter_group",
                                          WS_POPUP | WS_VISIBLE, area.left, area.top,
                                          area.right - area.left, area.bottom - area.top, NULL,
                                          NULL, windowClass.hInstance, NULL));
    }
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d == NULL || windows.empty()) {
        std::printf("no Direct3D 9 or no monitor\n");
        return 1;
    }
    D3DCAPS9 caps;
    d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    const UINT heads = caps.NumberOfAdaptersInGroup;
    std::printf("adapters %u, in the default adapter's group %u\n", d3d->GetAdapterCount(), heads);
    if (heads == 0 || heads > windows.size()) return 1;

    std::vector<D3DPRESENT_PARAMETERS> parameters(heads);
    for (UINT head = 0; head < heads; ++head) {
        D3DPRESENT_PARAMETERS& p = parameters[head];
        ZeroMemory(&p, sizeof(p));
        p.BackBufferWidth = 640;
        p.BackBufferHeight = 480;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = windows[head];
        p.Windowed = FALSE;
        p.FullScreen_RefreshRateInHz = 60;
        p.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    }
    IDirect3DDevice9* device = NULL;
    const HRESULT created =
        d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, windows[0],
                          D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_ADAPTERGROUP_DEVICE,
                          parameters.data(), &device);
    std::printf("group device: 0x%08lx\n", static_cast<unsigned long>(created));
    if (FAILED(created)) return 1;
    std::printf("swap chains %u (one per head: %u)\n", device->GetNumberOfSwapChains(), heads);

    const D3DCOLOR colors[] = {D3DCOLOR_XRGB(255, 0, 0), D3DCOLOR_XRGB(0, 255, 0),
                               D3DCOLOR_XRGB(0, 0, 255)};
    for (int frame = 0; frame < 300; ++frame) {
        for (UINT chain = 0; chain < device->GetNumberOfSwapChains(); ++chain) {
            IDirect3DSurface9* backBuffer = NULL;
            if (FAILED(device->GetBackBuffer(chain, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)))
                continue;
            device->SetRenderTarget(0, backBuffer);
            device->Clear(0, NULL, D3DCLEAR_TARGET, colors[chain % 3], 1.0f, 0);
            backBuffer->Release();
        }
        device->Present(NULL, NULL, NULL, NULL);
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        Sleep(10);
    }
    for (UINT head = 0; head < heads; ++head) {
        D3DDISPLAYMODE mode;
        d3d->GetAdapterDisplayMode(head, &mode);
        std::printf("head %u: display mode %ux%u\n", head, mode.Width, mode.Height);
    }
    device->Release();
    d3d->Release();
    return 0;
}
