/*
 * Draws triangles whose vertices are already shaded, using OpenGL for rasterizing, pixel programs
 * and blending. A draw readies the framebuffer, finds the linked program for the pixel tokens,
 * turns the Direct3D 9 states into GL ones, uploads vertices and indices, and marks the surfaces
 * it wrote as newest on the GL side. That mark, `current` in SurfaceStorage, is what keeps the
 * memory and GL copies of a surface apart; fills, copies and programs the GL refuses work on the
 * memory copy. The two factories at the end make a context current before Init, and later calls
 * that use GL make it current again first.
 */
#include "platform/gpu/opengl/opengl_backend.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/gpu/memory_operations.h"
#include "platform/gpu/opengl/gl_programs.h"
#include "platform/gpu/opengl/gl_surfaces.h"
#include "platform/gpu/opengl/gl_window_present.h"
#include "platform/gpu/opengl/glsl_translator.h"

namespace gpu::opengl {

namespace {

// D3DCMP_ALWAYS and values outside the enumeration both take the default, so an unknown function
// lets every fragment pass.
GLenum CompareFunction(DWORD function) {
    switch (function) {
        case D3DCMP_NEVER:
            return GL_NEVER;
        case D3DCMP_LESS:
            return GL_LESS;
        case D3DCMP_EQUAL:
            return GL_EQUAL;
        case D3DCMP_LESSEQUAL:
            return GL_LEQUAL;
        case D3DCMP_GREATER:
            return GL_GREATER;
        case D3DCMP_NOTEQUAL:
            return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

// SRCALPHASAT is GL's SRC_ALPHA_SATURATE; what the software GPU does not know counts as ONE.
GLenum BlendFactor(DWORD factor) {
    switch (factor) {
        case D3DBLEND_ZERO:
            return GL_ZERO;
        case D3DBLEND_SRCCOLOR:
            return GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR:
            return GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR:
            return GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR:
            return GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT:
            return GL_SRC_ALPHA_SATURATE;
        default:
            return GL_ONE;
    }
}

// Both APIs subtract the same way round: SUBTRACT is source minus destination, REVSUBTRACT the
// reverse. D3DBLENDOP_ADD and unknown values add.
GLenum BlendEquation(DWORD op) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT:
            return GL_FUNC_SUBTRACT;
        case D3DBLENDOP_REVSUBTRACT:
            return GL_FUNC_REVERSE_SUBTRACT;
        case D3DBLENDOP_MIN:
            return GL_MIN;
        case D3DBLENDOP_MAX:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

// Wrap and unknown modes repeat.
GLint AddressMode(TextureAddress address) {
    switch (address) {
        case TextureAddress::Mirror:
            return GL_MIRRORED_REPEAT;
        case TextureAddress::Clamp:
            return GL_CLAMP_TO_EDGE;
        case TextureAddress::Border:
            return GL_CLAMP_TO_BORDER;
        case TextureAddress::MirrorOnce:
            // Without the extension the fallback agrees for coordinates from -1 to 1; beyond that
            // it goes on mirroring where MirrorOnce would hold the edge texel.
            return epoxy_has_gl_extension("GL_ARB_texture_mirror_clamp_to_edge")
                       ? GL_MIRROR_CLAMP_TO_EDGE
                       : GL_MIRRORED_REPEAT;
        default:
            return GL_REPEAT;
    }
}

// Anisotropic counts as linear within a level; None and Point both come out as nearest.
bool Filtered(TextureFilter filter) {
    return filter == TextureFilter::Linear || filter == TextureFilter::Anisotropic;
}

// GL packs two Direct3D 9 states into one value: the first word is the filter within a level, the
// last how levels are chosen. Linear minification with Point mips gives GL_LINEAR_MIPMAP_NEAREST.
// With no mip filter, only the base level is read.
GLint MinFilter(const SamplerStates& s) {
    const bool linear = Filtered(s.minFilter);
    switch (s.mipFilter) {
        case TextureFilter::None:
            return linear ? GL_LINEAR : GL_NEAREST;
        case TextureFilter::Point:
            return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        default:
            return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    }
}

// A shaded vertex as the vertex stage reads it.
struct GlVertex {
    // All fields are groups of four floats: 16 + 32 + 128 = 176 bytes, the stride Init hands to
    // GL. Init takes the offsets with offsetof, but it assumes four floats per attribute.
    std::array<float, 4> position;
    std::array<std::array<float, 4>, 2> color;
    std::array<std::array<float, 4>, 8> texCoord;
};

// Exactly one of ownContext_ and windows_ is set, and MakeCurrent relies on it. The vertex array,
// buffers and sampler objects live as long as the backend, and the copies of their contents kept
// here let a repeated draw skip the uploads.
class OpenGlBackend final : public Backend {
  public:
    // Draws with exactly one of `ownContext` and `windows`.
    OpenGlBackend(std::unique_ptr<HeadlessGlContext> ownContext,
                  std::unique_ptr<display::OpenGlWindows> windows,
                  std::unique_ptr<Backend> inMemory)
        : ownContext_(std::move(ownContext)),
          windows_(std::move(windows)),
          memory_(std::move(inMemory)) {}

    // Needs the context current already. After a failure the object can still be destroyed: names
    // not yet generated are 0, which GL's delete calls ignore.
    bool Init(std::string& error) {
        if (!programs_.Init(error)) return false;
        surfaces_ = std::make_unique<GlSurfaces>();
        glGenVertexArrays(1, &vertexArray_);
        // The vertex array must be bound before what follows, because it records the attribute
        // pointers and the index buffer binding.
        glBindVertexArray(vertexArray_);
        glGenBuffers(1, &vertexBuffer_);
        glGenBuffers(1, &indexBuffer_);
        // glVertexAttribPointer captures whichever buffer is bound here at the time of the call,
        // so this has to come before the attributes are set.
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        const auto attribute = [](GLuint location, size_t offset) {
            glEnableVertexAttribArray(location);
            glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, sizeof(GlVertex),
                                  reinterpret_cast<const void*>(offset));
        };
        attribute(kPositionLocation, offsetof(GlVertex, position));
        for (GLuint i = 0; i < 2; ++i)
            attribute(kColorLocation + i, offsetof(GlVertex, color) + i * sizeof(float[4]));
        for (GLuint i = 0; i < 8; ++i)
            attribute(kTexCoordLocation + i, offsetof(GlVertex, texCoord) + i * sizeof(float[4]));
        glGenSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
        // A bound sampler object overrides the texture's own parameters, so one texture can be
        // sampled with different states on different units.
        for (GLuint unit = 0; unit < samplers_.size(); ++unit) glBindSampler(unit, samplers_[unit]);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // The comma expression stores the message and yields false, and runs only when GL reports
        // an error.
        return glGetError() == GL_NO_ERROR || (error = "the GL failed to set up", false);
    }

    // GL objects can only be deleted with their context current. surfaces_ is dropped here in the
    // body, while that surely holds; programs_ follows as a member, before the context that is
    // declared ahead of it.
    ~OpenGlBackend() override {
        MakeCurrent();
        if (lastFrame_) glDeleteSync(lastFrame_);
        glDeleteSamplers(static_cast<GLsizei>(samplers_.size()), samplers_.data());
        glDeleteBuffers(1, &vertexBuffer_);
        glDeleteBuffers(1, &indexBuffer_);
        glDeleteVertexArrays(1, &vertexArray_);
        surfaces_.reset();
    }

    const char* Name() const override { return "opengl"; }

    // `triangles` holds indices into `vertices`, three to a triangle. The GL states are set again
    // on every draw, so nothing depends on what the previous draw left behind.
    void Draw(const RenderTargetView& target, const RasterStates& states, const PixelStage& stage,
              std::span<const VertexOutput> vertices,
              std::span<const uint32_t> triangles) override {
        MakeCurrent();
        // Without a colour surface the call does nothing, even if a depth surface is given.
        if (!target.colorStorage) return;
        // Depth takes part only when the view has both a depth storage and `depth`; otherwise the
        // framebuffer gets no depth surface and the depth test stays off.
        const bool useDepth = target.depthStorage && target.depth;
        // Deferred clears are written even when nothing is drawn.
        surfaces_->Framebuffer(*target.colorStorage, target.pixelFill,
                               useDepth ? target.depthStorage : nullptr, target.depthFill);
        if (triangles.empty()) return;
        std::string error;
        const LinkedProgram* program = programs_.ForPixelProgram(stage.tokens, error);
        if (!program) {
            // A program the validator accepted always translates; the GL may still refuse
            // one (a limit of its own). The software GPU draws it then, in memory.
            if (!programRefused_)
                std::fprintf(stderr,
                             "winsim: OpenGL cannot draw a pixel program (%s); the software GPU "
                             "draws it\n",
                             error.c_str());
            // Limits the message to one for the backend's life. Later refused programs still go to
            // the software GPU, silently.
            programRefused_ = true;
            DrawInMemory(target, states, stage, vertices, triangles);
            return;
        }

        const D3DVIEWPORT9& vp = states.viewport;
        // X and Y are passed on unflipped: with the top row first in the target, Direct3D 9's row
        // numbers are GL's.
        glViewport(static_cast<GLint>(vp.X), static_cast<GLint>(vp.Y),
                   static_cast<GLsizei>(vp.Width), static_cast<GLsizei>(vp.Height));
        glDepthRange(vp.MinZ, vp.MaxZ);
        glEnable(GL_SCISSOR_TEST);
        // The clip's right and bottom are exclusive: left 2 and right 10 give a width of 8. GL
        // rejects a negative size, so the rectangle must not be inverted.
        glScissor(states.clip.left, states.clip.top, states.clip.right - states.clip.left,
                  states.clip.bottom - states.clip.top);

        // Rows are drawn top row first, which mirrors the picture in GL's terms: a face
        // Direct3D 9 sees clockwise, GL sees counter-clockwise.
        if (states.cullMode == D3DCULL_NONE) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            // D3DCULL_CCW keeps the faces Direct3D 9 sees as clockwise. Mirrored, these are
            // counter-clockwise, so GL_CCW is declared the front and the back is culled.
            glFrontFace(states.cullMode == D3DCULL_CCW ? GL_CCW : GL_CW);
        }
        if (useDepth && states.depthTest) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(CompareFunction(states.depthFunc));
            glDepthMask(states.depthWrite ? GL_TRUE : GL_FALSE);
        } else {
            // GL writes no depth while the test is off, so the depth mask needs no change here.
            glDisable(GL_DEPTH_TEST);
        }
        if (states.blend) {
            glEnable(GL_BLEND);
            // The same two factors serve colour and alpha.
            glBlendFunc(BlendFactor(states.srcBlend), BlendFactor(states.destBlend));
            glBlendEquation(BlendEquation(states.blendOp));
        } else {
            glDisable(GL_BLEND);
        }
        const DWORD mask = states.colorWriteMask;
        // On an opaque target alpha is never written, whatever the mask asks for, so blending
        // cannot change the stored value.
        glColorMask((mask & D3DCOLORWRITEENABLE_RED) != 0, (mask & D3DCOLORWRITEENABLE_GREEN) != 0,
                    (mask & D3DCOLORWRITEENABLE_BLUE) != 0,
                    (mask & D3DCOLORWRITEENABLE_ALPHA) != 0 && !target.opaque);

        glUseProgram(program->program);
        // GL gives location -1 for a uniform the linked program does not use, as when a pixel
        // program reads no constants.
        if (program->constants >= 0)
            glUniform4fv(program->constants, 32, stage.constants[0].data());
        // The function goes over as its D3DCMP number, compared inside the shader: GREATER with
        // reference 128 is sent as (5, 128). Function 0 switches the test off.
        if (program->alphaTest >= 0)
            glUniform2i(program->alphaTest,
                        states.alphaTest ? static_cast<GLint>(states.alphaFunc) : 0,
                        static_cast<GLint>(states.alphaRef));
        // Depends on the viewport's size: half a pixel is 1/640 in clip units when the width is
        // 640.
        const std::array<float, 4> fixup = ClipSpaceFixup(
            static_cast<int>(vp.Width), static_cast<int>(vp.Height), RowOrder::TopRowFirst);
        glUniform4fv(program->clipFixup, 1, fixup.data());
        for (int n = 0; n < 16; ++n) {
            // Units the program does not declare keep their old texture and sampler state; it
            // cannot read them.
            if (!(program->samplerMask & (1u << n))) continue;
            const SamplerBinding& binding = stage.samplers[n];
            // glBindTexture acts on the active unit, so the unit is chosen first.
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(n));
            glBindTexture(GL_TEXTURE_2D, surfaces_->SampledTexture(binding.levels, binding.opaque));
            SetSampler(static_cast<size_t>(n), binding.states);
        }

