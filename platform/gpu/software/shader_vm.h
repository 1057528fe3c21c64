// The software GPU's shader virtual machine: validated shader-model-2 token streams are
// translated once into this form and then run over vertices (one at a time) and over
// batches of 2x2 pixel quads (SIMD across the lanes of a batch).
//
// The rasterizer owns coverage and interpolation; this module owns instruction semantics
// and texture sampling. The two meet only through the types below.
//
// Accepted programs: vs_2_0 and ps_2_0 only (1.x, 2.x and 3.0 are refused with a reason).
// Arithmetic is IEEE single precision with no clamping other than the saturate modifier
// (which also turns NaN into 0), and the same bits on every processor:
//   log / logp: log2 |x| of the source's replicated component; log 0 = -FLT_MAX (as
//               Direct3D 9 documents it), log inf = +inf, NaN stays NaN; denormals exact.
//   exp / expp: 2^x.  rcp: 1/x (1/+0 = +inf, 1/-0 = -inf).  rsq: 1/sqrt|x| (0 -> +inf).
//   pow(a, b) = |a|^b.  frc(x) = x - floor(x).  sincos writes cos to .x and sin to .y.
//   min(a, b) = a < b ? a : b;  max(a, b) = a >= b ? a : b;  cmp: src0 >= 0 ? src1 : src2.
// A program's own def constants take precedence over the constants the device passes.
// Temps read before the program writes them read 0. Programs may be shared by threads:
// each thread shades with its own register file.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/bytecode/sm2_tokens.h"
#include "platform/gpu/draw.h"
#include "platform/gpu/programs.h"
#include "platform/gpu/sampling.h"
#include "platform/gpu/software/tuning.h"
#include "platform/gpu/surface_storage.h"

namespace gpu::software {

// ---- vertex programs ------------------------------------------------------------------------

// ---- pixel programs -------------------------------------------------------------------------

// A batch is kQuadsPerBatch 2x2 quads; lane 4q + k is pixel k of quad q, in the order
// top-left, top-right, bottom-left, bottom-right. Inputs and outputs are structure-of-arrays:
// component c of register r for lane l is at [r][c][l]. Every lane is shaded (activeQuads
// is for the rasterizer's bookkeeping); lanes of uncovered pixels only need finite-or-not
// values, never valid ones. kQuadsPerBatch is set in tuning.h.
constexpr int kLanes = 4 * kQuadsPerBatch;

using LaneVector = std::array<std::array<float, kLanes>, 4>;  // [component][lane]

struct PixelBatchInput {
    std::array<LaneVector, 8> texCoord;       // t0-t7 (only those the program reads are filled)
    std::array<LaneVector, 2> color;          // v0, v1
    std::bitset<kQuadsPerBatch> activeQuads;  // bit q: quad q holds at least one covered pixel
};

// Shade writes oC0 in full, and every other oC# the program writes; components the program
// leaves unwritten read 0. Other oC# are left untouched.
struct PixelBatchOutput {
    std::array<LaneVector, 4> color;  // oC0-oC3
    std::array<float, kLanes> depth;  // oDepth, when written
    std::bitset<kLanes> killedLanes;  // bit l: texkill discarded lane l (a masked component < 0)
};

class PixelProgram : public gpu::PixelProgram {
  public:
    static std::unique_ptr<PixelProgram> Translate(std::span<const uint32_t> tokens,
                                                   std::string& error);

    // Inputs the program declares: bit i = t#i, and v#i.
    virtual uint32_t texCoordInputMask() const = 0;
    virtual uint32_t colorInputMask() const = 0;
    // The components of an input register (0-7: t#, 8-9: v#) the program reads, bit c for
    // component c; the rasterizer interpolates only those. By default every component.
    virtual uint32_t inputComponents(int reg) const {
        const uint32_t declared =
            reg < 8 ? texCoordInputMask() >> reg : colorInputMask() >> (reg - 8);
        return declared & 1u ? 0xFu : 0u;
    }
    virtual uint32_t samplerMask() const = 0;
    virtual bool writesDepth() const = 0;

    // Shades one batch. `constants` holds the 32 c# registers; `samplers` 16 bindings.
    // Derivatives for texld's level of detail are taken within each quad.
    virtual void Shade(const PixelBatchInput& in, const std::array<float, 4>* constants,
                       const SamplerBinding* samplers, PixelBatchOutput& out) const = 0;

    // The lanes of oC0's four components.
    using ColorLanes = std::array<const float*, 4>;

    // Shades one batch for drawing: as Shade, but only the kills and oDepth go to `out`; oC0
    // is handed back where the program left it (valid until this thread's next batch), which
    // spares copying it. By default, Shade and out.color[0].
    virtual ColorLanes ShadeColor(const PixelBatchInput& in, const std::array<float, 4>* constants,
                                  const SamplerBinding* samplers, PixelBatchOutput& out) const {
        Shade(in, constants, samplers, out);
        return {out.color[0][0].data(), out.color[0][1].data(), out.color[0][2].data(),
                out.color[0][3].data()};
    }
};

// The software program a pixel stage carries: every program is made by the software GPU's
// translation (programs.h), which the OpenGL GPU also draws with where the GL refuses one.
inline const PixelProgram* SoftwareProgram(const PixelStage& stage) {
    return static_cast<const PixelProgram*>(stage.program);
}

}  // namespace gpu::software
