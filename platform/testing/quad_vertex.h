// The saver's quad layout for tests and fuzz targets that draw through the device without the
// saver's code: one stream of a position, then a texture coordinate.
#pragma once

#include <d3d9.h>

#include <cstddef>

namespace d3d9::test {

struct QuadVertex {
    float x, y, z, u, v;
};

// The declaration of QuadVertex, as the saver declares its own vertices.
inline constexpr D3DVERTEXELEMENT9 kQuadVertexElements[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, offsetof(QuadVertex, u), D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD,
     0},
    D3DDECL_END()};

}  // namespace d3d9::test
