// GLSL functions that give shader-model-2 instructions Direct3D 9's meaning where GLSL's own
// built-ins leave the case undefined or answer differently. Every translated program starts
// with them; the values match the software GPU's shader VM:
//   d3d_sat(x)      saturate, NaN -> 0
//   d3d_rcp(x)      1/x, 1/+0 = +inf, 1/-0 = -inf
//   d3d_rsq(x)      1/sqrt|x|, 0 -> +inf
//   d3d_log(x)      log2|x|, 0 -> -FLT_MAX, inf -> +inf, NaN stays NaN; denormals exact even
//                   where the GPU flushes them (the bits are read, not the value)
//   d3d_pow(a, b)   |a|^b with C's pow cases for 0, 1 and a zero exponent
//   d3d_min/max     a < b ? a : b and a >= b ? a : b, per component
//   d3d_mova(x)     round half away from zero, clamped to +-2^20, NaN -> 0
#pragma once

namespace gpu::opengl {

extern const char kGlslD3DFunctions[];

}  // namespace gpu::opengl
