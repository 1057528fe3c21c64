// Read-back of the stand-in device's surfaces: on Windows a default-pool texture
// cannot be locked, so tests that check what reached one read it here instead.
#include "platform/d3d9/surface.h"
#include "platform/d3d9/texture.h"
#include "platform/sim.h"

namespace sim {

std::vector<uint32_t> SurfacePixels(IDirect3DSurface9* surface) {
    d3d9::Surface* s = d3d9::AsSurface(surface);
    if (!s || !s->isColor()) return {};
    return std::vector<uint32_t>(s->pixels(),
                                 s->pixels() + static_cast<size_t>(s->pitch()) * s->height());
}

std::vector<uint32_t> TextureLevelPixels(IDirect3DTexture9* texture, unsigned level) {
    d3d9::Texture* t = d3d9::AsTexture(texture);
    if (!t || level >= t->levelCount()) return {};
    return SurfacePixels(&t->level(level));
}

}  // namespace sim
