// What a draw hands a GPU besides its calls (backend.h): the target and its depth buffer, the
// fixed-function states in force, the shaded vertices and the pixel stage, and the rounding
// every GPU applies to what it stores.
#pragma once

#include <d3d9.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/gpu/sampling.h"
#include "platform/gpu/surface_storage.h"

namespace gpu {

class PixelProgram;

// A vertex as the device's vertex processing leaves it.
struct VertexOutput {
    std::array<float, 4> position{};                 // oPos, clip space
    std::array<std::array<float, 4>, 2> color{};     // oD0, oD1
    std::array<std::array<float, 4>, 8> texCoord{};  // oT0-oT7
    float fog = 0.0f;
    float pointSize = 0.0f;
};

struct RenderTargetView {
    SurfaceStorage* colorStorage = nullptr;  // the target and its depth buffer as surfaces
    SurfaceStorage* depthStorage = nullptr;
    uint32_t* pixels = nullptr;  // 0xAARRGGBB words
    int pitch = 0;               // in words
    int width = 0;
    int height = 0;
    bool opaque = false;     // X8R8G8B8: alpha written as 0xFF
    float* depth = nullptr;  // null: no depth buffer
    int depthPitch = 0;
    int depthBits = 0;
    // Deferred clears of the whole target and of the depth buffer (the target's size): the
    // draw writes every row of them, band by band, before drawing there.
    std::optional<uint32_t> pixelFill;
    std::optional<float> depthFill;
};

struct RasterStates {
    DWORD cullMode = D3DCULL_CCW;
    bool depthTest = false;
    bool depthWrite = false;
    DWORD depthFunc = D3DCMP_LESSEQUAL;
    DWORD colorWriteMask = 0xF;
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    uint32_t alphaRef = 0;  // 0-255, compared with the output alpha rounded to 8 bits
    bool blend = false;
    DWORD srcBlend = D3DBLEND_ONE;
    DWORD destBlend = D3DBLEND_ZERO;
    DWORD blendOp = D3DBLENDOP_ADD;
    D3DVIEWPORT9 viewport{};
    RECT clip{};  // pixels drawn: [left, right) x [top, bottom), within the target
};

struct PixelStage {
    const PixelProgram* program = nullptr;  // null: the interpolated diffuse colour
    std::span<const uint32_t> tokens;       // the program's token stream
    const std::array<float, 4>* constants = nullptr;
    const SamplerBinding* samplers = nullptr;
};

// Rounds a shader output to an 8-bit channel: saturated to [0, 1], NaN as 0, to nearest.
inline uint32_t ToUnorm8(float v) {
    const float s = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return static_cast<uint32_t>(
        static_cast<int32_t>(s * 255.0f + 0.5f));  // signed: vectorises everywhere
}

// A depth value as a buffer of `bits` bits stores it: saturated to [0, 1] (NaN as 0) and
// rounded to the nearest of its 2^bits - 1 steps; 32 bits keep the float.
inline float QuantizeDepth(float z, int bits) {
    z = z > 0.0f ? (z < 1.0f ? z : 1.0f) : 0.0f;
    if (bits >= 32) return z;
    const double scale = static_cast<double>((1u << bits) - 1);
    // Depth formats have at most 24 bits, so the step count fits an int32 (which vectorises).
    return static_cast<float>(static_cast<double>(static_cast<int32_t>(z * scale + 0.5)) / scale);
}

}  // namespace gpu
