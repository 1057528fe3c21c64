// The one quad that covers the render target: clip-space positions with the plane point of
// each corner as its texture coordinate.
#pragma once

struct ScreenVertex {
    float position[3];  // x, y, z in clip space
    float texCoord[2];  // the plane point, twice the position
};
static_assert(sizeof(ScreenVertex) == 20, "the vertex declaration expects 20-byte vertices");

const int kScreenQuadVertexCount = 4;
// Drawn as a triangle strip: (0, 1, 2) and (1, 2, 3).
extern const ScreenVertex kScreenQuad[kScreenQuadVertexCount];
