// Read-back of surfaces for tests.
#include "platform/d3d9/d3d9_readback.h"

#include "platform/d3d9/surface.h"
#include "platform/d3d9/texture.h"

namespace d3d9::readback {

std::vector<uint32_t> SurfacePixels(IDirect3DSurface9* surface) {
    Surface* s = AsSurface(surface);
    if (!s || !s->isColor()) return {};
    return std::vector<uint32_t>(s->pixels(),
                                 s->pixels() + static_cast<size_t>(s->pitch()) * s->height());
}

std::vector<uint32_t> TextureLevelPixels(IDirect3DTexture9* texture, UINT level) {
    Texture* t = AsTexture(texture);
    if (!t || level >= t->levelCount()) return {};
    return SurfacePixels(&t->level(level));
}

}  // namespace d3d9::readback
