/*
 * Keeps GL textures in step with surfaces in memory, moving pixels only when the side about to be
 * used is out of date. A storage's `current` says which side holds the newest contents, and its
 * backendCopy points to the Copy naming the texture and level. Framebuffer and SampledTexture
 * create textures on demand and upload levels that are current in memory alone; ReadBack carries
 * pixels the other way. Framebuffers are cached by texture name, so textures are deleted through
 * DropTexture, which removes the framebuffers using them first. The GL context must be current
 * throughout.
 */
#include "platform/gpu/opengl/gl_surfaces.h"

#include <algorithm>

namespace gpu::opengl {

// A surface's copy: one level of a GL texture. A texture's levels share their level 0's
// texture, which owns it.
struct GlSurfaces::Copy {
    // 0 until MakeTexture runs. A default Copy is thus an owner with nothing to delete, which is
    // why owner and texture are tested together.
    GLuint texture = 0;
    int level = 0;
    int levels = 1;  // the owner: how many levels the GL texture has
    bool owner = true;
};

// 0xFF804000 gives r = 128/255 (about 0.502), g = 64/255 (about 0.251), b = 0 and a = 1.
void UnpackColor(uint32_t word, float rgba[4]) {
    rgba[0] = static_cast<float>((word >> 16) & 0xFF) / 255.0f;
    rgba[1] = static_cast<float>((word >> 8) & 0xFF) / 255.0f;
    rgba[2] = static_cast<float>(word & 0xFF) / 255.0f;
    rgba[3] = static_cast<float>(word >> 24) / 255.0f;
}

GlSurfaces::GlSurfaces() {
    const uint32_t black = 0xFF000000u;
    glGenTextures(1, &unbound_);
    glBindTexture(GL_TEXTURE_2D, unbound_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, &black);
    // With one level allowed, the texture is complete even under a mipmapping filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glGenFramebuffers(1, &readFramebuffer_);
}

// The surfaces' own textures are not deleted here but in Forget, which uses framebuffers_ and so
// has to run while this object lives.
GlSurfaces::~GlSurfaces() {
    for (auto& [key, framebuffer] : framebuffers_) glDeleteFramebuffers(1, &framebuffer);
    glDeleteFramebuffers(1, &readFramebuffer_);
    glDeleteTextures(1, &unbound_);
}

// Attaches an empty Copy on first use. Later resets assign into the same object, so the reference
// holds until Forget deletes it.
GlSurfaces::Copy& GlSurfaces::CopyOf(SurfaceStorage& storage) {
    if (!storage.backendCopy) storage.backendCopy = new Copy;
    return *static_cast<Copy*>(storage.backendCopy);
}

// Allocates the levels without contents: they are undefined until an upload or a clear fills them.
// The new texture is left bound.
void GlSurfaces::MakeTexture(Copy& copy, int levels, int width, int height, bool depth,
                             bool opaque) {
    glGenTextures(1, &copy.texture);
    glBindTexture(GL_TEXTURE_2D, copy.texture);
    for (int level = 0; level < levels; ++level) {
        if (depth)
            glTexImage2D(GL_TEXTURE_2D, level, GL_DEPTH_COMPONENT32F, width, height, 0,
                         GL_DEPTH_COMPONENT, GL_FLOAT, nullptr);
        else
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, width, height, 0, GL_BGRA,
                         GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        // Each side halves, rounding down, but stops at 1: 8x2 is followed by 4x1, 2x1 and 1x1.
        width = std::max(1, width / 2);
        height = std::max(1, height / 2);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // A chain may stop short of 1x1; without this limit GL would treat it as incomplete when
    // mipmapping.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    // X8R8G8B8: the alpha byte is not part of the picture and reads as 1.
    if (opaque) glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    copy.level = 0;
    copy.levels = levels;
    copy.owner = true;
}

// The copy must already have its texture.
void GlSurfaces::Upload(SurfaceStorage& storage) {
    Copy& copy = CopyOf(storage);
    glBindTexture(GL_TEXTURE_2D, copy.texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // GL counts row length in pixels, so pitch is in pixels too, not bytes. It goes back to 0
    // below, so that later uploads read tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, storage.pitch);
    if (storage.depth)
        glTexSubImage2D(GL_TEXTURE_2D, copy.level, 0, 0, storage.width, storage.height,
                        GL_DEPTH_COMPONENT, GL_FLOAT, storage.depth);
    else
        glTexSubImage2D(GL_TEXTURE_2D, copy.level, 0, 0, storage.width, storage.height, GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, storage.pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    storage.current = SurfaceStorage::Current::Both;
}

GLuint GlSurfaces::Framebuffer(SurfaceStorage& color, std::optional<uint32_t> colorFill,
                               SurfaceStorage* depth, std::optional<float> depthFill) {
    bool colorUploaded = false;
    const auto prepare = [&](SurfaceStorage& s, bool filled) {
        Copy& copy = CopyOf(s);
        // A surface that is already a level of a shared texture keeps it and is drawn into there;
        // otherwise it gets a one-level texture of its own.
        if (!copy.texture) MakeTexture(copy, 1, s.width, s.height, s.depth != nullptr, s.opaque);
        // A fill replaces the whole contents, so uploading memory first would be wasted.
        if (!filled && s.current == SurfaceStorage::Current::Memory) {
            Upload(s);
            colorUploaded = colorUploaded || !s.depth;
        }
        return copy;
    };
    const Copy colorCopy = prepare(color, colorFill.has_value());
    GLuint depthTexture = 0;
    if (depth) depthTexture = prepare(*depth, depthFill.has_value()).texture;

    // A key not seen before is inserted with 0, which marks the framebuffer as still to be made.
    GLuint& framebuffer = framebuffers_[{colorCopy.texture, colorCopy.level, depthTexture}];
    if (!framebuffer) {
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                               colorCopy.texture, colorCopy.level);
        if (depthTexture)
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                                   depthTexture, 0);
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    if (colorUploaded && color.opaque) {
        // An X8R8G8B8 target's alpha is not part of its memory's picture; on the GL it is 1,
        // which draws leave alone, so that blending reads it as Direct3D 9 does.
        glDisable(GL_SCISSOR_TEST);
        // Only alpha is written: an uploaded 0x00123456 keeps its colour and gets alpha 1. The
        // mask and the disabled scissor test are not restored, so the caller sets its own before
        // drawing.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (colorFill || depthFill) {
        // glClear obeys the scissor test and the write masks, so both are opened up for the fill
        // to reach the whole surface.
        glDisable(GL_SCISSOR_TEST);
        GLbitfield mask = 0;
        if (colorFill) {
            float rgba[4];
            UnpackColor(*colorFill, rgba);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
            mask |= GL_COLOR_BUFFER_BIT;
            // Memory is now out of date until the surface is read back.
            color.current = SurfaceStorage::Current::Backend;
        }
        if (depthFill && depth) {
            glDepthMask(GL_TRUE);
            glClearDepth(*depthFill);
            mask |= GL_DEPTH_BUFFER_BIT;
            depth->current = SurfaceStorage::Current::Backend;
        }
        glClear(mask);
    }
    return framebuffer;
}

GLuint GlSurfaces::SampledTexture(std::span<const TextureLevel> levels, bool opaque) {
    // Only the first level is checked here; the later ones must have storage.
    if (levels.empty() || !levels[0].storage || !levels[0].texels || levels[0].width <= 0)
        return unbound_;
    SurfaceStorage& first = *levels[0].storage;
    Copy& owner = CopyOf(first);
    const int count = static_cast<int>(levels.size());
    // The levels sampled (from the texture's LOD on) must be the GL texture's, in order.
    bool chained = owner.texture && owner.owner && owner.levels == count;
    for (int i = 1; chained && i < count; ++i) {
        const auto* copy =
            static_cast<const Copy*>(levels[static_cast<size_t>(i)].storage->backendCopy);
        chained = copy && copy->texture == owner.texture && copy->level == i;
    }
    if (!chained) {
        // The levels become one GL texture; a level drawn into on its own is read back
        // first, so that nothing drawn is lost.
        for (const TextureLevel& level : levels) {
            SurfaceStorage& s = *level.storage;
            // Without a copy there is nothing on the GL to read or delete.
            if (!s.backendCopy) continue;
            if (s.current == SurfaceStorage::Current::Backend) {
                ReadBack(s);
                s.current = SurfaceStorage::Current::Both;
            }
            Copy& copy = CopyOf(s);
            if (copy.owner && copy.texture) DropTexture(copy.texture);
            copy = Copy{};
            // Makes the last loop upload this level into the new texture.
            s.current = SurfaceStorage::Current::Memory;
        }
        MakeTexture(owner, count, levels[0].width, levels[0].height, false, opaque);
        for (int i = 1; i < count; ++i) {
            Copy& copy = CopyOf(*levels[static_cast<size_t>(i)].storage);
            // Marked as not the owner, so that forgetting this level leaves the shared texture
            // alone.
            copy = Copy{owner.texture, i, count, false};
        }
    }
    // Runs for a kept chain too: if memory changed level 2 alone, only level 2 is sent.
    for (const TextureLevel& level : levels)
        if (level.storage->current == SurfaceStorage::Current::Memory) Upload(*level.storage);
    return owner.texture;
}

// Leaves `current` to the caller, as SampledTexture shows. Without a texture, memory stays
// untouched.
void GlSurfaces::ReadBack(SurfaceStorage& storage) {
    const Copy& copy = CopyOf(storage);
    if (!copy.texture) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFramebuffer_);
    const GLenum attachment = storage.depth ? GL_DEPTH_ATTACHMENT : GL_COLOR_ATTACHMENT0;
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, GL_TEXTURE_2D, copy.texture,
                           copy.level);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, storage.pitch);
    if (storage.depth) {
        glReadPixels(0, 0, storage.width, storage.height, GL_DEPTH_COMPONENT, GL_FLOAT,
                     storage.depth);
    } else {
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(0, 0, storage.width, storage.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     storage.pixels);
    }
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    // Detached so that the scratch framebuffer neither holds on to a texture deleted later nor
    // carries this attachment into the next read.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
}

// GL may hand a deleted name out again, and a framebuffer left under the old key would then be
// found for the new texture. The level is not compared: dropping 7 removes both (7, 0, 9) and (7,
// 1, 0).
void GlSurfaces::DropTexture(GLuint texture) {
    for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
        if (std::get<0>(it->first) == texture || std::get<2>(it->first) == texture) {
            glDeleteFramebuffers(1, &it->second);
            it = framebuffers_.erase(it);
        } else {
            ++it;
        }
    }
    glDeleteTextures(1, &texture);
}

// Does not read back first, so contents held only on the GL are lost. Calling it again does
// nothing, since the pointer is cleared.
void GlSurfaces::Forget(SurfaceStorage& storage) {
    Copy* copy = static_cast<Copy*>(storage.backendCopy);
    if (!copy) return;
    if (copy->owner && copy->texture) DropTexture(copy->texture);
    delete copy;
    storage.backendCopy = nullptr;
}

}  // namespace gpu::opengl
