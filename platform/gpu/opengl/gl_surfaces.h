// The GL's copies of the device's surfaces: a texture for each surface drawn into or sampled
// (a texture's levels share one GL texture, so that it can be mipmapped), framebuffers
// pairing a colour target with a depth buffer, and the traffic between memory and the GL.
// Colour textures hold 0xAARRGGBB words as RGBA8, depth as 32-bit floats; rows are in
// Direct3D 9's order, top row first, so memory and the GL's copy match row for row.
#pragma once

#include <epoxy/gl.h>

#include <map>
#include <optional>
#include <span>
#include <tuple>

#include "platform/gpu/sampling.h"
#include "platform/gpu/surface_storage.h"

namespace gpu::opengl {

// A 0xAARRGGBB word as the (r, g, b, a) floats GL takes for a clear or a border colour.
void UnpackColor(uint32_t word, float rgba[4]);

class GlSurfaces {
  public:
    GlSurfaces();
    ~GlSurfaces();
    GlSurfaces(const GlSurfaces&) = delete;
    GlSurfaces& operator=(const GlSurfaces&) = delete;

    // A framebuffer drawing into `color` (and `depth`, if any), with both copies current.
    // A fill stands for the whole surface's contents (a deferred clear): the GL's copy is
    // cleared to it instead of uploaded.
    GLuint Framebuffer(SurfaceStorage& color, std::optional<uint32_t> colorFill,
                       SurfaceStorage* depth, std::optional<float> depthFill);

    // The texture to sample for a texture's levels (from its first level sampled), current;
    // an opaque black texture when nothing is bound.
    GLuint SampledTexture(std::span<const TextureLevel> levels, bool opaque);

    void ReadBack(SurfaceStorage& storage);
    void Forget(SurfaceStorage& storage);

  private:
    struct Copy;
    Copy& CopyOf(SurfaceStorage& storage);
    void MakeTexture(Copy& copy, int levels, int width, int height, bool depth, bool opaque);
    void Upload(SurfaceStorage& storage);
    void DropTexture(GLuint texture);

    GLuint unbound_ = 0;
    GLuint readFramebuffer_ = 0;
    // (colour texture, its level, depth texture) -> framebuffer.
    std::map<std::tuple<GLuint, int, GLuint>, GLuint> framebuffers_;
};

}  // namespace gpu::opengl
