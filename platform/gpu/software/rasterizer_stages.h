// What the rasterizer's stages share: a triangle as set-up leaves it, each thread's batch of
// quads, and the hand-over from coverage to per-quad output. Only the rasterizer's own files
// include this.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/gpu/software/rasterizer.h"

namespace gpu::software {

// A triangle ready for scanning: edge functions over pixel coordinates, exact in doubles
// (integers below 2^53), and the attributes at its corners.
struct Rasterizer::Setup {
    double edgeA[3], edgeB[3], edgeC[3];  // E_k(x, y) = A x + B y + C at pixel (x, y)
    double edgeMin[3];  // covered when E_k >= edgeMin_k (0 on top-left edges, else 1)
    double invArea;
    double depthA, depthB, depthC;  // screen-space depth plane: z = A x + B y + C
    float z[3];
    float invW[3];
    std::array<std::array<float, kMaxAttributes>, 3> attr;
    int minX, minY, maxX, maxY;  // pixel bounds, inclusive, within the clip rectangle
};

struct Rasterizer::Scratch {
    PixelBatchInput in{};
    PixelBatchOutput out{};
    std::array<int, kQuadsPerBatch> quadX{};
    std::array<int, kQuadsPerBatch> quadY{};
    std::array<uint8_t, kQuadsPerBatch> quadCoverage{};  // bit k: pixel k of the quad is covered
    // The edge functions at each quad's top-left pixel: exact integers in doubles, so the
    // quad's other pixels, found by adding the steps, get the same values as evaluating each.
    alignas(64) std::array<std::array<double, kQuadsPerBatch>, 3> quadEdge{};
    alignas(64) std::array<float, kLanes> z{};
    std::array<std::vector<float>, 2> rowDepth;   // depth along the row pair being scanned
    std::array<std::vector<uint8_t>, 2> rowPass;  // 1 where that depth passes the depth test
    int quads = 0;
};

// Shades the batch gathered for one triangle and writes the pixels that survive, then empties
// the batch (rasterizer_quad_output.cpp).
void FlushBatch(Rasterizer::Scratch& b, const Rasterizer::Setup& s, const RenderTargetView& target,
                const RasterStates& states, const PixelStage& stage, const int* registers,
                int registerCount);

// Saturates and rounds the colours of lanes [0, lanes) to 32-bit pixels in `packed` (which
// holds kLanes words); an opaque target's alpha is 0xFF whatever the program gave.
void PackColors(const PixelProgram::ColorLanes& color, int lanes, bool opaque, uint32_t* packed);

}  // namespace gpu::software
