// A surface: a back buffer, a texture level, a depth-stencil buffer, a render target or an
// off-screen plain surface. Colour surfaces hold one 32-bit word per pixel (0xAARRGGBB);
// depth surfaces hold one float per pixel in [0, 1].
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

#include "platform/d3d9/resource_base.h"

namespace d3d9 {

struct SurfaceDesc {
    UINT width = 0;
    UINT height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    bool lockable = false;
};

class Surface final : public Resource<IDirect3DSurface9> {
  public:
    // `container` null: a surface the application created; otherwise its owner (swap chain,
    // texture or device), and `containerIid` what GetContainer answers for.
    Surface(Device* device, IUnknown* container, const IID* containerIid, Bindable* bindOwner,
            const SurfaceDesc& desc);

    HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** container) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* locked, const RECT* rect,
                                       DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;
    HRESULT STDMETHODCALLTYPE GetDC(HDC* hdc) override;
    HRESULT STDMETHODCALLTYPE ReleaseDC(HDC hdc) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }

    const SurfaceDesc& desc() const { return desc_; }
    int width() const { return static_cast<int>(desc_.width); }
    int height() const { return static_cast<int>(desc_.height); }
    bool isColor() const;
    bool isDepth() const;
    bool isLocked() const { return locked_; }

    // Colour storage: row y starts at pixels() + y * pitch().
    uint32_t* pixels() { return color_.data(); }
    const uint32_t* pixels() const { return color_.data(); }
    int pitch() const { return static_cast<int>(desc_.width); }
    // Depth storage, same layout.
    float* depth() { return depth_.data(); }

  protected:
    bool Implements(REFIID riid) const override;

  private:
    SurfaceDesc desc_;
    IUnknown* container_;
    const IID* containerIid_;
    std::vector<uint32_t> color_;
    std::vector<float> depth_;
    bool locked_ = false;
};

// The surface behind an interface pointer of this device library, or null.
Surface* AsSurface(IDirect3DSurface9* surface);

}  // namespace d3d9
