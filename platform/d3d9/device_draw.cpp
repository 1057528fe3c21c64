// Drawing: vertex fetch and the vertex program, primitive assembly, and the hand-over to the
// GPU with the pixel program and its samplers; clearing.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/d3d9/device.h"
#include "platform/d3d9/formats.h"

namespace d3d9 {

namespace {

// Vertices a primitive list of `count` primitives uses; 0 for an unknown type.
UINT VertexCountFor(D3DPRIMITIVETYPE type, UINT count) {
    // Lists give each primitive its own vertices while strips and fans share them, so 4 triangles
    // need 12 vertices as a list but 6 as a strip or fan. The draw calls treat a result of 0 as an
    // invalid call.
    switch (type) {
        case D3DPT_POINTLIST:
            return count;
        case D3DPT_LINELIST:
            return 2 * count;
        case D3DPT_LINESTRIP:
            return count + 1;
        case D3DPT_TRIANGLELIST:
            return 3 * count;
        case D3DPT_TRIANGLESTRIP:
        case D3DPT_TRIANGLEFAN:
            return count + 2;
        default:
            return 0;
    }
}

// Must hold before AssembleTriangles is called, because its default branch takes any type other
// than a list or strip for a fan.
bool IsTriangleType(D3DPRIMITIVETYPE type) {
    return type == D3DPT_TRIANGLELIST || type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN;
}

// Corner indices (into the vertex order) of each triangle, keeping the application's winding:
// odd triangles of a strip are turned back so all triangles of a strip face the same way.
void AssembleTriangles(D3DPRIMITIVETYPE type, UINT count, std::vector<uint32_t>& out) {
    out.clear();
    for (UINT i = 0; i < count; ++i) {
        switch (type) {
            case D3DPT_TRIANGLELIST:
                out.insert(out.end(), {3 * i, 3 * i + 1, 3 * i + 2});
                break;
            case D3DPT_TRIANGLESTRIP:
                // Triangle 0 is {0, 1, 2}; triangle 1 is stored as {2, 1, 3} instead of {1, 2, 3},
                // and that swap of two corners undoes the flipped winding.
                if (i % 2 == 0)
                    out.insert(out.end(), {i, i + 1, i + 2});
                else
                    out.insert(out.end(), {i + 1, i, i + 2});
                break;
            default:
                // Triangle 0 becomes {1, 2, 0} and triangle 1 {2, 3, 0}, which are rotations of
                // {0, 1, 2} and {0, 2, 3}.
                out.insert(out.end(), {i + 1, i + 2, 0});
                break;  // fan: corner 0 last keeps the winding
        }
    }
}

// A corner whose position is not finite (its program divided by zero, say) has no place on
// the screen: its triangle is dropped, as hardware drops it, before any screen coordinate is
// worked out from it. Works in place on the corner list.
void DropTrianglesWithoutPlace(const std::vector<gpu::VertexOutput>& vertices,
                               std::vector<uint32_t>& corners) {
    // One infinite or NaN component is enough to lose the corner, and with it the whole triangle.
    const auto placed = [&](uint32_t corner) {
        for (float c : vertices[corner].position)
            if (!std::isfinite(c)) return false;
        return true;
    };
    // Write position of the compaction. It never passes t, so a corner is read before its slot is
    // overwritten: if the second of three triangles is dropped, the third moves from slots 6-8 to
    // 3-5 and the list shrinks to 6.
    size_t kept = 0;
    // Written as t + 2 < size because size() - 2 would wrap to a huge unsigned number on an empty
    // list.
    for (size_t t = 0; t + 2 < corners.size(); t += 3) {
        if (!placed(corners[t]) || !placed(corners[t + 1]) || !placed(corners[t + 2])) continue;
        for (size_t k = 0; k < 3; ++k) corners[kept++] = corners[t + k];
    }
    corners.resize(kept);
}

// Filters without a case of their own, D3DTEXF_LINEAR among them, are sampled as linear.
gpu::TextureFilter ToFilter(DWORD filter) {
    switch (filter) {
        case D3DTEXF_NONE:
            return gpu::TextureFilter::None;
        case D3DTEXF_POINT:
            return gpu::TextureFilter::Point;
        case D3DTEXF_ANISOTROPIC:
            return gpu::TextureFilter::Anisotropic;
        default:
            return gpu::TextureFilter::Linear;
    }
}

gpu::TextureAddress ToAddress(DWORD address) {
    if (address < D3DTADDRESS_WRAP || address > D3DTADDRESS_MIRRORONCE)
        return gpu::TextureAddress::Wrap;
    // The cast is right only while gpu::TextureAddress uses the same numbers as the D3DTADDRESS
    // values from WRAP to MIRRORONCE; values outside that range have already become Wrap.
    return static_cast<gpu::TextureAddress>(address);
}

}  // namespace

// Runs the vertex program over a contiguous range and leaves the results in shadedVertices_ for
// DrawVertices. It works in two passes: first each program input is matched to a declaration
// element and its memory range checked, then the vertices are run without further checks. With
// userData the vertices come from application memory, otherwise from the bound streams.
// vertexCount must be at least 1, which the draw calls ensure, since the range check uses the last
// vertex.
HRESULT Device::ShadeVertices(UINT firstVertex, UINT vertexCount, const uint8_t* userData,
                              UINT userStride) {
    if (!vertexShader_ || !declaration_)
        return D3DERR_INVALIDCALL;  // no fixed-function vertex pipeline
    const gpu::VertexProgram& program = vertexShader_->program();

    // Where each input of the program comes from, checked over the whole vertex range.
    struct Fetch {
        // Index of the program input register that the fetched value is stored in.
        uint32_t reg;
        const uint8_t* base;  // null: the input keeps its default (0, 0, 0, 1)
        // Bytes from one vertex to the next; not used while base is null.
        UINT stride;
        BYTE type;
    };
    std::array<Fetch, 16> fetches;
    size_t fetchCount = 0;
    for (const gpu::VertexInputBinding& input : program.inputs()) {
        // The register number indexes the 16-entry inputs array below, so a larger one has to be
        // refused before the vertex loop.
        if (input.inputRegister >= 16 || fetchCount >= fetches.size()) return D3DERR_INVALIDCALL;
        // An input the declaration has no element for is no error: base stays null and the
        // register keeps its default.
        Fetch f{input.inputRegister, nullptr, 0, D3DDECLTYPE_FLOAT4};
        if (const D3DVERTEXELEMENT9* e = declaration_->Find(static_cast<BYTE>(input.usage),
                                                            static_cast<BYTE>(input.usageIndex))) {
            const UINT size = DeclTypeSize(e->Type);
            const uint8_t* data;
            UINT length, offset, stride;
            if (userData) {
                // A user-pointer draw supplies one block of vertices, which stands for stream 0,
                // so an element on another stream has nothing to read from.
                if (e->Stream != 0) return D3DERR_INVALIDCALL;
                data = userData;
                offset = 0;
                stride = userStride;
                length = (firstVertex + vertexCount) * userStride;
            } else {
                const Stream& s = streams_[e->Stream];
                // A stream the program needs must have a buffer, and the application must have
                // unlocked it before drawing.
                if (!s.buffer || s.buffer->storage().isLocked()) return D3DERR_INVALIDCALL;
                data = s.buffer->storage().data();
                length = s.buffer->storage().length();
                offset = s.offset;
                stride = s.stride;
            }
            // One past the last byte read for this element. With offset 16, stride 20, first
            // vertex 2, 3 vertices, element offset 12 and size 8 this is 16 + 4 * 20 + 12 + 8 =
            // 116. Only the element's own end counts, so the buffer may stop before the last
            // vertex's full stride.
            const uint64_t last = static_cast<uint64_t>(offset) +
                                  static_cast<uint64_t>(firstVertex + vertexCount - 1) * stride +
                                  e->Offset + size;
            if (!userData && last > length) return D3DERR_INVALIDCALL;
            // Already points at the element in vertex firstVertex, so the loop below only adds v
            // strides.
            f.base = data + offset + static_cast<size_t>(firstVertex) * stride + e->Offset;
            f.stride = stride;
            f.type = e->Type;
        }
        fetches[fetchCount++] = f;
    }

    // Entry 0 is vertex firstVertex, not vertex 0 of the buffer; the corner numbers given to
    // DrawVertices count from there.
    shadedVertices_.resize(vertexCount);
    std::array<std::array<float, 4>, 16> inputs;
    for (UINT v = 0; v < vertexCount; ++v) {
        inputs.fill({0.0f, 0.0f, 0.0f, 1.0f});
        for (size_t i = 0; i < fetchCount; ++i) {
            const Fetch& f = fetches[i];
            if (f.base)
                inputs[f.reg] = ReadDeclElement(f.type, f.base + static_cast<size_t>(v) * f.stride);
        }
        gpu::VertexOutput& out = shadedVertices_[v];
        // shadedVertices_ is reused from draw to draw, so the entry is reset; an output the
        // program does not write would otherwise keep a value from an earlier draw.
        out = gpu::VertexOutput{};
        program.Run(inputs.data(), vsConstF_.data(), vsConstI_.data(), vsConstB_.data(), out);
    }
    return D3D_OK;
}

// Second half of each draw call: turns the shaded vertices into triangles, gathers target, render
// states and samplers, and starts the GPU draw. ShadeVertices must have filled shadedVertices_ for
// this draw. An empty order means the vertices are used in sequence; otherwise order[n] is the
// shaded vertex for the n-th index of the draw.
HRESULT Device::DrawVertices(D3DPRIMITIVETYPE type, UINT primitiveCount,
                             const std::vector<uint32_t>& order) {
    if (!IsTriangleType(type)) return E_NOTIMPL;  // points and lines are not drawn by this device
    AssembleTriangles(type, primitiveCount, triangleOrder_);
    // Corner numbers so far are positions in the index sequence; this replaces them with shaded
    // vertices. With order {5, 7, 6}, triangle {0, 1, 2} becomes {5, 7, 6}.
    if (!order.empty())
        for (uint32_t& corner : triangleOrder_) corner = order[corner];
    // Has to come after the mapping above, because it looks the corners up in shadedVertices_.
    DropTrianglesWithoutPlace(shadedVertices_, triangleOrder_);

    // A deferred clear of the target, or of a depth buffer of the target's size, is written
    // by the draw, band by band.
    gpu::RenderTargetView target;
    target.colorStorage = &renderTarget_->storage();
    target.pixels = renderTarget_->pixelsBeforeFill();
    target.pixelFill = renderTarget_->pendingFill();
    target.pitch = renderTarget_->pitch();
    target.width = renderTarget_->width();
    target.height = renderTarget_->height();
    target.opaque = renderTarget_->desc().format == D3DFMT_X8R8G8B8;
    // A depth buffer smaller than the target in either direction is left out entirely, and the
    // draw runs without a depth test.
    const bool depthUsable = depthStencil_ && depthStencil_->width() >= target.width &&
                             depthStencil_->height() >= target.height;
    const bool depthFilledByDraw = depthUsable && depthStencil_->width() == target.width &&
                                   depthStencil_->height() == target.height;
    if (depthUsable) {
        // The draw covers only the target's area. A pending clear of a larger depth buffer would
        // stay unwritten outside that area, so it is written in full here, before the depth
        // pointer is taken.
        if (!depthFilledByDraw) depthStencil_->WritePendingFill();
        target.depthStorage = &depthStencil_->storage();
        target.depth = depthStencil_->depthBeforeFill();
        // Clear stores the deferred depth as the bits of a float in a 32-bit integer, so the value
        // is bit-cast back, not converted.
        if (depthFilledByDraw && depthStencil_->pendingFill())
            target.depthFill = std::bit_cast<float>(*depthStencil_->pendingFill());
        target.depthPitch = depthStencil_->pitch();
        target.depthBits = DepthBits(depthStencil_->desc().format);
    }

    gpu::RasterStates states;
    states.cullMode = renderStates_[D3DRS_CULLMODE];
    states.depthTest = depthUsable && renderStates_[D3DRS_ZENABLE] != D3DZB_FALSE;
    states.depthWrite = renderStates_[D3DRS_ZWRITEENABLE] != FALSE;
    states.depthFunc = renderStates_[D3DRS_ZFUNC];
    // The low four bits enable red, green, blue and alpha; higher bits are dropped.
    states.colorWriteMask = renderStates_[D3DRS_COLORWRITEENABLE] & 0xF;
    states.alphaTest = renderStates_[D3DRS_ALPHATESTENABLE] != FALSE;
    states.alphaFunc = renderStates_[D3DRS_ALPHAFUNC];
    // The reference is compared with 8-bit alpha, so only its low byte counts: 0x1FF acts as 0xFF.
    states.alphaRef = renderStates_[D3DRS_ALPHAREF] & 0xFF;
    states.blend = renderStates_[D3DRS_ALPHABLENDENABLE] != FALSE;
    states.srcBlend = renderStates_[D3DRS_SRCBLEND];
    states.destBlend = renderStates_[D3DRS_DESTBLEND];
    states.blendOp = renderStates_[D3DRS_BLENDOP];
    states.viewport = viewport_;
    states.clip = ClipRect();

    std::array<gpu::SamplerBinding, 16> samplers;
    for (size_t i = 0; i < samplers.size(); ++i) {
        const auto& s = samplerStates_[i];
        gpu::SamplerBinding& b = samplers[i];
        // A stage with no texture keeps the binding's default levels, but its sampler states are
        // still filled in below.
        if (textures_[i]) {
            b.levels = textures_[i]->samplingLevels();
            b.opaque = textures_[i]->level(0).desc().format == D3DFMT_X8R8G8B8;
        }
        b.states.addressU = ToAddress(s[D3DSAMP_ADDRESSU]);
        b.states.addressV = ToAddress(s[D3DSAMP_ADDRESSV]);
        b.states.magFilter = ToFilter(s[D3DSAMP_MAGFILTER]);
        b.states.minFilter = ToFilter(s[D3DSAMP_MINFILTER]);
        b.states.mipFilter = ToFilter(s[D3DSAMP_MIPFILTER]);
        b.states.borderColor = s[D3DSAMP_BORDERCOLOR];
        b.states.maxMipLevel = static_cast<int>(s[D3DSAMP_MAXMIPLEVEL]);
        // The application passes the bias as float bits in a DWORD: 0x3F800000 means 1.0, not a
        // large integer.
        b.states.mipLodBias = std::bit_cast<float>(s[D3DSAMP_MIPMAPLODBIAS]);
    }
    gpu::PixelStage stage;
    stage.program = pixelShader_ ? &pixelShader_->program() : nullptr;
    if (pixelShader_) stage.tokens = pixelShader_->tokens();
    stage.constants = psConstF_.data();
    stage.samplers = samplers.data();

    // Runs even if no triangle survived the drop above, because a deferred clear handed over in
    // target still has to be written.
    gpu_->Draw(target, states, stage, shadedVertices_, triangleOrder_);
    // The pending clears are in memory now. Without these calls the next draw would apply them
    // again and wipe out what this one drew.
    renderTarget_->FillWritten();
    if (depthUsable) depthStencil_->FillWritten();
    return D3D_OK;
}

// Shades exactly the vertices the primitives use, from startVertex on, and draws them in sequence.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    const UINT vertexCount = VertexCountFor(type, primitiveCount);
    if (!inScene_ || primitiveCount == 0 || vertexCount == 0 ||
        primitiveCount > caps_.MaxPrimitiveCount)
        return D3DERR_INVALIDCALL;
    const HRESULT hr = ShadeVertices(startVertex, vertexCount, nullptr, 0);
    if (FAILED(hr)) return hr;
    // The list is shared with the indexed draws. If it were not emptied, DrawVertices would apply
    // the indices of an earlier draw.
    vertexOrder_.clear();
    return DrawVertices(type, primitiveCount, vertexOrder_);
}

