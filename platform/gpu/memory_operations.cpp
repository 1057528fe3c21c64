/*
 * Fills and copies pixels with plain loops on the calling thread. A fill is cut to its area and
 * walks colour and depth together row by row, though either may be absent and their sizes may
 * differ. A copy maps each destination pixel's centre back into the source rectangle and picks or
 * blends texels there, with a shorter path when nothing is scaled. Pitches count elements, not
 * bytes.
 */
#include "platform/gpu/memory_operations.h"

#include <algorithm>
#include <cmath>

namespace gpu {

namespace {

// Bilinear sample of the source at continuous texel position (u, v), texel centres at +0.5,
// clamped to the copied rectangle.
uint32_t SampleLinear(const CopyCall& copy, double u, double v) {
    const RECT& area = copy.from;
    // Shifts to a scale where whole numbers are texel centres: u = 1.0 gives x = 0.5, so texels 0
    // and 1 weigh half each.
    const double x = u - 0.5, y = v - 0.5;
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    auto texel = [&](int tx, int ty) {
        tx = std::clamp<int>(tx, area.left, area.right - 1);
        ty = std::clamp<int>(ty, area.top, area.bottom - 1);
        return copy.source[static_cast<size_t>(ty) * copy.sourcePitch + tx];
    };
    const uint32_t p00 = texel(x0, y0), p10 = texel(x0 + 1, y0), p01 = texel(x0, y0 + 1),
                   p11 = texel(x0 + 1, y0 + 1);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        auto c = [shift](uint32_t p) { return static_cast<double>((p >> shift) & 0xFF); };
        const double top = c(p00) + (c(p10) - c(p00)) * fx;
        const double bottom = c(p01) + (c(p11) - c(p01)) * fx;
        const double value = top + (bottom - top) * fy;
        // Adding 0.5 before truncation rounds to nearest, so 127.5 becomes 128; the clamp keeps a
        // channel within its eight bits.
        out |= static_cast<uint32_t>(std::clamp(value + 0.5, 0.0, 255.0)) << shift;
    }
    return out;
}

}  // namespace

void FillRectangle(const FillCall& fill, LONG left, LONG top, LONG right, LONG bottom) {
    const RECT& area = fill.area;
    left = std::max(left, area.left);
    top = std::max(top, area.top);
    right = std::min(right, area.right);
    bottom = std::min(bottom, area.bottom);
    // Without a depth buffer this is at most 0, and with one narrower than the colour target the
    // depth row stops at its own width.
    const LONG depthRight = std::min<LONG>(right, fill.depth ? fill.depthWidth : 0);
    for (LONG y = top; y < bottom; ++y) {
        if (fill.pixels) {
            uint32_t* row = fill.pixels + static_cast<size_t>(y) * fill.pitch;
            // A rectangle wholly outside the area can end up with right below left; the max makes
            // that an empty range, where std::fill would otherwise run past the row.
            std::fill(row + left, row + std::max(left, right), fill.pixel);
        }
        if (fill.depth && y < fill.depthHeight && depthRight > left) {
            float* row = fill.depth + static_cast<size_t>(y) * fill.depthPitch;
            std::fill(row + left, row + depthRight, fill.depthValue);
        }
    }
}

void FillInMemory(const FillCall& fill) {
    if (fill.rects.empty()) {
        FillRectangle(fill, fill.area.left, fill.area.top, fill.area.right, fill.area.bottom);
        return;
    }
    for (const D3DRECT& r : fill.rects) FillRectangle(fill, r.x1, r.y1, r.x2, r.y2);
}

void CopyInMemory(const CopyCall& copy) {
    const RECT &from = copy.from, &to = copy.to;
    const int fromW = from.right - from.left, fromH = from.bottom - from.top;
    const int toW = to.right - to.left, toH = to.bottom - to.top;
    // At equal size each pixel centre falls on a texel centre, where nearest and linear both
    // return the texel itself, so the filter need not be looked at.
    const bool sameSize = fromW == toW && fromH == toH;
    const uint32_t alpha = copy.opaqueDestination ? 0xFF000000u : 0u;
    for (int y = 0; y < toH; ++y) {
        uint32_t* row =
            copy.destination + static_cast<size_t>(to.top + y) * copy.destinationPitch + to.left;
        if (sameSize) {
            const uint32_t* in =
                copy.source + static_cast<size_t>(from.top + y) * copy.sourcePitch + from.left;
            for (int x = 0; x < toW; ++x) row[x] = in[x] | alpha;
            continue;
        }
        const double v = from.top + (y + 0.5) * fromH / toH;
        for (int x = 0; x < toW; ++x) {
            // Four texels copied to two pixels, from left 0, give u = 1.0 and 3.0: nearest takes
            // texels 1 and 3, linear averages 0 with 1 and 2 with 3.
            const double u = from.left + (x + 0.5) * fromW / toW;
            uint32_t pixel;
            if (copy.filter == D3DTEXF_LINEAR) {
                pixel = SampleLinear(copy, u, v);
            } else {
                const int sx = std::min(static_cast<int>(u), static_cast<int>(from.right) - 1);
                const int sy = std::min(static_cast<int>(v), static_cast<int>(from.bottom) - 1);
                pixel = copy.source[static_cast<size_t>(sy) * copy.sourcePitch + sx];
            }
            row[x] = pixel | alpha;
        }
    }
}

}  // namespace gpu
