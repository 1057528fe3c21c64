// The built-in table of quadratic-map coefficient sets and the morph that blends them into one
// smoothly changing set per frame.
#pragma once

constexpr int kSetCount = 84;
constexpr int kFramesPerSegment = 800;

// The range the table's values were drawn from (tools/coefficient_table); every value lies in it.
constexpr double kLowestTableValue = -2.455278;
constexpr double kHighestTableValue = 2.61491;

// x' = c0 + c1·x² + c2·y² + c3·x·y + c4·x + c5·y
// y' = c6 + c7·x² + c8·y² + c9·x·y + c10·x + c11·y
struct CoefficientSet {
    float c[12];
};
static_assert(sizeof(CoefficientSet) == 48, "the table is 48 bytes per row, no padding");

extern const CoefficientSet kCoefficientSets[kSetCount];

// Four table rows, oldest first; the current segment runs from row p1 to row p2.
struct MorphWindow {
    int p0, p1, p2, p3;
    int frame;  // frames into the current segment, 0 to kFramesPerSegment - 1
};

// Draws four random rows with rand() (p0 first) and starts at frame 0.
MorphWindow CreateMorphWindow();

// Advances the window by one frame (sliding it and drawing one new row every
// kFramesPerSegment frames) and returns that frame's blended set.
CoefficientSet MorphStep(MorphWindow& window);

// Four-point cubic through y1 (t = 0) and y2 (t = 1), with end slopes y2 - y0 and y3 - y1.
float CubicBlend(float y0, float y1, float y2, float y3, float t);
