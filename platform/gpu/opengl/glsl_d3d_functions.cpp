#include "platform/gpu/opengl/glsl_d3d_functions.h"

namespace gpu::opengl {

// Comparisons select with mix(a, b, bvec), which picks exactly one operand: clamp, min, max
// and sign leave NaN undefined in GLSL. min and max select the bits, not the floats: a
// compiler turns a float select on a comparison of the same two values into its own min or
// max, which answers differently for NaN (Mesa does).
const char kGlslD3DFunctions[] = R"(float d3d_inf() { return uintBitsToFloat(0x7F800000u); }
bool d3d_isnan(float x) { return (floatBitsToUint(x) & 0x7FFFFFFFu) > 0x7F800000u; }
vec4 d3d_sat(vec4 x) {
    vec4 positive = mix(vec4(0.0), x, greaterThan(x, vec4(0.0)));
    return mix(vec4(1.0), positive, lessThan(positive, vec4(1.0)));
}
vec4 d3d_select(bvec4 first, vec4 a, vec4 b) {
    uvec4 mask = uvec4(0u) - uvec4(first);
    return uintBitsToFloat((floatBitsToUint(a) & mask) | (floatBitsToUint(b) & ~mask));
}
vec4 d3d_min(vec4 a, vec4 b) { return d3d_select(lessThan(a, b), a, b); }
vec4 d3d_max(vec4 a, vec4 b) { return d3d_select(greaterThanEqual(a, b), a, b); }
vec4 d3d_sgn(vec4 x) {
    return mix(mix(vec4(0.0), vec4(1.0), greaterThan(x, vec4(0.0))), vec4(-1.0),
               lessThan(x, vec4(0.0)));
}
float d3d_rcp(float x) {
    if (x == 0.0) return uintBitsToFloat((floatBitsToUint(x) & 0x80000000u) | 0x7F800000u);
    return 1.0 / x;
}
float d3d_rsq(float x) {
    float a = abs(x);
    return a == 0.0 ? d3d_inf() : 1.0 / sqrt(a);
}
float d3d_log(float x) {
    uint bits = floatBitsToUint(x) & 0x7FFFFFFFu;
    if (bits == 0u) return -uintBitsToFloat(0x7F7FFFFFu);
    if (bits < 0x00800000u) return log2(float(bits)) - 149.0;
    if (bits == 0x7F800000u) return d3d_inf();
    if (bits > 0x7F800000u) return x;
    return log2(uintBitsToFloat(bits));
}
float d3d_pow(float a, float b) {
    float m = abs(a);
    if (b == 0.0 || m == 1.0) return 1.0;
    if (d3d_isnan(m) || d3d_isnan(b)) return m + b;
    if (m == 0.0) return b > 0.0 ? 0.0 : d3d_inf();
    return pow(m, b);
}
vec4 d3d_nrm(vec4 a) { return a * d3d_rsq(dot(a.xyz, a.xyz)); }
vec4 d3d_lit(vec4 a) {
    vec4 r = vec4(1.0, 0.0, 0.0, 1.0);
    if (a.x > 0.0) {
        r.y = a.x;
        if (a.y > 0.0) r.z = pow(a.y, clamp(a.w, -127.9961, 127.9961));
    }
    return r;
}
ivec4 d3d_mova(vec4 x) {
    bvec4 nan = greaterThan(floatBitsToUint(x) & uvec4(0x7FFFFFFFu), uvec4(0x7F800000u));
    vec4 c = mix(x, vec4(0.0), nan);
    c = mix(c, vec4(-1048576.0), lessThan(c, vec4(-1048576.0)));
    c = mix(c, vec4(1048576.0), greaterThan(c, vec4(1048576.0)));
    return ivec4(sign(c) * floor(abs(c) + 0.5));
}
)";

}  // namespace gpu::opengl
