// The morph schedule. The arithmetic is 32-bit float in a fixed order, so every build yields
// the same bits; the folder is compiled without floating-point contraction for that reason.
#include "model/coefficients.h"

#include <cstdlib>

namespace {

int DrawRandomRow() {
    return std::rand() % kSetCount;
}

}  // namespace

MorphWindow CreateMorphWindow() {
    MorphWindow window{};
    window.p0 = DrawRandomRow();
    window.p1 = DrawRandomRow();
    window.p2 = DrawRandomRow();
    window.p3 = DrawRandomRow();
    window.frame = 0;
    return window;
}

CoefficientSet MorphStep(MorphWindow& window) {
    // The counter advances before use: the first frame is already 1/800 into the segment.
    ++window.frame;
    if (window.frame >= kFramesPerSegment) {
        window.p0 = window.p1;
        window.p1 = window.p2;
        window.p2 = window.p3;
        window.p3 = DrawRandomRow();
        window.frame = 0;
    }
    const float t = static_cast<float>(window.frame) / static_cast<float>(kFramesPerSegment);

    const CoefficientSet& s0 = kCoefficientSets[window.p0];
    const CoefficientSet& s1 = kCoefficientSets[window.p1];
    const CoefficientSet& s2 = kCoefficientSets[window.p2];
    const CoefficientSet& s3 = kCoefficientSets[window.p3];
    CoefficientSet blended;
    for (int k = 0; k < 12; ++k) {
        blended.c[k] = CubicBlend(s0.c[k], s1.c[k], s2.c[k], s3.c[k], t);
    }
    return blended;
}

float CubicBlend(float y0, float y1, float y2, float y3, float t) {
    // Each step is its own float statement so that no step is fused or kept wider.
    const float a0 = ((y3 - y2) + y1) - y0;
    const float a1 = (y0 - y1) - a0;
    const float a2 = y2 - y0;
    const float t2 = t * t;
    const float cubic = (a0 * t) * t2;
    const float square = a1 * t2;
    const float linear = a2 * t;
    return ((cubic + square) + linear) + y1;
}
