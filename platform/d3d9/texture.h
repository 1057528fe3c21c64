// A 2-D texture and its chain of mip levels, each level a surface owned by the texture.
#pragma once

#include <d3d9.h>

#include <memory>
#include <span>
#include <vector>

#include "platform/d3d9/resource_base.h"
#include "platform/d3d9/surface.h"
#include "platform/gpu/sampling.h"

namespace d3d9 {

class Texture final : public Resource<IDirect3DTexture9> {
  public:
    // Arguments already checked by the device; `levels` 0 means the full chain.
    Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
            D3DPOOL pool);
    ~Texture() override;

    // The number of levels of a full chain for a width x height top level.
    static UINT FullChainLength(UINT width, UINT height);

    // IDirect3DResource9
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
    // IDirect3DBaseTexture9
    DWORD STDMETHODCALLTYPE SetLOD(DWORD lod) override;
    DWORD STDMETHODCALLTYPE GetLOD() override { return lod_; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return static_cast<DWORD>(levels_.size()); }
    HRESULT STDMETHODCALLTYPE SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) override;
    D3DTEXTUREFILTERTYPE STDMETHODCALLTYPE GetAutoGenFilterType() override {
        return autoGenFilter_;
    }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override;
    // IDirect3DTexture9
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                                       DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(const RECT* rect) override;

    Surface& level(size_t i) { return *levels_[i]; }
    size_t levelCount() const { return levels_.size(); }
    // The levels as the sampler reads them, from the texture's LOD on.
    std::span<const gpu::TextureLevel> samplingLevels() const;
    D3DPOOL pool() const { return pool_; }

  protected:
    bool Implements(REFIID riid) const override;

  private:
    std::vector<std::unique_ptr<Surface>> levels_;
    std::vector<gpu::TextureLevel> sampling_;
    D3DPOOL pool_;
    DWORD usage_;
    DWORD lod_ = 0;
    D3DTEXTUREFILTERTYPE autoGenFilter_ = D3DTEXF_LINEAR;
};

// The texture behind an interface pointer of this device library, or null.
Texture* AsTexture(IDirect3DBaseTexture9* texture);

}  // namespace d3d9
