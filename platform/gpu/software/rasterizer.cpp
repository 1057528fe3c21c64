// Triangle set-up, clipping, coverage, quad batches, depth test and colour output.
#pragma GCC optimize("fp-contract=off")  // the same bits whichever processor variant runs

#include "platform/gpu/software/rasterizer.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>

#include "platform/cpu/simd_level.h"
#include "platform/gpu/software/shader_math.h"

namespace gpu {

namespace {

constexpr int kSubpixelBits = 8;
constexpr double kSubpixel = 1 << kSubpixelBits;
constexpr int kBandRows = 16;        // rows of pixels a thread takes at a time (a multiple of 2)
constexpr float kGuardBand = 16.0f;  // clip-space x and y are kept within +-16 w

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

}  // namespace

// A triangle ready for scanning: edge functions over pixel coordinates, exact in doubles
// (integers below 2^53), and the attributes at its corners.
struct Rasterizer::Setup {
    double edgeA[3], edgeB[3], edgeC[3];  // E_k(x, y) = A x + B y + C at pixel (x, y)
    double edgeMin[3];  // covered when E_k >= edgeMin_k (0 on top-left edges, else 1)
    double invArea;
    double depthA, depthB, depthC;  // screen-space depth plane: z = A x + B y + C
    float z[3];
    float invW[3];
    std::array<std::array<float, kMaxAttributes>, 3> attr;
    int minX, minY, maxX, maxY;  // pixel bounds, inclusive, within the clip rectangle
};

struct Rasterizer::Scratch {
    PixelBatchInput in{};
    PixelBatchOutput out{};
    std::array<int, kQuadsPerBatch> quadX{};
    std::array<int, kQuadsPerBatch> quadY{};
    std::array<uint8_t, kQuadsPerBatch> quadCoverage{};  // bit k: pixel k of the quad is covered
    // The edge functions at each quad's top-left pixel: exact integers in doubles, so the
    // quad's other pixels, found by adding the steps, get the same values as evaluating each.
    alignas(64) std::array<std::array<double, kQuadsPerBatch>, 3> quadEdge{};
    alignas(64) std::array<float, kLanes> z{};
    std::array<std::vector<float>, 2> rowDepth;   // depth along the row pair being scanned
    std::array<std::vector<uint8_t>, 2> rowPass;  // 1 where that depth passes the depth test
    int quads = 0;
};

Rasterizer::Rasterizer(WorkerPool& pool)
    : pool_(pool), scratch_(static_cast<size_t>(pool.participants())) {
    setups_.reserve(64);
}

Rasterizer::~Rasterizer() = default;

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
        // A corner the clipper's rounding left at or behind the eye has no place on the
        // screen (its w is not positive, or so small that the division overflows).
        if (!(p[3] > 0.0f) || !std::isfinite(sx[i]) || !std::isfinite(sy[i])) return;
    }
    double fx[3], fy[3];
    for (int i = 0; i < 3; ++i) {
        fx[i] = std::nearbyint(sx[i] * kSubpixel);
        fy[i] = std::nearbyint(sy[i] * kSubpixel);
    }
    // Positive area: clockwise on the screen (y grows downwards).
    double area = (fx[1] - fx[0]) * (fy[2] - fy[0]) - (fy[1] - fy[0]) * (fx[2] - fx[0]);
    if (area == 0.0) return;
    if ((states_->cullMode == D3DCULL_CW && area > 0) ||
        (states_->cullMode == D3DCULL_CCW && area < 0))
        return;
    int order[3] = {0, 1, 2};
    if (area < 0) {
        std::swap(order[1], order[2]);
        area = -area;
    }

    Setup s;
    for (int k = 0; k < 3; ++k) {
        const int a = order[(k + 1) % 3], b = order[(k + 2) % 3];  // edge opposite corner k
        const double dx = fx[b] - fx[a], dy = fy[b] - fy[a];
        s.edgeA[k] = -dy * kSubpixel;
        s.edgeB[k] = dx * kSubpixel;
        s.edgeC[k] = dy * fx[a] - dx * fy[a];
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        s.edgeMin[k] = topLeft ? 0.0 : 1.0;
        const int v = order[k];
        s.z[k] = z[v];
        s.invW[k] = invW[v];
        for (int i = 0; i < registerCount_ * 4; ++i)
            s.attr[k][static_cast<size_t>(i)] = c[v]->attributes[static_cast<size_t>(i)];
    }
    s.invArea = 1.0 / area;
    // Depth is linear in screen space: z = sum of z_k E_k / area; exactly the corners' depth
    // where they share one (rounding would otherwise leave a slope of a few ulps).
    s.depthA = s.depthB = s.depthC = 0.0;
    const bool flat = s.z[0] == s.z[1] && s.z[1] == s.z[2];
    if (flat) s.depthC = s.z[0];
    for (int k = 0; k < 3 && !flat; ++k) {
        s.depthA += s.z[k] * s.edgeA[k] * s.invArea;
        s.depthB += s.z[k] * s.edgeB[k] * s.invArea;
        s.depthC += s.z[k] * s.edgeC[k] * s.invArea;
    }

    const RECT& clip = states_->clip;
    const double minSX = std::min({sx[0], sx[1], sx[2]}), maxSX = std::max({sx[0], sx[1], sx[2]});
    const double minSY = std::min({sy[0], sy[1], sy[2]}), maxSY = std::max({sy[0], sy[1], sy[2]});
    // Limited to the clip rectangle while still in doubles, so no far-off corner overflows an int.
    auto within = [](double v, LONG low, LONG high) {
        return static_cast<int>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
    };
    s.minX = within(std::floor(minSX), clip.left, clip.right);
    s.maxX = within(std::ceil(maxSX), clip.left - 1, clip.right - 1);
    s.minY = within(std::floor(minSY), clip.top, clip.bottom);
    s.maxY = within(std::ceil(maxSY), clip.top - 1, clip.bottom - 1);
    if (s.minX > s.maxX || s.minY > s.maxY) return;
    setups_.push_back(s);
}

