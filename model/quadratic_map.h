// The picture's formula, one plane point at a time: the quadratic map iterated as the pixel
// program iterates it, then the logarithmic palette coordinates. The saver computes this on the
// graphics processor; this is the reference that the table generator and the tests of the
// drawn picture compute it with.
#pragma once

#include "model/coefficients.h"

constexpr int kMapIterations = 4;
constexpr float kPaletteScale = 0.07f;

struct PlanePoint {
    float x, y;
};

// One step of the map, each sum rounded in the pixel program's order: the constant and the
// second-order terms first, x² then y² then x·y, and then the two first-order terms.
PlanePoint MapStep(const CoefficientSet& set, PlanePoint p);

// kMapIterations steps of the map.
PlanePoint IterateMap(const CoefficientSet& set, PlanePoint p);

// The palette coordinates of an iterated point, 0.07 · ln|x| and 0.07 · ln|y|: not finite
// where a coordinate is 0, infinite or not a number. The palette wraps them around.
PlanePoint PaletteCoordinates(PlanePoint p);
