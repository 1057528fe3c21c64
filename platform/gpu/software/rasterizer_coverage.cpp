// Coverage: for each band of rows, the pixels each triangle covers, row pair by row pair, the
// depth of the row and the early depth test, gathered into batches of 2x2 quads for the pixel
// stage; and the deferred clears of the band's rows.
#pragma GCC optimize("fp-contract=off")  // the same bits whichever processor variant runs

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/cpu/simd_level.h"
#include "platform/gpu/software/rasterizer.h"
#include "platform/gpu/software/rasterizer_stages.h"
#include "platform/gpu/software/tuning.h"

namespace gpu::software {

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
    const bool earlyDepth =
        depthTest && !(stage_->program && SoftwareProgram(*stage_)->writesDepth());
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

}  // namespace gpu::software