// Clips against the near and far planes and a guard band around the viewport, then sets up
// the pieces. Whole triangles inside skip the clipper.
void Rasterizer::ClipAndSetUp(const ClipVertex& v0, const ClipVertex& v1, const ClipVertex& v2) {
    constexpr int kPlanes = 7;
    auto distance = [](const ClipVertex& v, int plane) {
        const auto& p = v.position;
        switch (plane) {
            case 0:
                return p[2];  // z >= 0
            case 1:
                return p[3] - p[2];  // z <= w
            case 2:
                return kGuardBand * p[3] - p[0];  // x <= G w
            case 3:
                return kGuardBand * p[3] + p[0];  // x >= -G w
            case 4:
                return kGuardBand * p[3] - p[1];  // y <= G w
            case 5:
                return kGuardBand * p[3] + p[1];  // y >= -G w
            default:
                return p[3] - 1e-6f;  // w > 0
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
                const float t = da / (da - db);
                ClipVertex& m = out[outCount++];
                for (int j = 0; j < 4; ++j)
                    m.position[j] = a.position[j] + t * (b.position[j] - a.position[j]);
                for (int j = 0; j < attributeCount; ++j)
                    m.attributes[j] = a.attributes[j] + t * (b.attributes[j] - a.attributes[j]);
            }
        }
        count = outCount;
        cur = 1 - cur;
    }
    for (int i = 1; i + 1 < count; ++i)
        SetUpTriangle(polygon[cur][0], polygon[cur][i], polygon[cur][i + 1]);
}

