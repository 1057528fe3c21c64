// Triangle set-up, clipping, coverage, quad batches, depth test and colour output.
#include "platform/d3d9/rasterizer.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>

namespace d3d9 {

namespace {

// Draws indexed triangles into a colour buffer and an optional depth buffer, sharing the work
// among threads. Draw gathers the attributes the pixel stage reads, then clips and sets up the
// whole list before any pixel is touched. The target is cut into horizontal bands; each band walks
// the set-up triangles in drawing order, gathers covered 2x2 quads into a batch and flushes it
// through shading, depth test and blending. Bands share no rows, so pixels and depths need no
// locks, and each thread works in its own scratch.
constexpr int kSubpixelBits = 8;
constexpr double kSubpixel = 1 << kSubpixelBits;
constexpr int kBandRows = 16;  // rows of pixels a thread takes at a time (a multiple of 2)
// Bounds the snapped coordinates: in a viewport 1920 wide at X = 0, x stays between -14400 and
// 16320 pixels, a span of less than 2^23 steps of 1/256. Products of two such spans stay below
// 2^46, exact in a double.
constexpr float kGuardBand = 16.0f;  // clip-space x and y are kept within +-16 w

using gpu::kLanes;
using gpu::kQuadsPerBatch;

bool DepthPasses(DWORD func, float incoming, float stored) {
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return incoming < stored;
    case D3DCMP_EQUAL: return incoming == stored;
    case D3DCMP_LESSEQUAL: return incoming <= stored;
    case D3DCMP_GREATER: return incoming > stored;
    case D3DCMP_NOTEQUAL: return incoming != stored;
    case D3DCMP_GREATEREQUAL: return incoming >= stored;
    default: return true;
    }
}

// Depth as the buffer stores it: saturated and rounded to the buffer's precision.
float QuantizeDepth(float z, int bits) {
    // A NaN fails z > 0 and becomes 0.
    z = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
    // No rounding at 32 bits, which also keeps the shift below in range.
    if (bits >= 32) return z;
    const double scale = static_cast<double>((1u << bits) - 1);
    // At 16 bits, 0.5 gives floor(32767.5 + 0.5) = 32768, stored as 32768/65535. Depths written by
    // this rasterizer are rounded the same way, so D3DCMP_EQUAL can match a surface drawn again at
    // the same depth.
    return static_cast<float>(std::floor(z * scale + 0.5) / scale);
}

float BlendFactor(DWORD factor, int channel, const float src[4], const float dst[4]) {
    switch (factor) {
    case D3DBLEND_ZERO: return 0.0f;
    case D3DBLEND_ONE: return 1.0f;
    case D3DBLEND_SRCCOLOR: return src[channel];
    case D3DBLEND_INVSRCCOLOR: return 1.0f - src[channel];
    case D3DBLEND_SRCALPHA: return src[3];
    case D3DBLEND_INVSRCALPHA: return 1.0f - src[3];
    case D3DBLEND_DESTALPHA: return dst[3];
    case D3DBLEND_INVDESTALPHA: return 1.0f - dst[3];
    case D3DBLEND_DESTCOLOR: return dst[channel];
    case D3DBLEND_INVDESTCOLOR: return 1.0f - dst[channel];
    // The colour factor is limited by the room the destination alpha leaves: source alpha 0.75
    // over destination alpha 0.5 gives min(0.75, 0.5) = 0.5.
    case D3DBLEND_SRCALPHASAT: return channel == 3 ? 1.0f : std::min(src[3], 1.0f - dst[3]);
    default: return 1.0f;
    }
}

}  // namespace

// A triangle ready for scanning: edge functions over pixel coordinates, exact in doubles
// (integers below 2^53), and the attributes at its corners.
struct Rasterizer::Setup {
    double edgeA[3], edgeB[3], edgeC[3];  // E_k(x, y) = A x + B y + C at pixel (x, y)
    double edgeMin[3];                    // covered when E_k >= edgeMin_k (0 on top-left edges, else 1)
    // One over twice the area, in squared 1/256-pixel steps. The three edge values at a point add
    // up to that doubled area, so E_k * invArea is the weight of corner k: 1 at the corner, 0 on
    // the edge opposite.
    double invArea;
    float z[3];
    float invW[3];
    // Packed in the order of registers_, four floats a register; only the first registerCount_ * 4
    // are filled.
    std::array<std::array<float, kMaxAttributes>, 3> attr;
    int minX, minY, maxX, maxY;  // pixel bounds, inclusive, within the clip rectangle
};

