// Textures: the level chain, level access and locking, mip generation.
#include "platform/d3d9/texture.h"

#include <algorithm>

namespace d3d9 {

// Builds a chain of surfaces, each half the size of the one above, and forwards level calls to the
// right one after checking the index. The constructor fills levels_, which owns the surfaces, and
// the parallel sampling_, which the sampler reads through samplingLevels from the LOD on.
// GenerateMipSubLevels recomputes the levels below the top with the filter set beforehand.
UINT Texture::FullChainLength(UINT width, UINT height) {
    UINT levels = 1;
    while (width > 1 || height > 1) {
        // A side stops at 1 while the other goes on halving: 8x2 is followed by 4x1, 2x1 and 1x1,
        // so 4 levels.
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
        ++levels;
    }
    return levels;
}

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool)
    : Resource<IDirect3DTexture9>(device, nullptr, nullptr, "IDirect3DTexture9"),
      pool_(pool),
      usage_(usage) {
    if (levels == 0) levels = FullChainLength(width, height);
    // Default-pool textures are locked only when dynamic; the other pools always.
    const bool lockable = pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC);
    for (UINT i = 0; i < levels; ++i) {
        SurfaceDesc desc{width, height,  format, usage & ~DWORD(D3DUSAGE_AUTOGENMIPMAP),
                         pool,  lockable};
        levels_.push_back(
            std::make_unique<Surface>(device, this, &IID_IDirect3DTexture9, this, desc));
        // The pixel pointer is taken once and kept, so a level's buffer must stay where it is for
        // the texture's life. The storage pointer survives growth of levels_ because the surfaces
        // themselves are on the heap.
        sampling_.push_back({levels_.back()->pixels(), static_cast<int>(width),
                             static_cast<int>(height), levels_.back()->pitch(),
                             &levels_.back()->storage()});
        width = std::max(1u, width / 2);
        height = std::max(1u, height / 2);
    }
}

Texture::~Texture() = default;

bool Texture::Implements(REFIID riid) const {
    return riid == IID_IDirect3DTexture9 || riid == IID_IDirect3DBaseTexture9 ||
           riid == IID_IDirect3DResource9;
}

std::span<const gpu::TextureLevel> Texture::samplingLevels() const {
    // With 4 levels and lod_ 2, the span holds levels 2 and 3, and its first element is level 2.
    const size_t first = std::min<size_t>(lod_, sampling_.size() - 1);
    return std::span<const gpu::TextureLevel>(sampling_).subspan(first);
}

DWORD Texture::SetLOD(DWORD lod) {
    const DWORD old = lod_;
    // Outside the managed pool the LOD stays 0 and the call returns 0.
    if (pool_ == D3DPOOL_MANAGED)
        lod_ = std::min<DWORD>(lod, static_cast<DWORD>(levels_.size() - 1));
    return pool_ == D3DPOOL_MANAGED ? old : 0;
}

HRESULT Texture::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE filter) {
    if (filter != D3DTEXF_POINT && filter != D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
    autoGenFilter_ = filter;
    return D3D_OK;
}

void Texture::GenerateMipSubLevels() {
    if (!(usage_ & D3DUSAGE_AUTOGENMIPMAP)) return;
    // Each level from the one above: a 2x2 box filter (or the top-left texel for point).
    for (size_t i = 1; i < levels_.size(); ++i) {
        // Levels must be made in ascending order, since each reads the finished one above.
        Surface& src = *levels_[i - 1];
        Surface& dst = *levels_[i];
        for (int y = 0; y < dst.height(); ++y)
            for (int x = 0; x < dst.width(); ++x) {
                // A source side of 1 gives the same texel twice. With an odd side such as 5 the
                // target has 2 columns and source column 4 is not read.
                const int x0 = std::min(2 * x, src.width() - 1),
                          x1 = std::min(2 * x + 1, src.width() - 1);
                const int y0 = std::min(2 * y, src.height() - 1),
                          y1 = std::min(2 * y + 1, src.height() - 1);
                const uint32_t* s = src.pixels();
                const uint32_t p[4] = {s[y0 * src.pitch() + x0], s[y0 * src.pitch() + x1],
                                       s[y1 * src.pitch() + x0], s[y1 * src.pitch() + x1]};
                uint32_t out = p[0];
                if (autoGenFilter_ == D3DTEXF_LINEAR) {
                    out = 0;
                    for (int shift = 0; shift < 32; shift += 8) {
                        // Starting at 2 rounds to nearest: 0, 0, 255, 255 gives 512 / 4 = 128
                        // rather than 127. The largest result is 1022 / 4 = 255, so no channel
                        // spills into the next.
                        uint32_t sum = 2;
                        for (uint32_t v : p) sum += (v >> shift) & 0xFF;
                        out |= (sum / 4) << shift;
                    }
                }
                // Writing through pixels() marks the level's memory as current, so an older GPU
                // copy is not taken for the new contents.
                dst.pixels()[y * dst.pitch() + x] = out;
            }
    }
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= levels_.size() || !desc) return D3DERR_INVALIDCALL;
    return levels_[level]->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    if (hooks::ShouldFail("GetSurfaceLevel")) return D3DERR_INVALIDCALL;
    // The caller gets its own reference, added only after the last failure exit.
    levels_[level]->AddRef();
    *surface = levels_[level].get();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= levels_.size()) return D3DERR_INVALIDCALL;
    return levels_[level]->UnlockRect();
}

// Accepted without effect: a lock already marks the whole level's memory as current.
HRESULT Texture::AddDirtyRect(const RECT*) {
    return D3D_OK;
}

Texture* AsTexture(IDirect3DBaseTexture9* texture) {
    return dynamic_cast<Texture*>(texture);
}

}  // namespace d3d9