void Rasterizer::Draw(const RenderTargetView& target, const RasterStates& states,
                      const PixelStage& stage, std::span<const VertexOutput> vertices,
                      std::span<const uint32_t> triangles) {
    target_ = &target;
    states_ = &states;
    stage_ = &stage;

    // The registers the pixel stage reads.
    registerCount_ = 0;
    const uint32_t texMask = stage.program ? stage.program->texCoordInputMask() : 0u;
    const uint32_t colorMask = stage.program ? stage.program->colorInputMask() : 1u;
    for (int r = 0; r < 8; ++r)
        if (texMask & (1u << r)) registers_[registerCount_++] = r;
    for (int r = 0; r < 2; ++r)
        if (colorMask & (1u << r)) registers_[registerCount_++] = 8 + r;

    setups_.clear();
    ClipVertex corners[3];
    for (size_t t = 0; t + 2 < triangles.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const VertexOutput& v = vertices[triangles[t + static_cast<size_t>(k)]];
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
    const bool fills = target.pixelFill || target.depthFill;
    if (setups_.empty() && !fills) return;

    // Deferred clears cover every row, drawn on or not.
    bandTop_ = fills ? 0 : states.clip.top & ~1;
    bandBottom_ = fills ? target.height : states.clip.bottom;
    const int bands = (bandBottom_ - bandTop_ + kBandRows - 1) / kBandRows;
    auto work = [this](int band, int participant) { RasterizeBand(band, participant); };
    pool_.ParallelFor(bands, work);
}

namespace {

// The pixels of `row` the triangle covers, [first, last] (empty when first > last), within
// its bounds: each edge bounds x from one side, found by division and then made exact
// against the edge function itself.
void CoveredSpan(const Rasterizer::Setup& s, int row, int& first, int& last) {
    double lo = s.minX, hi = s.maxX;
    for (int e = 0; e < 3 && lo <= hi; ++e) {
        const double a = s.edgeA[e], d = s.edgeB[e] * row + s.edgeC[e], m = s.edgeMin[e];
        auto inside = [&](double x) { return a * x + d >= m; };
        if (a == 0.0) {
            if (d < m) hi = lo - 1;
            continue;
        }
        double x = std::clamp((m - d) / a, lo - 1, hi + 1);
        if (a > 0) {  // covered from x on
            x = std::ceil(x);
            while (x > lo && inside(x - 1)) --x;
            while (x <= hi && !inside(x)) ++x;
            lo = std::max(lo, x);
        } else {  // covered up to x
            x = std::floor(x);
            while (x < hi && inside(x + 1)) ++x;
            while (x >= lo && !inside(x)) --x;
            hi = std::min(hi, x);
        }
    }
    first = static_cast<int>(lo);
    last = static_cast<int>(hi);
}

// The depth of pixels [x, x + count) on rows y and y + 1, quantised to the buffer's steps:
// a whole row pair at once (the plane itself vectorises), and a triangle facing the viewer
// quantises just once.
[[gnu::always_inline]] inline void RowPairDepthBody(const Rasterizer::Setup& s, int x, int count,
                                                    int y, int bits, float* __restrict top,
                                                    float* __restrict bottom) {
    const double y0 = y, y1 = y + 1;
    if (s.depthA == 0.0 && s.depthB == 0.0) {  // facing the viewer: one depth for every pixel
        std::fill_n(
            top, count,
            QuantizeDepth(static_cast<float>(s.depthA * x + s.depthB * y0 + s.depthC), bits));
        std::fill_n(
            bottom, count,
            QuantizeDepth(static_cast<float>(s.depthA * x + s.depthB * y1 + s.depthC), bits));
        return;
    }
    const double a = s.depthA, c = s.depthC, b0 = s.depthB * y0, b1 = s.depthB * y1;
    for (int i = 0; i < count; ++i) {
        const double px = x + i;
        top[i] = static_cast<float>(a * px + b0 + c);
        bottom[i] = static_cast<float>(a * px + b1 + c);
    }
    for (int i = 0; i < count; ++i)
        top[i] = QuantizeDepth(top[i], bits), bottom[i] = QuantizeDepth(bottom[i], bits);
}

// Marks the pixels of a row whose depth passes the test against the stored depth: the
// comparison chosen once, then one vector pass along the row.
[[gnu::always_inline]] inline void RowDepthPassBody(DWORD func, const float* __restrict z,
                                                    const float* __restrict stored, int count,
                                                    uint8_t* __restrict pass) {
    auto along = [&](auto passes) {
        for (int i = 0; i < count; ++i) pass[i] = passes(z[i], stored[i]);
    };
    switch (func) {
        case D3DCMP_NEVER:
            std::fill_n(pass, count, 0);
            break;
        case D3DCMP_LESS:
            along([](float a, float b) { return a < b; });
            break;
        case D3DCMP_EQUAL:
            along([](float a, float b) { return a == b; });
            break;
        case D3DCMP_LESSEQUAL:
            along([](float a, float b) { return a <= b; });
            break;
        case D3DCMP_GREATER:
            along([](float a, float b) { return a > b; });
            break;
        case D3DCMP_NOTEQUAL:
            along([](float a, float b) { return a != b; });
            break;
        case D3DCMP_GREATEREQUAL:
            along([](float a, float b) { return a >= b; });
            break;
        default:
            std::fill_n(pass, count, 1);
            break;
    }
}

void RowPairDepth(const Rasterizer::Setup& s, int x, int count, int y, int bits, float* top,
                  float* bottom) {
    cpu::RunForSimdLevel<RowPairDepthBody>(s, x, count, y, bits, top, bottom);
}

void RowDepthPass(DWORD func, const float* z, const float* stored, int count, uint8_t* pass) {
    cpu::RunForSimdLevel<RowDepthPassBody>(func, z, stored, count, pass);
}

// Shades the batch gathered for one triangle and writes the pixels that survive.
void FlushBatch(Rasterizer::Scratch& b, const Rasterizer::Setup& s, const RenderTargetView& target,
                const RasterStates& states, const PixelStage& stage, const int* registers,
                int registerCount);

// Appends `n` whole quads of a row pair to the batch, the first at x (`i` pixels right of the
// pair's first quad), with the values the quad-by-quad path gives them. Takes nothing and
// sets `taken` false when early depth leaves one of them no pixel. Compiled for each
// processor level, so the loops run in the widest vectors.
[[gnu::always_inline]] inline void TakeWholeQuadsBody(Rasterizer::Scratch& b, int i, int n, int x,
                                                      int y, const double* firstCorner,
                                                      const double* quadStep, bool depthTest,
                                                      bool earlyDepth, bool& taken) {
    taken = false;
    const size_t q0 = static_cast<size_t>(b.quads);
    if (earlyDepth) {
        const uint8_t* top = &b.rowPass[0][static_cast<size_t>(i)];
        const uint8_t* bottom = &b.rowPass[1][static_cast<size_t>(i)];
        // Each quad's two passes of a row as one 16-bit load (1 = pass per byte).
        int emptyQuads = 0;
        for (int j = 0; j < n; ++j) {
            uint16_t upper, lower;
            std::memcpy(&upper, top + 2 * j, sizeof upper);
            std::memcpy(&lower, bottom + 2 * j, sizeof lower);
            const int coverage =
                (upper & 1) | (upper >> 7 & 2) | (lower & 1) << 2 | (lower >> 5 & 8);
            b.quadCoverage[q0 + static_cast<size_t>(j)] = static_cast<uint8_t>(coverage);
            emptyQuads += coverage == 0;
        }
        if (emptyQuads) return;
    } else {
        std::fill_n(&b.quadCoverage[q0], n, uint8_t{0xF});
    }
    if (depthTest) {
        const float* top = &b.rowDepth[0][static_cast<size_t>(i)];
        const float* bottom = &b.rowDepth[1][static_cast<size_t>(i)];
        float* z = &b.z[4 * q0];
        for (int j = 0; j < n; ++j) {
            std::memcpy(z + 4 * j, top + 2 * j, 2 * sizeof(float));
            std::memcpy(z + 4 * j + 2, bottom + 2 * j, 2 * sizeof(float));
        }
    }
    for (int e = 0; e < 3; ++e) {
        double* corner = &b.quadEdge[static_cast<size_t>(e)][q0];
        for (int j = 0; j < n; ++j)
            corner[j] = firstCorner[e] + quadStep[e] * static_cast<double>(i / 2 + j);
    }
    for (int j = 0; j < n; ++j) {
        b.quadX[q0 + static_cast<size_t>(j)] = x + 2 * j;
        b.quadY[q0 + static_cast<size_t>(j)] = y;
    }
    b.quads += n;
    taken = true;
}

// The deferred clears of rows [top, bottom), just before the band draws there.
void WriteFills(const RenderTargetView& target, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        if (target.pixelFill)
            std::fill_n(target.pixels + y * target.pitch, target.width, *target.pixelFill);
        if (target.depthFill)
            std::fill_n(target.depth + y * target.depthPitch, target.width, *target.depthFill);
    }
}

}  // namespace

