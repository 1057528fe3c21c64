// Swap chains: back buffers, presentation and pacing.
#include "platform/d3d9/swap_chain.h"

#include <algorithm>

#include "platform/d3d9/adapters.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/mode_pacing.h"
#include "platform/display/display_backend.h"

namespace d3d9 {

SwapChain::SwapChain(Device* device, IUnknown* deviceUnknown, UINT head,
                     const D3DPRESENT_PARAMETERS& params)
    : DeviceChild<IDirect3DSwapChain9>(device, deviceUnknown, nullptr, "IDirect3DSwapChain9"),
      head_(head),
      params_(params) {
    SurfaceDesc desc{
        params.BackBufferWidth,  params.BackBufferHeight,
        params.BackBufferFormat, D3DUSAGE_RENDERTARGET,
        D3DPOOL_DEFAULT,         (params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0};
    for (UINT i = 0; i < std::max(1u, params.BackBufferCount); ++i)
        backBuffers_.push_back(
            std::make_unique<Surface>(device, this, &IID_IDirect3DSwapChain9, nullptr, desc));
}

SwapChain::~SwapChain() {
    if (shown_.surface)
        if (display::Backend* backend = display::ActiveBackend()) backend->ForgetDeferred(shown_);
}

display::ImageView SwapChain::ShownFrame::Read() {
    const Surface& s = *surface;
    return {s.pixels(), s.width(), s.height(), s.pitch()};
}

HRESULT SwapChain::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                           const RGNDATA* dirtyRegion, DWORD flags) {
    // Rectangles and dirty regions belong to the copy swap effect; a full-screen chain shows
    // on its own head only.
    const bool copy = params_.SwapEffect == D3DSWAPEFFECT_COPY;
    if ((!copy && (sourceRect || destRect || dirtyRegion)) ||
        (flags & ~DWORD(D3DPRESENT_DONOTWAIT | D3DPRESENT_LINEAR_CONTENT)) ||
        (!params_.Windowed && destWindowOverride && destWindowOverride != params_.hDeviceWindow))
        return D3DERR_INVALIDCALL;
    if (device()->inScene()) return D3DERR_INVALIDCALL;
    display::Backend* backend = display::ActiveBackend();
    if (!backend) return D3DERR_DEVICELOST;

    // The display paces each head to its retrace; heads presented in turn share one. Where
    // the GPU's own presentation waits for it, the display does not wait as well. A monitor
    // faster than the full-screen mode is first held to the mode's rate.
    const bool paced = params_.PresentationInterval != D3DPRESENT_INTERVAL_IMMEDIATE;
    if (paced) {
        if (!params_.Windowed) {
            const std::vector<display::Monitor>& monitors = backend->Monitors();
            if (head_ < monitors.size())
                HoldToModeRate(head_, params_.FullScreen_RefreshRateInHz,
                               monitors[head_].refreshHz);
        }
        backend->WaitForRetrace(static_cast<int>(head_));
    }
    Surface& front = *backBuffers_[0];
    if (PresentOnWindow(front, paced)) {
        // Shown by the GPU on the head's window itself.
    } else if (front.storage().current == gpu::SurfaceStorage::Current::Backend &&
               params_.SwapEffect == D3DSWAPEFFECT_DISCARD) {
        // Drawn by a GPU with memory of its own: the picture changes places with the one shown
        // before and is read back only if the display needs it in memory.
        if (!shown_.surface)
            shown_.surface = std::make_unique<Surface>(device(), this, &IID_IDirect3DSwapChain9,
                                                       nullptr, front.desc());
        front.SwapContents(*shown_.surface);
        backend->PresentDeferred(static_cast<int>(head_), shown_);
    } else {
        const Surface& shown = front;
        display::ImageView view{shown.pixels(), shown.width(), shown.height(), shown.pitch()};
        backend->Present(static_cast<int>(head_), view);
    }
    DeviceGpu(device()).EndFrame();
    // A discarded back buffer is undefined after presentation; it shows a loud colour, as the
    // debug runtime does, so that reading it by mistake is seen. The fill is deferred: the
    // next frame's clear usually replaces it before it is ever written.
    if (params_.SwapEffect == D3DSWAPEFFECT_DISCARD) front.DeferFill(kDiscardedColor);
    return D3D_OK;
}

bool SwapChain::PresentOnWindow(Surface& front, bool paced) {
    if (!device()->gpuShowsOnWindows()) return false;
    // A deferred clear is part of the picture; the GPU uploads what memory holds.
    if (front.storage().current == gpu::SurfaceStorage::Current::Memory) front.WritePendingFill();
    return DeviceGpu(device()).PresentToWindow(front.storage(), static_cast<int>(head_), paced);
}

HRESULT SwapChain::GetFrontBufferData(IDirect3DSurface9* destSurface) {
    Surface* dst = AsSurface(destSurface);
    if (!dst || dst->device() != device()) return D3DERR_INVALIDCALL;
    return E_NOTIMPL;  // the picture on the screen is not read back
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type,
                                 IDirect3DSurface9** backBuffer) {
    if (!backBuffer) return D3DERR_INVALIDCALL;
    *backBuffer = nullptr;
    if (index >= backBuffers_.size() || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
    backBuffers_[index]->AddRef();
    *backBuffer = backBuffers_[index].get();
    return D3D_OK;
}

HRESULT SwapChain::GetRasterStatus(D3DRASTER_STATUS* status) {
    if (!status) return D3DERR_INVALIDCALL;
    status->InVBlank = FALSE;
    status->ScanLine = 0;
    return D3D_OK;
}

HRESULT SwapChain::GetDisplayMode(D3DDISPLAYMODE* mode) {
    if (!mode) return D3DERR_INVALIDCALL;
    const std::vector<display::Monitor> monitors = CurrentMonitors();
    if (head_ >= monitors.size()) return D3DERR_INVALIDCALL;
    *mode = CurrentDisplayMode(head_, monitors[head_]);
    return D3D_OK;
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* params) {
    if (!params) return D3DERR_INVALIDCALL;
    *params = params_;
    return D3D_OK;
}

}  // namespace d3d9