// One thread's batch, reused from triangle to triangle. Lane 4q + k is pixel k of quad q, k & 1
// giving its column and k >> 1 its row; edge and z hold values for uncovered lanes as well.
struct Rasterizer::Scratch {
    gpu::PixelBatchInput in{};
    gpu::PixelBatchOutput out{};
    std::array<int, kQuadsPerBatch> quadX{};
    std::array<int, kQuadsPerBatch> quadY{};
    std::array<std::array<double, kLanes>, 3> edge{};
    std::array<float, kLanes> z{};
    std::bitset<gpu::kLanes> coverage;  // bit per lane
    int quads = 0;
};

Rasterizer::Rasterizer(WorkerPool& pool) : pool_(pool), scratch_(static_cast<size_t>(pool.participants())) {
    setups_.reserve(64);
}

// Defined here because Setup and Scratch, the element types of the vectors, are complete only in
// this file.
Rasterizer::~Rasterizer() = default;

// Projects a triangle to the screen, snaps it and appends its Setup, or appends nothing when it
// has no area, is culled or misses the clip rectangle. Each w must be above zero, which
// ClipAndSetUp sees to first.
void Rasterizer::SetUpTriangle(const ClipVertex& c0, const ClipVertex& c1, const ClipVertex& c2) {
    const D3DVIEWPORT9& vp = states_->viewport;
    const ClipVertex* c[3] = {&c0, &c1, &c2};
    double sx[3], sy[3];
    float z[3], invW[3];
    for (int i = 0; i < 3; ++i) {
        const auto& p = c[i]->position;
        invW[i] = 1.0f / p[3];
        sx[i] = vp.X + (1.0 + static_cast<double>(p[0]) * invW[i]) * (vp.Width * 0.5);
        sy[i] = vp.Y + (1.0 - static_cast<double>(p[1]) * invW[i]) * (vp.Height * 0.5);
        z[i] = vp.MinZ + p[2] * invW[i] * (vp.MaxZ - vp.MinZ);
    }
    double fx[3], fy[3];
    for (int i = 0; i < 3; ++i) {
        // Corners snap to 1/256 pixel, which makes the edge values whole numbers: 10.3 becomes
        // 2636.8, then 2637.
        fx[i] = std::nearbyint(sx[i] * kSubpixel);
        fy[i] = std::nearbyint(sy[i] * kSubpixel);
    }
    // Positive area: clockwise on the screen (y grows downwards).
    double area = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fy[1] - fy[0]) * (fx[2] - fx[0]);
    if (area == 0.0) return;
    if ((states_->cullMode == D3DCULL_CW && area > 0) || (states_->cullMode == D3DCULL_CCW && area < 0)) return;
    int order[3] = {0, 1, 2};
    if (area < 0) {
        std::swap(order[1], order[2]);
        area = -area;
    }

    Setup s;
    for (int k = 0; k < 3; ++k) {
        const int a = order[(k + 1) % 3], b = order[(k + 2) % 3];  // edge opposite corner k
        const double dx = fx[b] - fx[a], dy = fy[b] - fy[a];
        // Edge values are in squared 1/256 steps while x and y are whole pixels, so the factor 256
        // goes into A and B.
        s.edgeA[k] = -dy * kSubpixel;
        s.edgeB[k] = dx * kSubpixel;
        s.edgeC[k] = dy * fx[a] - dx * fy[a];
        // An edge shared by triangles on either side runs in opposite directions in the two, so it
        // is top-left in just one of them. A pixel exactly on it (E = 0) is drawn once, with no
        // gap and no double blending. E is a whole number, so E >= 1 means E > 0.
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        s.edgeMin[k] = topLeft ? 0.0 : 1.0;
        const int v = order[k];
        s.z[k] = z[v];
        s.invW[k] = invW[v];
        for (int i = 0; i < registerCount_ * 4; ++i) s.attr[k][static_cast<size_t>(i)] = c[v]->attributes[static_cast<size_t>(i)];
    }
    s.invArea = 1.0 / area;

    const RECT& clip = states_->clip;
    const double minSX = std::min({sx[0], sx[1], sx[2]}), maxSX = std::max({sx[0], sx[1], sx[2]});
    const double minSY = std::min({sy[0], sy[1], sy[2]}), maxSY = std::max({sy[0], sy[1], sy[2]});
    s.minX = std::max<int>(clip.left, static_cast<int>(std::floor(minSX)));
    s.maxX = std::min<int>(clip.right - 1, static_cast<int>(std::ceil(maxSX)));
    s.minY = std::max<int>(clip.top, static_cast<int>(std::floor(minSY)));
    s.maxY = std::min<int>(clip.bottom - 1, static_cast<int>(std::ceil(maxSY)));
    if (s.minX > s.maxX || s.minY > s.maxY) return;
    setups_.push_back(s);
}