namespace {

// Reads `count` indices of `format` from `data`, relative to `minIndex`; false when one falls
// outside [minIndex, minIndex + numVertices).
bool ReadIndices(const uint8_t* data, D3DFORMAT format, UINT count, UINT minIndex, UINT numVertices,
                 std::vector<uint32_t>& out) {
    out.resize(count);
    for (UINT i = 0; i < count; ++i) {
        uint32_t index;
        if (format == D3DFMT_INDEX16) {
            uint16_t small;
            // Copied byte by byte since the application's index pointer need not be aligned.
            std::memcpy(&small, data + 2 * i, 2);
            index = small;
        } else {
            std::memcpy(&index, data + 4 * i, 4);
        }
        // The first test keeps the subtraction from wrapping, and comparing the difference avoids
        // a sum minIndex + numVertices that could overflow.
        if (index < minIndex || index - minIndex >= numVertices) return false;
        // With minIndex 100, index 103 is stored as 3, the slot where ShadeVertices puts that
        // vertex.
        out[i] = index - minIndex;
    }
    return true;
}

}  // namespace

// Shades each vertex of the stated range once, however often the indices repeat it, then draws
// through the index list. An index outside the range fails the call before anything is shaded.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                     UINT minVertexIndex, UINT numVertices, UINT startIndex,
                                     UINT primitiveCount) {
    const UINT indexCount = VertexCountFor(type, primitiveCount);
    if (!inScene_ || !indices_ || indexCount == 0 || numVertices == 0 ||
        indices_->storage().isLocked())
        return D3DERR_INVALIDCALL;
    const UINT indexSize = indices_->format() == D3DFMT_INDEX16 ? 2 : 4;
    // Added in 64 bits, so a huge startIndex cannot wrap around and pass. Start 6 with 3 16-bit
    // indices needs (6 + 3) * 2 = 18 bytes.
    if ((static_cast<uint64_t>(startIndex) + indexCount) * indexSize > indices_->storage().length())
        return D3DERR_INVALIDCALL;
    // The base may be negative as long as the first vertex is not: base -10 with minimum index 12
    // starts at vertex 2.
    const int64_t first = static_cast<int64_t>(baseVertexIndex) + minVertexIndex;
    if (first < 0) return D3DERR_INVALIDCALL;
    if (!ReadIndices(indices_->storage().data() + static_cast<size_t>(startIndex) * indexSize,
                     indices_->format(), indexCount, minVertexIndex, numVertices, vertexOrder_))
        return D3DERR_INVALIDCALL;
    const HRESULT hr = ShadeVertices(static_cast<UINT>(first), numVertices, nullptr, 0);
    if (FAILED(hr)) return hr;
    return DrawVertices(type, primitiveCount, vertexOrder_);
}

