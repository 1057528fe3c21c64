/*
 * Lists the corners so that both strip triangles share the top-left to bottom-right diagonal.
 */
#include "render/screen_quad.h"

const ScreenVertex kScreenQuad[kScreenQuadVertexCount] = {
    {{1.0f, 1.0f, 0.0f}, {2.0f, 2.0f}},
    {{-1.0f, 1.0f, 0.0f}, {-2.0f, 2.0f}},
    {{1.0f, -1.0f, 0.0f}, {2.0f, -2.0f}},
    {{-1.0f, -1.0f, 0.0f}, {-2.0f, -2.0f}},
};