// Clips against the near and far planes and a guard band around the viewport, then sets up
// the pieces. Whole triangles inside skip the clipper.
void Rasterizer::ClipAndSetUp(const ClipVertex& v0, const ClipVertex& v1, const ClipVertex& v2) {
    constexpr int kPlanes = 7;
    // Signed distance, zero or more inside. It is linear in the position, which is what lets the
    // cut below be found by a ratio.
    auto distance = [](const ClipVertex& v, int plane) {
        const auto& p = v.position;
        switch (plane) {
        case 0: return p[2];                       // z >= 0
        case 1: return p[3] - p[2];                // z <= w
        case 2: return kGuardBand * p[3] - p[0];   // x <= G w
        case 3: return kGuardBand * p[3] + p[0];   // x >= -G w
        case 4: return kGuardBand * p[3] - p[1];   // y <= G w
        case 5: return kGuardBand * p[3] + p[1];   // y >= -G w
        // The last plane cut. It keeps w = 0, which the other planes let through, away from the
        // division in SetUpTriangle.
        default: return p[3] - 1e-6f;              // w > 0
        }
    };
    bool inside = true;
    for (int plane = 0; plane < kPlanes && inside; ++plane)
        inside = distance(v0, plane) >= 0 && distance(v1, plane) >= 0 && distance(v2, plane) >= 0;
    if (inside) {
        SetUpTriangle(v0, v1, v2);
        return;
    }
    // Sutherland-Hodgman over the planes; a triangle gains at most one corner per plane.
    std::array<ClipVertex, 3 + kPlanes> polygon[2];
    int count = 3;
    polygon[0][0] = v0;
    polygon[0][1] = v1;
    polygon[0][2] = v2;
    int cur = 0;
    const int attributeCount = registerCount_ * 4;
    for (int plane = 0; plane < kPlanes && count >= 3; ++plane) {
        const auto& in = polygon[cur];
        auto& out = polygon[1 - cur];
        int outCount = 0;
        for (int i = 0; i < count; ++i) {
            const ClipVertex& a = in[i];
            const ClipVertex& b = in[(i + 1) % count];
            const float da = distance(a, plane), db = distance(b, plane);
            if (da >= 0) out[outCount++] = a;
            if ((da >= 0) != (db >= 0)) {
                // The ends lie on different sides, so da - db is not zero: da = 3 and db = -1 give
                // t = 0.75.
                const float t = da / (da - db);
                ClipVertex& m = out[outCount++];
                for (int j = 0; j < 4; ++j) m.position[j] = a.position[j] + t * (b.position[j] - a.position[j]);
                for (int j = 0; j < attributeCount; ++j)
                    m.attributes[j] = a.attributes[j] + t * (b.attributes[j] - a.attributes[j]);
            }
        }
        count = outCount;
        cur = 1 - cur;
    }
    // A fan from corner 0: five corners give (0,1,2), (0,2,3) and (0,3,4), wound as the whole
    // triangle was, so culling treats them alike. Fewer than three corners draw nothing.
    for (int i = 1; i + 1 < count; ++i) SetUpTriangle(polygon[cur][0], polygon[cur][i], polygon[cur][i + 1]);
}

