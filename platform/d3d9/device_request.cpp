// The checks of IDirect3D9::CreateDevice.
#include "platform/d3d9/device_request.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "platform/d3d9/adapters.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9/window_link.h"

namespace d3d9 {

namespace {

// CheckDeviceRequest refuses any creation flag outside this set, so a newly supported flag must be
// added here first.
constexpr DWORD kKnownBehaviorFlags =
    D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED | D3DCREATE_PUREDEVICE |
    D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
    D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_DISABLE_DRIVER_MANAGEMENT |
    D3DCREATE_ADAPTERGROUP_DEVICE | D3DCREATE_DISABLE_DRIVER_MANAGEMENT_EX |
    D3DCREATE_NOWINDOWCHANGES;
// The three ways of processing vertices, of which a request must name exactly one.
constexpr DWORD kVertexProcessingFlags = D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                         D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                         D3DCREATE_MIXED_VERTEXPROCESSING;
constexpr DWORD kKnownPresentFlags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER |
                                     D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL |
                                     D3DPRESENTFLAG_DEVICECLIP | D3DPRESENTFLAG_VIDEO;

// Only these three intervals are accepted; waiting two or more refreshes per present is refused.
bool SupportedInterval(UINT interval) {
    return interval == D3DPRESENT_INTERVAL_DEFAULT || interval == D3DPRESENT_INTERVAL_ONE ||
           interval == D3DPRESENT_INTERVAL_IMMEDIATE;
}

// Checks one block and completes it; `head` is the monitor's index.
HRESULT CheckBlock(D3DPRESENT_PARAMETERS& p, UINT head, bool firstHead, HWND focusWindow,
                   const display::Monitor& monitor) {
    // The accepted range is DISCARD, FLIP and COPY; an unset swap effect of 0 fails too.
    if (p.SwapEffect < D3DSWAPEFFECT_DISCARD || p.SwapEffect > D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    if (p.BackBufferCount > D3DPRESENT_BACK_BUFFERS_MAX) return D3DERR_INVALIDCALL;
    // Zero asks for the default of one back buffer. It is settled before the COPY check, so COPY
    // with 0 passes and COPY with 2 fails.
    if (p.BackBufferCount == 0) p.BackBufferCount = 1;
    if (p.SwapEffect == D3DSWAPEFFECT_COPY && p.BackBufferCount > 1) return D3DERR_INVALIDCALL;
    if (p.MultiSampleType > D3DMULTISAMPLE_16_SAMPLES) return D3DERR_INVALIDCALL;
    // The two errors differ on purpose: a combination that is never legal is an invalid call,
    // while a legal one this device lacks is not available.
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE) {
        // Multisampling needs the discard swap effect, and this device offers none anyway.
        if (p.SwapEffect != D3DSWAPEFFECT_DISCARD) return D3DERR_INVALIDCALL;
        return D3DERR_NOTAVAILABLE;
    }
    if (p.MultiSampleQuality != 0) return D3DERR_INVALIDCALL;
    if (p.Flags & ~kKnownPresentFlags) return D3DERR_INVALIDCALL;
    if (p.EnableAutoDepthStencil && !IsDepthFormat(p.AutoDepthStencilFormat))
        return D3DERR_INVALIDCALL;
    if (!SupportedInterval(p.PresentationInterval)) return D3DERR_INVALIDCALL;

    // The device window: the focus window stands in for head 0's.
    if (!p.hDeviceWindow && firstHead) p.hDeviceWindow = focusWindow;
    if (!p.hDeviceWindow || !IsDeviceWindow(p.hDeviceWindow)) return D3DERR_INVALIDCALL;

    if (p.Windowed) {
        if (p.FullScreen_RefreshRateInHz != 0) return D3DERR_INVALIDCALL;
        if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = D3DFMT_X8R8G8B8;
        if (!IsColorFormat(p.BackBufferFormat)) return D3DERR_NOTAVAILABLE;
        // Each zero dimension is filled in separately: with a client area of 800x500, a request of
        // 0x600 becomes 800x600.
        if (p.BackBufferWidth == 0 || p.BackBufferHeight == 0) {
            UINT width = 0, height = 0;
            // If the client size cannot be read, the monitor's size is used instead.
            if (!WindowClientSize(p.hDeviceWindow, width, height)) {
                width = static_cast<UINT>(monitor.width);
                height = static_cast<UINT>(monitor.height);
            }
            // A window with an empty client area still gets a back buffer of at least one pixel.
            if (p.BackBufferWidth == 0) p.BackBufferWidth = std::max(1u, width);
            if (p.BackBufferHeight == 0) p.BackBufferHeight = std::max(1u, height);
        }
        // Checked after the defaults are filled in, so a size taken from the window is limited as
        // well.
        if (p.BackBufferWidth > 4096 || p.BackBufferHeight > 4096) return D3DERR_INVALIDCALL;
        return D3D_OK;
    }

    // Full screen: an X8R8G8B8 display mode the head offers, with an alpha channel allowed in
    // the back buffer; refresh rate 0 takes the mode's.
    if (!focusWindow) return D3DERR_INVALIDCALL;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN) return D3DERR_INVALIDCALL;
    if (!IsBackBufferFormatForX8R8G8B8Display(p.BackBufferFormat)) return D3DERR_NOTAVAILABLE;
    const std::vector<D3DDISPLAYMODE> modes = AdapterModes(monitor);
    // Width and height must match exactly. With refresh rate 0 any mode of that size will do;
    // otherwise the rate must match too.
    const auto mode = std::find_if(modes.begin(), modes.end(), [&](const D3DDISPLAYMODE& m) {
        return m.Width == p.BackBufferWidth && m.Height == p.BackBufferHeight &&
               (p.FullScreen_RefreshRateInHz == D3DPRESENT_RATE_DEFAULT ||
                m.RefreshRate == p.FullScreen_RefreshRateInHz);
    });
    if (mode == modes.end()) {
        // A program only sees the failure; the user is told why.
        std::fprintf(stderr,
                     "winsim: no %ux%u display mode on monitor %u of size %dx%d (%s): the "
                     "full-screen device cannot be made\n",
                     p.BackBufferWidth, p.BackBufferHeight, head + 1, monitor.width, monitor.height,
                     MissingModeReason(monitor, p.BackBufferWidth, p.BackBufferHeight,
                                       p.FullScreen_RefreshRateInHz)
                         .c_str());
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

}  // namespace

// Checks the request as a whole first, then runs CheckBlock on the parameter block of each head.
// The caller's blocks stay unchanged, since the completed values go into out. After an error out
// may be partly filled, so it is meaningful only with D3D_OK. For a group, blocks must hold as
// many entries as there are monitors.
HRESULT CheckDeviceRequest(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow,
                           DWORD behaviorFlags, const D3DPRESENT_PARAMETERS* blocks,
                           const std::vector<display::Monitor>& monitors, DeviceRequest& out) {
    if (!blocks || adapter >= monitors.size()) return D3DERR_INVALIDCALL;
    if (deviceType < D3DDEVTYPE_HAL || deviceType > D3DDEVTYPE_NULLREF) return D3DERR_INVALIDCALL;
    if (deviceType != D3DDEVTYPE_HAL)
        return D3DERR_NOTAVAILABLE;  // only the hardware device exists
    if (behaviorFlags & ~kKnownBehaviorFlags) return D3DERR_INVALIDCALL;
    // Hardware together with mixed processing counts 2 and no choice at all counts 0; both are
    // refused.
    if (std::popcount(behaviorFlags & kVertexProcessingFlags) != 1) return D3DERR_INVALIDCALL;
    // A pure device is an addition to hardware vertex processing, so the software and mixed
    // choices do not go with it.
    if ((behaviorFlags & D3DCREATE_PUREDEVICE) &&
        !(behaviorFlags & D3DCREATE_HARDWARE_VERTEXPROCESSING))
        return D3DERR_INVALIDCALL;

    out = DeviceRequest{};
    out.adapter = adapter;
    out.deviceType = deviceType;
    out.focusWindow = focusWindow;
    out.behaviorFlags = behaviorFlags;
    const bool group = (behaviorFlags & D3DCREATE_ADAPTERGROUP_DEVICE) != 0;
    if (group) {
        // The whole group, from its master, in full screen, one block per head.
        if (adapter != 0) return D3DERR_INVALIDCALL;
        for (UINT head = 0; head < monitors.size(); ++head) out.heads.push_back(head);
    } else {
        out.heads.push_back(adapter);
    }
    for (size_t i = 0; i < out.heads.size(); ++i) {
        // A copy, because CheckBlock writes the defaults into it.
        D3DPRESENT_PARAMETERS p = blocks[i];
        if (group && p.Windowed) return D3DERR_INVALIDCALL;
        const HRESULT hr = CheckBlock(p, out.heads[i], i == 0, focusWindow, monitors[out.heads[i]]);
        if (FAILED(hr)) return hr;
        // Each head shows in a window of its own.
        for (const D3DPRESENT_PARAMETERS& earlier : out.parameters)
            if (earlier.hDeviceWindow == p.hDeviceWindow) return D3DERR_INVALIDCALL;
        out.parameters.push_back(p);
    }
    if (!out.parameters[0].Windowed && !focusWindow) return D3DERR_INVALIDCALL;
    if (out.parameters[0].Windowed && !focusWindow && !out.parameters[0].hDeviceWindow)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

}  // namespace d3d9