        vertices_.resize(vertices.size());
        for (size_t i = 0; i < vertices.size(); ++i)
            vertices_[i] = GlVertex{vertices[i].position, vertices[i].color, vertices[i].texCoord};
        // Brings back the attribute layout and the index buffer. The GL_ARRAY_BUFFER binding is
        // not part of a vertex array, so it is restored separately for Upload.
        glBindVertexArray(vertexArray_);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
        Upload(GL_ARRAY_BUFFER, uploadedVertices_, vertices_.data(),
               vertices_.size() * sizeof(GlVertex));
        Upload(GL_ELEMENT_ARRAY_BUFFER, uploadedIndices_, triangles.data(),
               triangles.size() * sizeof(uint32_t));
        // With an index buffer bound, the null pointer means offset 0 in it.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(triangles.size()), GL_UNSIGNED_INT,
                       nullptr);

        // From here on the memory copy is out of date and must be read back before use. Depth is
        // marked only if this draw could have written it.
        target.colorStorage->current = SurfaceStorage::Current::Backend;
        if (useDepth && states.depthTest && states.depthWrite)
            target.depthStorage->current = SurfaceStorage::Current::Backend;
    }

    // Rectangles are filled and copied in memory, which the device has brought up to date.
    void Fill(const FillCall& fill) override { FillInMemory(fill); }
    void Copy(const CopyCall& copy) override { CopyInMemory(copy); }

    void ReadBack(SurfaceStorage& storage) override {
        MakeCurrent();
        surfaces_->ReadBack(storage);
    }

    void Forget(SurfaceStorage& storage) override {
        MakeCurrent();
        surfaces_->Forget(storage);
    }

    // The end of frame 3 waits for the fence of frame 2, then places its own. The processor thus
    // stays at most about a frame ahead of the GPU, which bounds the delay to the screen.
    void EndFrame() override {
        MakeCurrent();
        // At most one frame queued: the previous one is waited for (in the driver, not
        // spinning) before this one is sent on.
        if (lastFrame_) {
            // The timeout is one second in nanoseconds. The result is not looked at, so a GPU that
            // takes longer delays the frame but does not stop the program.
            glClientWaitSync(lastFrame_, GL_SYNC_FLUSH_COMMANDS_BIT, 1'000'000'000);
            glDeleteSync(lastFrame_);
        }
        lastFrame_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        // Sends the new fence and the frame's commands to the GPU, so work starts without waiting
        // for a later call to flush it.
        glFlush();
    }

    // False when the backend has no windows of its own.
    bool PresentToWindow(SurfaceStorage& frame, int monitorIndex, bool paced) override {
        if (!windows_) return false;
        MakeCurrent();
        return PresentOnWindow(*surfaces_, frame, *windows_, monitorIndex, paced);
    }

  private:
    // Brings both surfaces to memory before the software GPU draws over them. The read-back must
    // come before the mark changes, since the mark tells whether GL holds the newest contents;
    // afterwards Memory makes the GL copy the outdated one.
    void DrawInMemory(const RenderTargetView& target, const RasterStates& states,
                      const PixelStage& stage, std::span<const VertexOutput> vertices,
                      std::span<const uint32_t> triangles) {
        for (SurfaceStorage* s : {target.colorStorage, target.depthStorage}) {
            if (!s) continue;
            if (s->current == SurfaceStorage::Current::Backend) surfaces_->ReadBack(*s);
            s->current = SurfaceStorage::Current::Memory;
        }
        memory_->Draw(target, states, stage, vertices, triangles);
    }

    // Asks first whether the context is current, because switching contexts is costly and this
    // runs at each call.
    void MakeCurrent() {
        if (ownContext_) {
            if (!ownContext_->IsCurrent()) ownContext_->MakeCurrent();
        } else if (!windows_->IsCurrent()) {
            windows_->MakeCurrent();
        }
    }

    // Sends a draw's vertices or indices to the bound buffer unless it holds these very bytes
    // already: the saver draws the same shaded quad frame after frame, and new contents for
    // every draw cost the driver an allocation each frame.
    static void Upload(GLenum target, std::vector<std::byte>& held, const void* data, size_t size) {
        const auto* bytes = static_cast<const std::byte*>(data);
        // The size is compared first, since std::equal reads held.size() bytes from `data`. A quad
        // of four vertices is 704 bytes, cheap to compare.
        if (held.size() == size && std::equal(held.begin(), held.end(), bytes)) return;
        // `held` must mirror the buffer bound to `target`, so each buffer has its own vector and
        // nothing else may write to that buffer.
        held.assign(bytes, bytes + size);
        glBufferData(target, static_cast<GLsizeiptr>(size), data, GL_STREAM_DRAW);
    }

    // Sampler object n serves texture unit n for the backend's life; its parameters are set
    // only when the states differ from those it holds (a frame samples with the same ones).
    void SetSampler(size_t unit, const SamplerStates& s) {
        // The stored state starts as an empty optional, which equals no state, so the first use of
        // a unit always sets the parameters.
        if (samplerStates_[unit] == s) return;
        samplerStates_[unit] = s;
        const GLuint sampler = samplers_[unit];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, AddressMode(s.addressU));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, AddressMode(s.addressV));
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                            Filtered(s.magFilter) ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, MinFilter(s));
        // Direct3D 9's maximum mip level names the largest image allowed, counted from 0, which is
        // GL's lowest level of detail. A value of 2 keeps a 256 x 256 texture at 64 x 64 or
        // smaller.
        glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, static_cast<float>(s.maxMipLevel));
        glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, s.mipLodBias);
        float border[4];
        UnpackColor(s.borderColor, border);
        // Takes effect only for the Border address mode.
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    }

    // Declared first so that they are destroyed last: the members below still own GL objects while
    // they go.
    std::unique_ptr<HeadlessGlContext> ownContext_;
    std::unique_ptr<display::OpenGlWindows> windows_;
    std::unique_ptr<Backend> memory_;  // draws the programs the GL refuses, in memory
    GlPrograms programs_;
    std::unique_ptr<GlSurfaces> surfaces_;
    GLuint vertexArray_ = 0;
    GLuint vertexBuffer_ = 0;
    GLuint indexBuffer_ = 0;
    std::array<GLuint, 16> samplers_{};
    std::array<std::optional<SamplerStates>, 16> samplerStates_{};  // what each one holds
    GLsync lastFrame_ = nullptr;
    std::vector<GlVertex> vertices_;           // kept: a frame allocates nothing
    std::vector<std::byte> uploadedVertices_;  // what the buffers hold
    std::vector<std::byte> uploadedIndices_;
    bool programRefused_ = false;
};

}  // namespace