void Rasterizer::Draw(const RenderTargetView& target, const RasterStates& states, const PixelStage& stage,
                      std::span<const gpu::VertexOutput> vertices, std::span<const uint32_t> triangles) {
    // Only addresses are kept, so the arguments must outlive the bands that read them.
    target_ = &target;
    states_ = &states;
    stage_ = &stage;

    // The registers the pixel stage reads.
    registerCount_ = 0;
    const uint32_t texMask = stage.program ? stage.program->texCoordInputMask() : 0u;
    // With no program, FlushBatch outputs colour 0 directly, so that register alone is
    // interpolated.
    const uint32_t colourMask = stage.program ? stage.program->colorInputMask() : 1u;
    // Texture coordinates are numbered 0 to 7, colours 8 and 9. Masks 0b101 and 0b1 give registers
    // 0, 2 and 8, with texture coordinate 2 at attributes 4 to 7.
    for (int r = 0; r < 8; ++r)
        if (texMask & (1u << r)) registers_[registerCount_++] = r;
    for (int r = 0; r < 2; ++r)
        if (colourMask & (1u << r)) registers_[registerCount_++] = 8 + r;

    setups_.clear();
    ClipVertex corners[3];
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const gpu::VertexOutput& v = vertices[triangles[t + static_cast<size_t>(k)]];
            corners[k].position = v.position;
            for (int r = 0; r < registerCount_; ++r) {
                const int reg = registers_[r];
                for (int c = 0; c < 4; ++c) {
                    float value = reg < 8 ? v.texCoord[reg][c] : v.color[reg - 8][c];
                    // Vertex colours reach the pixel stage saturated.
                    if (reg >= 8) value = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
                    corners[k].attributes[r * 4 + c] = value;
                }
            }
        }
        ClipAndSetUp(corners[0], corners[1], corners[2]);
    }
    if (setups_.empty()) return;

    // Even, like the band height, so a 2x2 quad falls within a single band and no two threads
    // write the same row.
    bandTop_ = states.clip.top & ~1;
    bandBottom_ = states.clip.bottom;
    // Rounded up: 1080 rows give 68 bands, the last with 8 rows.
    const int bands = (bandBottom_ - bandTop_ + kBandRows - 1) / kBandRows;
    auto work = [this](int band, int participant) { RasterizeBand(band, participant); };
    pool_.ParallelFor(bands, work);
}

namespace {

// Shades the batch gathered for one triangle and writes the pixels that survive.
void FlushBatch(Rasterizer::Scratch& b, const Rasterizer::Setup& s, const RenderTargetView& target,
                const RasterStates& states, const PixelStage& stage, const int* registers, int registerCount);

}  // namespace

