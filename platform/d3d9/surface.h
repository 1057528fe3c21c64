// A surface: a back buffer, a texture level, a depth-stencil buffer, a render target or an
// off-screen plain surface. Colour surfaces hold one 32-bit word per pixel (0xAARRGGBB);
// depth surfaces hold one float per pixel in [0, 1].
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/d3d9/resource_base.h"
#include "platform/gpu/surface_storage.h"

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
    ~Surface() override;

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

    // Colour storage: row y starts at pixels() + y * pitch(). A copy the GPU holds that is
    // ahead is read back first and a deferred fill written out; the non-const forms are for
    // writing, after which memory holds the one current copy.
    uint32_t* pixels() {
        MakeMemoryCurrent(true);
        return color_.data();
    }
    const uint32_t* pixels() const {
        MakeMemoryCurrent(false);
        return color_.data();
    }
    int pitch() const { return static_cast<int>(desc_.width); }
    // Depth storage, same layout.
    float* depth() {
        MakeMemoryCurrent(true);
        return depth_.data();
    }
    // The contents as the GPU backend sees them.
    gpu::SurfaceStorage& storage() { return storage_; }

    // A whole-surface fill (a full clear) can wait for the draw that usually follows: the
    // draw writes it band by band just before drawing there, while the rows are in cache,
    // instead of the frame's memory being written twice. Any other use of the storage
    // writes it whole first. Texture levels never defer: the sampler reads their storage
    // directly.
    bool CanDeferFill() const;
    // `bits`: the colour word, or the bits of the depth value. The fill replaces whatever
    // copy the GPU holds.
    void DeferFill(uint32_t bits) {
        pendingFill_ = bits;
        storage_.current = gpu::SurfaceStorage::Current::Memory;
    }
    const std::optional<uint32_t>& pendingFill() const { return pendingFill_; }
    // The memory with any deferred fill still unwritten and any GPU copy not read back, for
    // a draw that writes it (the backend brings what it needs up to date itself); the draw
    // then calls FillWritten.
    uint32_t* pixelsBeforeFill() { return color_.data(); }
    float* depthBeforeFill() { return depth_.data(); }
    void FillWritten() { pendingFill_.reset(); }
    // Writes a deferred fill now, if there is one.
    void WritePendingFill() const;

    // Exchanges the contents (memory, GPU copy, deferred fill) with a surface of the same
    // description: a flip of a swap chain.
    void SwapContents(Surface& other);

  protected:
    bool Implements(REFIID riid) const override;

  private:
    SurfaceDesc desc_;
    IUnknown* container_;
    const IID* containerIid_;
    mutable std::vector<uint32_t> color_;
    mutable std::vector<float> depth_;
    mutable std::optional<uint32_t> pendingFill_;
    mutable gpu::SurfaceStorage storage_;
    bool locked_ = false;

    void MakeMemoryCurrent(bool forWriting) const;
};

// The surface behind an interface pointer of this device library, or null.
Surface* AsSurface(IDirect3DSurface9* surface);

}  // namespace d3d9
