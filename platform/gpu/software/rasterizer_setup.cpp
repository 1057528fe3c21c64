// Triangle set-up and clipping: corners to the screen in sub-pixel fixed point, culling, edge
// functions with the top-left rule, the depth plane and the pixel bounds; triangles crossing
// the near or far plane or the guard band are clipped first.
#pragma GCC optimize("fp-contract=off")  // the same bits whichever processor variant runs

#include <algorithm>
#include <cmath>

#include "platform/gpu/software/rasterizer.h"
#include "platform/gpu/software/rasterizer_stages.h"
#include "platform/gpu/software/tuning.h"

namespace gpu::software {

namespace {

constexpr double kSubpixel = 1 << kSubpixelBits;

}  // namespace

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
}  // namespace gpu::software
