// Per-quad output: perspective-correct attributes of a batch of quads, the pixel program, the
// alpha test, then the colours packed to pixels and written with the depth test's result,
// blending and the colour write mask.
#pragma GCC optimize("fp-contract=off")  // the same bits whichever processor variant runs

#include <algorithm>
#include <bitset>
#include <cstring>
#include <utility>

#include "platform/cpu/simd_level.h"
#include "platform/gpu/software/rasterizer.h"
#include "platform/gpu/software/rasterizer_stages.h"
#include "platform/gpu/software/shader_math.h"

namespace gpu::software {

namespace {

template <class T>
bool Compare(DWORD func, T incoming, T stored) {
    switch (func) {
        case D3DCMP_NEVER:
            return false;
        case D3DCMP_LESS:
            return incoming < stored;
        case D3DCMP_EQUAL:
            return incoming == stored;
        case D3DCMP_LESSEQUAL:
            return incoming <= stored;
        case D3DCMP_GREATER:
            return incoming > stored;
        case D3DCMP_NOTEQUAL:
            return incoming != stored;
        case D3DCMP_GREATEREQUAL:
            return incoming >= stored;
        default:
            return true;
    }
}

float BlendFactor(DWORD factor, int channel, const float src[4], const float dst[4]) {
    switch (factor) {
        case D3DBLEND_ZERO:
            return 0.0f;
        case D3DBLEND_ONE:
            return 1.0f;
        case D3DBLEND_SRCCOLOR:
            return src[channel];
        case D3DBLEND_INVSRCCOLOR:
            return 1.0f - src[channel];
        case D3DBLEND_SRCALPHA:
            return src[3];
        case D3DBLEND_INVSRCALPHA:
            return 1.0f - src[3];
        case D3DBLEND_DESTALPHA:
            return dst[3];
        case D3DBLEND_INVDESTALPHA:
            return 1.0f - dst[3];
        case D3DBLEND_DESTCOLOR:
            return dst[channel];
        case D3DBLEND_INVDESTCOLOR:
            return 1.0f - dst[channel];
        case D3DBLEND_SRCALPHASAT:
            return channel == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
        default:
            return 1.0f;
    }
}

// A batch's colours: the lanes of each of the four components.
using Color = PixelProgram::ColorLanes;

// Writes one lane that passed coverage, kill and alpha tests, with shader depth, blending
// and the colour write mask: the general path, one pixel at a time.
void WritePixel(const Rasterizer::Scratch& b, int l, uint32_t value, const Color& color,
                const RenderTargetView& target, const RasterStates& states, bool shaderDepth) {
    const int q = l / 4, k = l % 4;
    const int px = b.quadX[static_cast<size_t>(q)] + (k & 1),
              py = b.quadY[static_cast<size_t>(q)] + (k >> 1);
    float z = b.z[static_cast<size_t>(l)];
    float* depth = target.depth ? &target.depth[py * target.depthPitch + px] : nullptr;
    if (shaderDepth && depth) {
        z = QuantizeDepth(b.out.depth[static_cast<size_t>(l)], target.depthBits);
        if (states.depthTest && !Compare(states.depthFunc, z, *depth)) return;
    }
    uint32_t& pixel = target.pixels[py * target.pitch + px];
    if (states.blend) {
        float src[4] = {color[0][l], color[1][l], color[2][l], color[3][l]};
        float dst[4] = {((pixel >> 16) & 0xFF) / 255.0f, ((pixel >> 8) & 0xFF) / 255.0f,
                        (pixel & 0xFF) / 255.0f, target.opaque ? 1.0f : (pixel >> 24) / 255.0f};
        for (float& v : src) v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
        float blended[4];
        for (int c = 0; c < 4; ++c) {
            const float fs = BlendFactor(states.srcBlend, c, src, dst) * src[c];
            const float fd = BlendFactor(states.destBlend, c, src, dst) * dst[c];
            switch (states.blendOp) {
                case D3DBLENDOP_SUBTRACT:
                    blended[c] = fs - fd;
                    break;
                case D3DBLENDOP_REVSUBTRACT:
                    blended[c] = fd - fs;
                    break;
                case D3DBLENDOP_MIN:
                    blended[c] = std::min(src[c], dst[c]);
                    break;
                case D3DBLENDOP_MAX:
                    blended[c] = std::max(src[c], dst[c]);
                    break;
                default:
                    blended[c] = fs + fd;
                    break;
            }
        }
        value = (target.opaque ? 0xFF000000u : ToUnorm8(blended[3]) << 24) |
                (ToUnorm8(blended[0]) << 16) | (ToUnorm8(blended[1]) << 8) | ToUnorm8(blended[2]);
    }
    const DWORD mask = states.colorWriteMask;
    if (mask == 0xF) {
        pixel = value;
    } else {
        uint32_t keep = 0;
        if (!(mask & D3DCOLORWRITEENABLE_RED)) keep |= 0x00FF0000u;
        if (!(mask & D3DCOLORWRITEENABLE_GREEN)) keep |= 0x0000FF00u;
        if (!(mask & D3DCOLORWRITEENABLE_BLUE)) keep |= 0x000000FFu;
        if (!(mask & D3DCOLORWRITEENABLE_ALPHA) && !target.opaque) keep |= 0xFF000000u;
        pixel = (pixel & keep) | (value & ~keep);
    }
    if (depth && states.depthWrite && states.depthTest) *depth = z;
}

// Perspective-correct weights of every lane, b_k = (l_k / w_k) / sum over k of (l_k / w_k), and
// from them the input components the pixel stage reads.
[[gnu::always_inline]] inline void InterpolateBody(Rasterizer::Scratch& b,
                                                   const Rasterizer::Setup& s,
                                                   const PixelStage& stage, const int* registers,
                                                   int registerCount) {
    const int lanes = 4 * b.quads;
    // Two quads at a time: each lane's edge values are its quad's corner plus the steps to the
    // lane's pixel (exact, so the order of the two steps of the lower-right pixel is free).
    using Double4 = double __attribute__((vector_size(32)));
    using Float4 = float __attribute__((vector_size(16)));
    using Float8 = float __attribute__((vector_size(32)));
    Double4 step[3];
    for (int e = 0; e < 3; ++e)
        step[e] = Double4{0.0, s.edgeA[e], s.edgeB[e], s.edgeA[e] + s.edgeB[e]};
    alignas(64) std::array<std::array<float, kLanes>, 3> weight;
    for (int q = 0; q < b.quads; q += 2) {  // an odd last quad's partner lanes are unused
        Float8 part[3];
        for (int e = 0; e < 3; ++e) {
            const auto& corner = b.quadEdge[static_cast<size_t>(e)];
            const Float4 first = __builtin_convertvector(
                (corner[static_cast<size_t>(q)] + step[e]) * s.invArea, Float4);
            const Float4 second = __builtin_convertvector(
                (corner[static_cast<size_t>(q + 1)] + step[e]) * s.invArea, Float4);
            part[e] = __builtin_shufflevector(first, second, 0, 1, 2, 3, 4, 5, 6, 7) * s.invW[e];
        }
        const Float8 sum = part[0] + part[1] + part[2];
        for (int e = 0; e < 3; ++e) {
            const Float8 w = part[e] / sum;
            std::memcpy(&weight[static_cast<size_t>(e)][static_cast<size_t>(4 * q)], &w, sizeof w);
        }
    }
    for (int r = 0; r < registerCount; ++r) {
        const int reg = registers[r];
        LaneVector& dst = reg < 8 ? b.in.texCoord[static_cast<size_t>(reg)]
                                  : b.in.color[static_cast<size_t>(reg - 8)];
        const uint32_t components =
            stage.program ? SoftwareProgram(stage)->inputComponents(reg) : 0xFu;
        for (int c = 0; c < 4; ++c) {
            if (!(components & (1u << c))) continue;
            const float a0 = s.attr[0][static_cast<size_t>(r * 4 + c)];
            const float a1 = s.attr[1][static_cast<size_t>(r * 4 + c)];
            const float a2 = s.attr[2][static_cast<size_t>(r * 4 + c)];
            float* out = dst[static_cast<size_t>(c)].data();
            for (int l = 0; l < lanes; ++l)
                out[l] = weight[0][l] * a0 + weight[1][l] * a1 + weight[2][l] * a2;
        }
    }
    static_assert(kQuadsPerBatch == 64, "the active quads are one 64-bit word");
    b.in.activeQuads = b.quads == kQuadsPerBatch ? ~uint64_t{0} : (uint64_t{1} << b.quads) - 1;
}

// The batch's colours: the pixel program's oC0, or without a program the diffuse colour.
// `killed` gets the lanes the program discarded.
Color Shade(Rasterizer::Scratch& b, const PixelStage& stage, std::bitset<kLanes>& killed) {
    if (!stage.program) {
        const LaneVector& diffuse = b.in.color[0];
        return {diffuse[0].data(), diffuse[1].data(), diffuse[2].data(), diffuse[3].data()};
    }
    b.out.killedLanes.reset();
    const Color color =
        SoftwareProgram(stage)->ShadeColor(b.in, stage.constants, stage.samplers, b.out);
    killed = b.out.killedLanes;
    return color;
}

// The alpha test discards lanes by their output alpha, rounded to 8 bits.
void AlphaTest(const RasterStates& states, const Color& color, int lanes,
               std::bitset<kLanes>& killed) {
    for (int l = 0; l < lanes; ++l)
        if (!Compare(states.alphaFunc, ToUnorm8(color[3][l]), states.alphaRef))
            killed.set(static_cast<size_t>(l));
}

// ToUnorm8 on a vector of lanes, written so that it compiles to vector code.
[[gnu::always_inline]] inline math::UintV ToUnorm8(math::FloatV v) {
    using math::FloatV;
    const FloatV zero = math::Broadcast(0.0f), one = math::Broadcast(1.0f);
    const FloatV below = v < one ? v : one;
    const FloatV s = v > zero ? below : zero;  // NaN becomes 0
    return (math::UintV)math::ToInt(s * 255.0f + 0.5f);
}

// Colours of every lane, saturated and rounded to 32-bit pixels (whole vectors: the batch
// arrays hold kLanes lanes).
[[gnu::always_inline]] inline void PackBody(const Color& color, int lanes, bool opaque,
                                            uint32_t* packed) {
    using math::kVectorWidth;
    using math::Load;
    for (int l = 0; l < lanes; l += kVectorWidth) {
        // An opaque target's alpha is 0xFF whatever the program gave.
        const math::UintV alpha =
            opaque ? math::UintV{} + 0xFF000000u : ToUnorm8(Load(&color[3][l])) << 24;
        const math::UintV pixel = alpha | (ToUnorm8(Load(&color[0][l])) << 16) |
                                  (ToUnorm8(Load(&color[1][l])) << 8) |
                                  ToUnorm8(Load(&color[2][l]));
        std::memcpy(packed + l, &pixel, sizeof pixel);
    }
}

// Two quads' lanes (top-left, top-right, bottom-left, bottom-right of each) as two rows of
// four 32-bit words (pixels or depths, copied as bits) at `top` and `pitch` words below.
void WriteRowsOfQuadPair(const void* lanes, void* top, int pitch) {
    using Four = uint32_t __attribute__((vector_size(16)));
    Four first, second;
    std::memcpy(&first, lanes, sizeof first);
    std::memcpy(&second, static_cast<const uint32_t*>(lanes) + 4, sizeof second);
    const Four upper = __builtin_shufflevector(first, second, 0, 1, 4, 5);
    const Four lower = __builtin_shufflevector(first, second, 2, 3, 6, 7);
    std::memcpy(top, &upper, sizeof upper);
    std::memcpy(static_cast<uint32_t*>(top) + pitch, &lower, sizeof lower);
}

// Writes the lanes that are covered and not killed: whole quads straight into two rows of
// the target where nothing but the colour (and depth) is written, else pixel by pixel.
void Write(const Rasterizer::Scratch& b, const RenderTargetView& target, const RasterStates& states,
           const Color& color, const uint32_t* packed, const std::bitset<kLanes>& killed,
           bool shaderDepth) {
    const bool plain = !states.blend && states.colorWriteMask == 0xF && !shaderDepth;
    const bool writeDepth = target.depth && states.depthWrite && states.depthTest;
    const bool anyKilled = killed.any();
    auto liveOf = [&](int q) {
        unsigned live = b.quadCoverage[static_cast<size_t>(q)];
        if (anyKilled) {
            for (int k = 0; k < 4; ++k)
                if (killed[static_cast<size_t>(4 * q + k)]) live &= ~(1u << k);
        }
        return live;
    };
    for (int q = 0; q < b.quads; ++q) {
        const unsigned live = liveOf(q);
        if (plain && live == 0xF) {
            const int x = b.quadX[static_cast<size_t>(q)], y = b.quadY[static_cast<size_t>(q)];
            uint32_t* top = target.pixels + y * target.pitch + x;
            const size_t next = static_cast<size_t>(q + 1);
            if (q + 1 < b.quads && b.quadY[next] == y && b.quadX[next] == x + 2 &&
                liveOf(q + 1) == 0xF) {
                // Two whole quads side by side: each row of four pixels in one store.
                WriteRowsOfQuadPair(&packed[4 * q], top, target.pitch);
                if (writeDepth)
                    WriteRowsOfQuadPair(&b.z[static_cast<size_t>(4 * q)],
                                        target.depth + y * target.depthPitch + x,
                                        target.depthPitch);
                ++q;
                continue;
            }
            std::memcpy(top, &packed[4 * q], 2 * sizeof(uint32_t));
            std::memcpy(top + target.pitch, &packed[4 * q + 2], 2 * sizeof(uint32_t));
            if (writeDepth) {
                float* depth = target.depth + y * target.depthPitch + x;
                std::memcpy(depth, &b.z[static_cast<size_t>(4 * q)], 2 * sizeof(float));
                std::memcpy(depth + target.depthPitch, &b.z[static_cast<size_t>(4 * q + 2)],
                            2 * sizeof(float));
            }
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            if (!(live & (1u << k))) continue;
            const int l = 4 * q + k;
            if (plain) {
                const int px = b.quadX[static_cast<size_t>(q)] + (k & 1),
                          py = b.quadY[static_cast<size_t>(q)] + (k >> 1);
                target.pixels[py * target.pitch + px] = packed[l];
                if (writeDepth)
                    target.depth[py * target.depthPitch + px] = b.z[static_cast<size_t>(l)];
            } else {
                WritePixel(b, l, packed[l], color, target, states, shaderDepth);
            }
        }
    }
}

}  // namespace

void PackColors(const PixelProgram::ColorLanes& color, int lanes, bool opaque, uint32_t* packed) {
    // The same arguments' types as FlushBatch's call, so both run the one instantiation.
    cpu::RunForSimdLevel<PackBody>(color, std::as_const(lanes), std::as_const(opaque), +packed);
}

void FlushBatch(Rasterizer::Scratch& b, const Rasterizer::Setup& s, const RenderTargetView& target,
                const RasterStates& states, const PixelStage& stage, const int* registers,
                int registerCount) {
    if (b.quads == 0) return;
    const int lanes = 4 * b.quads;
    cpu::RunForSimdLevel<InterpolateBody>(b, s, stage, registers, registerCount);
    std::bitset<kLanes> killed;
    const Color color = Shade(b, stage, killed);
    if (states.alphaTest) AlphaTest(states, color, lanes, killed);
    alignas(64) uint32_t packed[kLanes];
    cpu::RunForSimdLevel<PackBody>(color, lanes, target.opaque, +packed);
    Write(b, target, states, color, packed, killed,
          stage.program && SoftwareProgram(stage)->writesDepth());
    b.quads = 0;
}

}  // namespace gpu::software