// Runs on several threads at once: it reads the shared set-up and writes only this participant's
// scratch and its own rows of the target.
void Rasterizer::RasterizeBand(int band, int participant) {
    Scratch& b = scratch_[static_cast<size_t>(participant)];
    const int y0 = bandTop_ + band * kBandRows;
    const int y1 = std::min(bandBottom_, y0 + kBandRows);
    const RECT& clip = states_->clip;
    // Testing before shading spares hidden pixels the shader. A program that writes depth has to
    // run first, so its test waits for FlushBatch.
    const bool earlyDepth = states_->depthTest && target_->depth && !(stage_->program && stage_->program->writesDepth());

    for (const Setup& s : setups_) {
        if (s.maxY < y0 || s.minY >= y1) continue;
        b.quads = 0;
        b.coverage.reset();
        const int rowStart = std::max(y0, s.minY) & ~1;
        const int rowEnd = std::min(y1 - 1, s.maxY);
        const int colStart = s.minX & ~1;
        for (int y = rowStart; y <= rowEnd; y += 2) {
            for (int x = colStart; x <= s.maxX; x += 2) {
                const int q = b.quads;
                uint32_t quadCoverage = 0;
                for (int k = 0; k < 4; ++k) {
                    const int px = x + (k & 1), py = y + (k >> 1);
                    const int lane = 4 * q + k;
                    // Quads start on even rows and columns, so one can reach a pixel outside the
                    // clip rectangle.
                    bool covered = px >= clip.left && px < clip.right && py >= clip.top && py < clip.bottom;
                    for (int e = 0; e < 3; ++e) {
                        const double value = s.edgeA[e] * px + s.edgeB[e] * py + s.edgeC[e];
                        b.edge[e][lane] = value;
                        covered = covered && value >= s.edgeMin[e];
                    }
                    if (covered) quadCoverage |= 1u << k;
                }
                if (!quadCoverage) continue;
                for (int k = 0; k < 4; ++k) {
                    const int lane = 4 * q + k;
                    const float l0 = static_cast<float>(b.edge[0][lane] * s.invArea);
                    const float l1 = static_cast<float>(b.edge[1][lane] * s.invArea);
                    const float l2 = static_cast<float>(b.edge[2][lane] * s.invArea);
                    // z was divided by w at set-up and is linear on the screen, so the plain
                    // weights do; attributes need the perspective weights of FlushBatch.
                    b.z[lane] = QuantizeDepth(l0 * s.z[0] + l1 * s.z[1] + l2 * s.z[2],
                                              target_->depth ? target_->depthBits : 32);
                    if (earlyDepth && (quadCoverage & (1u << k))) {
                        const int px = x + (k & 1), py = y + (k >> 1);
                        // Up to date for earlier triangles, since the batch is flushed at the end
                        // of each; within one triangle a pixel comes up once.
                        const float stored = target_->depth[py * target_->depthPitch + px];
                        if (!DepthPasses(states_->depthFunc, b.z[lane], stored)) quadCoverage &= ~(1u << k);
                    }
                }
                if (!quadCoverage) continue;
                b.quadX[static_cast<size_t>(q)] = x;
                b.quadY[static_cast<size_t>(q)] = y;
                for (int k = 0; k < 4; ++k)
                    if (quadCoverage & (1u << k)) b.coverage.set(static_cast<size_t>(4 * q + k));
                if (++b.quads == kQuadsPerBatch)
                    FlushBatch(b, s, *target_, *states_, *stage_, registers_.data(), registerCount_);
            }
        }
        FlushBatch(b, s, *target_, *states_, *stage_, registers_.data(), registerCount_);
    }
}