void Rasterizer::RasterizeBand(int band, int participant) {
    Scratch& b = scratch_[static_cast<size_t>(participant)];
    const int y0 = bandTop_ + band * kBandRows;
    const int y1 = std::min(bandBottom_, y0 + kBandRows);
    const bool depthTest = states_->depthTest && target_->depth;
    const bool earlyDepth = depthTest && !(stage_->program && stage_->program->writesDepth());
    const int depthBits = target_->depth ? target_->depthBits : 32;
    WriteFills(*target_, y0, y1);

    for (const Setup& s : setups_) {
        if (s.maxY < y0 || s.minY >= y1) continue;
        b.quads = 0;
        const int rowStart = std::max(y0, s.minY) & ~1;
        const int rowEnd = std::min(y1 - 1, s.maxY);
        for (int y = rowStart; y <= rowEnd; y += 2) {
            // The covered pixels of each row of the pair: one span per row.
            int spanStart[2], spanEnd[2];
            for (int r = 0; r < 2; ++r) {
                const int row = y + r;
                if (row < s.minY || row > s.maxY || row >= y1) {
                    spanStart[r] = 1;
                    spanEnd[r] = 0;
                } else {
                    CoveredSpan(s, row, spanStart[r], spanEnd[r]);
                }
            }
            const int first = std::min(spanStart[0], spanStart[1]) & ~1;
            const int last = std::max(spanEnd[0], spanEnd[1]);
            if (depthTest && first <= last) {
                const int count = last - first + 2;  // whole quads
                if (b.rowDepth[0].size() <
                    static_cast<size_t>(count)) {  // grows to the widest span once
                    b.rowDepth[0].resize(static_cast<size_t>(count));
                    b.rowDepth[1].resize(static_cast<size_t>(count));
                }
                RowPairDepth(s, first, count, y, depthBits, b.rowDepth[0].data(),
                             b.rowDepth[1].data());
                if (earlyDepth) {
                    if (b.rowPass[0].size() < static_cast<size_t>(count)) {
                        b.rowPass[0].resize(static_cast<size_t>(count));
                        b.rowPass[1].resize(static_cast<size_t>(count));
                    }
                    for (int r = 0; r < 2; ++r) {
                        if (spanStart[r] > spanEnd[r]) continue;
                        const int offset = spanStart[r] - first;
                        RowDepthPass(states_->depthFunc, b.rowDepth[r].data() + offset,
                                     target_->depth + (y + r) * target_->depthPitch + spanStart[r],
                                     spanEnd[r] - spanStart[r] + 1, b.rowPass[r].data() + offset);
                    }
                }
            }
            // Quads within both rows' spans are whole; only those at the ends need testing.
            const int wholeFrom = std::max(spanStart[0], spanStart[1]);
            const int wholeTo = std::min(spanEnd[0], spanEnd[1]) - 1;
            // The edge functions at the pair's first quad corner; a quad i steps to the right
            // adds i times 2A (exact: the values are integers).
            double firstCorner[3], quadStep[3];
            for (int e = 0; e < 3; ++e) {
                firstCorner[e] = s.edgeA[e] * first + s.edgeB[e] * y + s.edgeC[e];
                quadStep[e] = 2.0 * s.edgeA[e];
            }
            for (int x = first; x <= last; x += 2) {
                if (x >= wholeFrom && x + 2 <= wholeTo) {
                    // A run of whole quads (as many as the batch has room for) is taken in one
                    // go unless early depth rejects one of them whole.
                    const int n = std::min((wholeTo - x) / 2 + 1, kQuadsPerBatch - b.quads);
                    bool taken;
                    cpu::RunForSimdLevel<TakeWholeQuadsBody>(b, x - first, n, x, y, +firstCorner,
                                                             +quadStep, depthTest, earlyDepth,
                                                             taken);
                    if (taken) {
                        x += 2 * (n - 1);
                        if (b.quads == kQuadsPerBatch)
                            FlushBatch(b, s, *target_, *states_, *stage_, registers_.data(),
                                       registerCount_);
                        continue;
                    }
                }
                uint32_t quadCoverage = 0xF;
                if (x < wholeFrom || x > wholeTo) {
                    quadCoverage = 0;
                    for (int k = 0; k < 4; ++k) {
                        const int px = x + (k & 1), r = k >> 1;
                        if (px >= spanStart[r] && px <= spanEnd[r]) quadCoverage |= 1u << k;
                    }
                }
                if (!quadCoverage) continue;
                const int q = b.quads;
                const size_t i = static_cast<size_t>(x - first);
                if (depthTest) {
                    float* z = &b.z[static_cast<size_t>(4 * q)];
                    std::memcpy(z, &b.rowDepth[0][i], 2 * sizeof(float));
                    std::memcpy(z + 2, &b.rowDepth[1][i], 2 * sizeof(float));
                    if (earlyDepth) {
                        const uint8_t* top = &b.rowPass[0][i];
                        const uint8_t* bottom = &b.rowPass[1][i];
                        quadCoverage &= static_cast<uint32_t>(top[0] | top[1] << 1 |
                                                              bottom[0] << 2 | bottom[1] << 3);
                    }
                    if (!quadCoverage) continue;
                }
                const double quadsRight = static_cast<double>(i / 2);
                for (int e = 0; e < 3; ++e)
                    b.quadEdge[static_cast<size_t>(e)][static_cast<size_t>(q)] =
                        firstCorner[e] + quadStep[e] * quadsRight;
                b.quadX[static_cast<size_t>(q)] = x;
                b.quadY[static_cast<size_t>(q)] = y;
                b.quadCoverage[static_cast<size_t>(q)] = static_cast<uint8_t>(quadCoverage);
                if (++b.quads == kQuadsPerBatch)
                    FlushBatch(b, s, *target_, *states_, *stage_, registers_.data(),
                               registerCount_);
            }
        }
        FlushBatch(b, s, *target_, *states_, *stage_, registers_.data(), registerCount_);
    }
}

namespace {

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
        const uint32_t components = stage.program ? stage.program->inputComponents(reg) : 0xFu;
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
    const Color color = stage.program->ShadeColor(b.in, stage.constants, stage.samplers, b.out);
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
    Write(b, target, states, color, packed, killed, stage.program && stage.program->writesDepth());
    b.quads = 0;
}

}  // namespace

}  // namespace gpu
