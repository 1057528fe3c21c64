// Textures and sampler states as a draw hands them to a GPU: the levels of the bound texture
// and the states of the sampler that reads them.
#pragma once

#include <cstdint>
#include <span>

#include "platform/gpu/surface_storage.h"

namespace gpu {

enum class TextureAddress : uint8_t { Wrap = 1, Mirror = 2, Clamp = 3, Border = 4, MirrorOnce = 5 };
enum class TextureFilter : uint8_t { None = 0, Point = 1, Linear = 2, Anisotropic = 3 };

// One mip level of an A8R8G8B8 texture: texel (x, y) is texels[y * pitch + x], 0xAARRGGBB.
struct TextureLevel {
    const uint32_t* texels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;                      // in texels
    SurfaceStorage* storage = nullptr;  // the level as a surface, where it is one
};

struct SamplerStates {
    TextureAddress addressU = TextureAddress::Wrap;
    TextureAddress addressV = TextureAddress::Wrap;
    TextureFilter magFilter = TextureFilter::Point;
    TextureFilter minFilter = TextureFilter::Point;
    TextureFilter mipFilter = TextureFilter::None;
    uint32_t borderColor = 0;  // 0xAARRGGBB
    int maxMipLevel = 0;
    float mipLodBias = 0.0f;
    bool operator==(const SamplerStates&) const = default;
};

// What a pixel program sees on one sampler: the levels of the bound texture (level 0 first;
// empty when no texture is bound, which samples as (0, 0, 0, 1) as Direct3D 9 does) and
// the sampler's states. `opaque` is set for X8R8G8B8 textures: their alpha byte is ignored
// and reads as 1. A level with no texels or a non-positive size samples as unbound.
// Texels are returned as (r, g, b, a) / 255. A texture coordinate that is NaN or infinite
// (in u or v) reads texel (0, 0) of level 0, unfiltered, whatever the address mode.
struct SamplerBinding {
    std::span<const TextureLevel> levels;
    SamplerStates states;
    bool opaque = false;
};

}  // namespace gpu