namespace {

void FlushBatch(Rasterizer::Scratch& b, const Rasterizer::Setup& s, const RenderTargetView& target,
                const RasterStates& states, const PixelStage& stage, const int* registers, int registerCount) {
    if (b.quads == 0) return;
    const int lanes = 4 * b.quads;

    // Perspective-correct weights: b_k = (l_k / w_k) / sum over k of (l_k / w_k).
    std::array<std::array<float, kLanes>, 3> weight;
    for (int l = 0; l < lanes; ++l) {
        // Half-way between corners with w 1 and 3, 0.5 and 0.1667 are divided by 0.6667 to give
        // weights 0.75 and 0.25, leaning to the nearer corner.
        const float q0 = static_cast<float>(b.edge[0][l] * s.invArea) * s.invW[0];
        const float q1 = static_cast<float>(b.edge[1][l] * s.invArea) * s.invW[1];
        const float q2 = static_cast<float>(b.edge[2][l] * s.invArea) * s.invW[2];
        const float sum = q0 + q1 + q2;
        weight[0][l] = q0 / sum;
        weight[1][l] = q1 / sum;
        weight[2][l] = q2 / sum;
    }
    for (int r = 0; r < registerCount; ++r) {
        const int reg = registers[r];
        gpu::LaneVector& dst = reg < 8 ? b.in.texCoord[static_cast<size_t>(reg)] : b.in.color[static_cast<size_t>(reg - 8)];
        for (int c = 0; c < 4; ++c) {
            const float a0 = s.attr[0][static_cast<size_t>(r * 4 + c)];
            const float a1 = s.attr[1][static_cast<size_t>(r * 4 + c)];
            const float a2 = s.attr[2][static_cast<size_t>(r * 4 + c)];
            auto& out = dst[static_cast<size_t>(c)];
            // Uncovered lanes get values too, so that the shader is given whole 2x2 quads.
            for (int l = 0; l < lanes; ++l) out[l] = weight[0][l] * a0 + weight[1][l] * a1 + weight[2][l] * a2;
        }
    }
    b.in.activeQuads.reset();
    for (int q = 0; q < b.quads; ++q) b.in.activeQuads.set(static_cast<size_t>(q));

    const gpu::LaneVector* colour;
    std::bitset<gpu::kLanes> killed;
    const bool shaderDepth = stage.program && stage.program->writesDepth();
    if (stage.program) {
        // The output is reused between batches; old kill bits would drop pixels of this one.
        b.out.killedLanes.reset();
        stage.program->Shade(b.in, stage.constants, stage.samplers, b.out);
        colour = &b.out.color[0];
        killed = b.out.killedLanes;
    } else {
        colour = &b.in.color[0];
    }

    for (int l = 0; l < lanes; ++l) {
        // Uncovered and killed lanes leave both colour and depth as they were.
        if (!b.coverage[static_cast<size_t>(l)] || killed[static_cast<size_t>(l)]) continue;
        const int q = l / 4, k = l % 4;
        const int px = b.quadX[static_cast<size_t>(q)] + (k & 1), py = b.quadY[static_cast<size_t>(q)] + (k >> 1);
        float z = b.z[l];
        float* depth = target.depth ? &target.depth[py * target.depthPitch + px] : nullptr;
        if (shaderDepth && depth) {
            z = QuantizeDepth(b.out.depth[l], target.depthBits);
            if (states.depthTest && !DepthPasses(states.depthFunc, z, *depth)) continue;
        }
        uint32_t& pixel = target.pixels[py * target.pitch + px];
        float src[4] = {(*colour)[0][l], (*colour)[1][l], (*colour)[2][l], (*colour)[3][l]};
        if (states.blend) {
            float dst[4] = {((pixel >> 16) & 0xFF) / 255.0f, ((pixel >> 8) & 0xFF) / 255.0f, (pixel & 0xFF) / 255.0f,
                            target.opaque ? 1.0f : (pixel >> 24) / 255.0f};
            // Clamped before the factors are taken, since they read it as well: at source alpha
            // 1.5, D3DBLEND_INVSRCALPHA would be -0.5.
            for (float& v : src) v = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
            float blended[4];
            for (int c = 0; c < 4; ++c) {
                const float fs = BlendFactor(states.srcBlend, c, src, dst) * src[c];
                const float fd = BlendFactor(states.destBlend, c, src, dst) * dst[c];
                switch (states.blendOp) {
                case D3DBLENDOP_SUBTRACT: blended[c] = fs - fd; break;
                case D3DBLENDOP_REVSUBTRACT: blended[c] = fd - fs; break;
                case D3DBLENDOP_MIN: blended[c] = std::min(src[c], dst[c]); break;
                case D3DBLENDOP_MAX: blended[c] = std::max(src[c], dst[c]); break;
                default: blended[c] = fs + fd; break;
                }
            }
            std::memcpy(src, blended, sizeof(src));
        }
        const uint32_t value = (target.opaque ? 0xFF000000u : ToUnorm8(src[3]) << 24) | (ToUnorm8(src[0]) << 16) |
                               (ToUnorm8(src[1]) << 8) | ToUnorm8(src[2]);
        const DWORD mask = states.colourWriteMask;
        if (mask == 0xF) {
            pixel = value;
        } else {
            // Marks the bits left as they are. With red alone enabled on a target with alpha it is
            // 0xFF00FFFF, so 0xFFAABBCC over 0x80112233 gives 0x80AA2233.
            uint32_t keep = 0;
            if (!(mask & D3DCOLORWRITEENABLE_RED)) keep |= 0x00FF0000u;
            if (!(mask & D3DCOLORWRITEENABLE_GREEN)) keep |= 0x0000FF00u;
            if (!(mask & D3DCOLORWRITEENABLE_BLUE)) keep |= 0x000000FFu;
            if (!(mask & D3DCOLORWRITEENABLE_ALPHA) && !target.opaque) keep |= 0xFF000000u;
            pixel = (pixel & keep) | (value & ~keep);
        }
        // As in Direct3D 9, no depth is written while the depth test is off.
        if (depth && states.depthWrite && states.depthTest) *depth = z;
    }
    b.quads = 0;
    b.coverage.reset();
}

}  // namespace

}  // namespace d3d9
