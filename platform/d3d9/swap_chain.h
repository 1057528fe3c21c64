// A swap chain: the back buffers of one head and their presentation on its monitor.
#pragma once

#include <d3d9.h>

#include <memory>
#include <vector>

#include "platform/d3d9/com_object.h"
#include "platform/d3d9/surface.h"
#include "platform/display/display_backend.h"

namespace d3d9 {

class SwapChain final : public DeviceChild<IDirect3DSwapChain9> {
  public:
    // `params` already checked and completed; `head` the adapter (monitor) it shows on.
    SwapChain(Device* device, IUnknown* deviceUnknown, UINT head,
              const D3DPRESENT_PARAMETERS& params);
    ~SwapChain() override;

    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect,
                                      HWND destWindowOverride, const RGNDATA* dirtyRegion,
                                      DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(IDirect3DSurface9* destSurface) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type,
                                            IDirect3DSurface9** backBuffer) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override {
        return GetDeviceImpl(device);
    }
    HRESULT STDMETHODCALLTYPE GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;

    Surface& backBuffer(size_t i) { return *backBuffers_[i]; }
    UINT head() const { return head_; }
    const D3DPRESENT_PARAMETERS& parameters() const { return params_; }

    // The loud colour a discarded back buffer shows after presentation (opaque magenta).
    static constexpr uint32_t kDiscardedColor = 0xFFFF00FFu;

  protected:
    bool Implements(REFIID riid) const override { return riid == IID_IDirect3DSwapChain9; }

  private:
    // The picture last shown, kept where the GPU drew it until the display reads it.
    class ShownFrame final : public display::DeferredFrame {
      public:
        display::ImageView Read() override;
        std::unique_ptr<Surface> surface;  // made on the first such presentation
    };

    // Shows the back buffer through the GPU on the head's window, where the device's GPU
    // draws into the display's windows itself; false where it does not or cannot.
    bool PresentOnWindow(Surface& front, bool paced);

    UINT head_;
    D3DPRESENT_PARAMETERS params_;
    std::vector<std::unique_ptr<Surface>> backBuffers_;
    ShownFrame shown_;
};

}  // namespace d3d9