namespace {

// The context must be current already. The renderer's description is filled in before Init, so a
// caller that passes `renderer` has it even when Init fails. On failure the backend is destroyed,
// and with it the context or windows and the software backend it took over.
std::unique_ptr<Backend> StartOpenGlBackend(std::unique_ptr<OpenGlBackend> backend,
                                            std::string& error, RendererInfo* renderer) {
    if (renderer) *renderer = CurrentRendererInfo();
    if (!backend->Init(error)) return nullptr;
    return backend;
}

}  // namespace

// Draws without a window, in a context of its own. `inMemory` is taken by value, so it is gone
// after a failure too; a caller that falls back to software needs another one.
std::unique_ptr<Backend> MakeOpenGlBackend(std::unique_ptr<Backend> inMemory, std::string& error,
                                           RendererInfo* renderer) {
    std::unique_ptr<HeadlessGlContext> context = HeadlessGlContext::Create(error);
    if (!context) return nullptr;
    if (!context->MakeCurrent()) {
        error = "the OpenGL context cannot be made current";
        return nullptr;
    }
    return StartOpenGlBackend(
        std::make_unique<OpenGlBackend>(std::move(context), nullptr, std::move(inMemory)), error,
        renderer);
}

// Draws in the windows' context, which it takes over; `windows` must not be null.
std::unique_ptr<Backend> MakeOpenGlBackend(std::unique_ptr<display::OpenGlWindows> windows,
                                           std::unique_ptr<Backend> inMemory, std::string& error,
                                           RendererInfo* renderer) {
    if (!windows->MakeCurrent()) {
        error = "the OpenGL context cannot be made current";
        return nullptr;
    }
    return StartOpenGlBackend(
        std::make_unique<OpenGlBackend>(nullptr, std::move(windows), std::move(inMemory)), error,
        renderer);
}

}  // namespace gpu::opengl