// Works like DrawPrimitive with application memory in place of the streams. The memory is read
// during the call, so the application may reuse it afterwards.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData,
                                UINT vertexStride) {
    const UINT vertexCount = VertexCountFor(type, primitiveCount);
    if (!inScene_ || !vertexData || vertexStride == 0 || vertexCount == 0)
        return D3DERR_INVALIDCALL;
    const HRESULT hr =
        ShadeVertices(0, vertexCount, static_cast<const uint8_t*>(vertexData), vertexStride);
    // A failed draw returns before the bindings are touched, so the application keeps its stream
    // 0.
    if (FAILED(hr)) return hr;
    // As Direct3D 9 does, the user-pointer draw leaves stream 0 and the indices unset.
    Rebind<VertexBuffer>(streams_[0].buffer, nullptr);
    streams_[0].offset = streams_[0].stride = 0;
    vertexOrder_.clear();
    return DrawVertices(type, primitiveCount, vertexOrder_);
}

HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData,
                                       D3DFORMAT indexFormat, const void* vertexData,
                                       UINT vertexStride) {
    const UINT indexCount = VertexCountFor(type, primitiveCount);
    if (!inScene_ || !indexData || !vertexData || vertexStride == 0 || indexCount == 0 ||
        numVertices == 0 || (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    if (!ReadIndices(static_cast<const uint8_t*>(indexData), indexFormat, indexCount,
                     minVertexIndex, numVertices, vertexOrder_))
        return D3DERR_INVALIDCALL;
    // vertexData points at vertex 0, not at minVertexIndex, so shading starts minVertexIndex
    // strides into it.
    const HRESULT hr = ShadeVertices(minVertexIndex, numVertices,
                                     static_cast<const uint8_t*>(vertexData), vertexStride);
    if (FAILED(hr)) return hr;
    Rebind<VertexBuffer>(streams_[0].buffer, nullptr);
    Rebind<IndexBuffer>(indices_, nullptr);
    return DrawVertices(type, primitiveCount, vertexOrder_);
}

HRESULT Device::ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*,
                                IDirect3DVertexDeclaration9*, DWORD) {
    return E_NOTIMPL;
}

// ---- clearing
// --------------------------------------------------------------------------------------

HRESULT Device::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                      DWORD) {
    constexpr DWORD kFlags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // A rectangle count and a rectangle pointer must come together: a count without a pointer is
    // refused, and so is a pointer with count 0.
    if (flags == 0 || (flags & ~kFlags) || (count > 0) != (rects != nullptr))
        return D3DERR_INVALIDCALL;
    // Written as a negated range test so that a NaN depth fails as well.
    if ((flags & D3DCLEAR_ZBUFFER) && (!depthStencil_ || !(z >= 0.0f && z <= 1.0f)))
        return D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && (!depthStencil_ || !HasStencil(depthStencil_->desc().format)))
        return D3DERR_INVALIDCALL;

    const RECT area = ClipRect();
    // The X8 format has no alpha of its own, so its top byte is stored as opaque: 0x00102030
    // becomes 0xFF102030.
    const uint32_t pixel =
        renderTarget_->desc().format == D3DFMT_X8R8G8B8 ? (color | 0xFF000000u) : color;
    float depth = 0.0f;
    if (flags & D3DCLEAR_ZBUFFER) {
        // Depth is rounded to the precision of the depth format first, so the deferred and the
        // immediate path use the same value.
        depth = gpu::QuantizeDepth(z, DepthBits(depthStencil_->desc().format));
    }
    // A clear of the whole target (and of a depth buffer of its size) waits for the next draw,
    // which writes it while drawing (see Surface::DeferFill).
    const bool wholeTarget = count == 0 && area.left == 0 && area.top == 0 &&
                             area.right == renderTarget_->width() &&
                             area.bottom == renderTarget_->height();
    if (wholeTarget && (flags & D3DCLEAR_TARGET) && renderTarget_->CanDeferFill()) {
        renderTarget_->DeferFill(pixel);
        // Removing the flag leaves only the undeferred planes for the fill below; colour may be
        // deferred while depth is written now, or the other way round.
        flags &= ~DWORD(D3DCLEAR_TARGET);
    }
    // The sizes must match because clearing the whole target clears only part of a larger depth
    // buffer, and a deferred fill stands for the entire surface.
    if (wholeTarget && (flags & D3DCLEAR_ZBUFFER) && depthStencil_->CanDeferFill() &&
        depthStencil_->width() == renderTarget_->width() &&
        depthStencil_->height() == renderTarget_->height()) {
        depthStencil_->DeferFill(std::bit_cast<uint32_t>(depth));
        flags &= ~DWORD(D3DCLEAR_ZBUFFER);
    }
    if (!(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER))) return D3D_OK;  // no stencil storage
    gpu::FillCall fill;
    fill.area = area;
    // With no rectangles the span is empty, and area alone bounds the fill.
    fill.rects = std::span<const D3DRECT>(rects, count);
    if (flags & D3DCLEAR_TARGET) {
        fill.pixels = renderTarget_->pixels();
        fill.pitch = renderTarget_->pitch();
        fill.pixel = pixel;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        fill.depth = depthStencil_->depth();
        fill.depthPitch = depthStencil_->pitch();
        fill.depthWidth = depthStencil_->width();
        fill.depthHeight = depthStencil_->height();
        fill.depthValue = depth;
    }
    gpu_->Fill(fill);
    return D3D_OK;
}

}  // namespace d3d9
