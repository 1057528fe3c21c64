/*
 * Evaluates the map in float, where the parentheses fix the rounding order; IterateMap feeds each
 * MapStep result into the next.
 */
#include "model/quadratic_map.h"

#include <cmath>

PlanePoint MapStep(const CoefficientSet& set, PlanePoint p) {
    const float* c = set.c;
    const float xx = p.x * p.x, yy = p.y * p.y, xy = p.x * p.y;
    const float x = (c[0] + c[1] * xx + c[2] * yy + c[3] * xy) + (c[4] * p.x + c[5] * p.y);
    const float y = (c[6] + c[7] * xx + c[8] * yy + c[9] * xy) + (c[10] * p.x + c[11] * p.y);
    // Both sums read the old p, so y' does not depend on the new x'.
    return {x, y};
}

PlanePoint IterateMap(const CoefficientSet& set, PlanePoint p) {
    for (int i = 0; i < kMapIterations; ++i) p = MapStep(set, p);
    return p;
}

PlanePoint PaletteCoordinates(PlanePoint p) {
    return {kPaletteScale * std::log(std::fabs(p.x)), kPaletteScale * std::log(std::fabs(p.y))};
}
