/*
 * Builds two token streams and the constants for the first. The pixel program's four passes are
 * unrolled while it is assembled, so the stream holds no loop. It defines c4 itself and expects
 * c0-c3 as QuadraticMapConstants lays them out.
 */
#include "platform/testing/shader_example_programs.h"

#include <numbers>

#include "platform/testing/sm2_assembler.h"

namespace gpu::examples {

using namespace sm2;
using namespace sm2::testing;

std::vector<uint32_t> QuadraticMapPixelProgram() {
    // About 0.0485: at |x| = 2 the log instruction yields 1, and 0.07 · ln 2 is the same 0.0485.
    const float scale = 0.07f * std::numbers::ln2_v<float>;  // ln x = log2 x · ln 2
    Assembler a(kPixelShaderVersion20);
    a.Def(4, 1.0f, 0.0f, scale, 0.0f);
    a.Dcl(kParameterBit, Dst(RegisterType::Texture, 0, 0x3));
    a.DclSampler2D(0);
    a.Op(Opcode::Mov, {R(0, 0x3), t(0)});
    // Written once: the loop touches only r1.yzw, so the 1 of the constant term survives all four
    // passes.
    a.Op(Opcode::Mov, {R(1, 0x1), c(4, X)});
    for (int i = 0; i < 4; ++i) {
        a.Op(Opcode::Mul, {R(1, 0x2), r(0, X), r(0, X)});        // x²
        a.Op(Opcode::Mul, {R(1, 0x4), r(0, Y), r(0, Y)});        // y²
        a.Op(Opcode::Mul, {R(1, 0x8), r(0, X), r(0, Y)});        // x·y
        a.Op(Opcode::Dp4, {R(2, 0x1), r(1), c(0)});              // dot(v, cx1)
        a.Op(Opcode::Dp4, {R(2, 0x2), r(1), c(2)});              // dot(v, cy1)
        a.Op(Opcode::Dp2Add, {R(3, 0x1), r(0), c(1), r(2, X)});  // + dot(p, cx2)
        a.Op(Opcode::Dp2Add, {R(3, 0x2), r(0), c(3), r(2, Y)});  // + dot(p, cy2)
        // Both new coordinates wait in r3 because the y' sum still reads the old r0.x.
        a.Op(Opcode::Mov, {R(0, 0x3), r(3)});
    }
    a.Op(Opcode::Log, {R(4, 0x1), r(0, X)});
    a.Op(Opcode::Log, {R(4, 0x2), r(0, Y)});
    a.Op(Opcode::Mul, {R(4, 0x3), r(4), c(4, Z)});
    a.Op(Opcode::Tex, {R(5), r(4), s(0)});
    a.Op(Opcode::Mov, {OC(0), r(5)});
    return a.End();
}

// k[0] to k[5] serve x' and k[6] to k[11] y'; with only k[4] and k[11] set to 1 the map returns
// its point unchanged.
std::array<std::array<float, 4>, 32> QuadraticMapConstants(const std::array<float, 12>& k) {
    std::array<std::array<float, 4>, 32> constants{};
    constants[0] = {k[0], k[1], k[2], k[3]};
    constants[1] = {k[4], k[5], 0.0f, 0.0f};
    constants[2] = {k[6], k[7], k[8], k[9]};
    constants[3] = {k[10], k[11], 0.0f, 0.0f};
    return constants;
}

std::vector<uint32_t> PassThroughVertexProgram() {
    Assembler a(kVertexShaderVersion20);
    a.Def(0, 1.0f, 0.0f, 0.0f, 0.0f);
    a.DclInput(DeclUsage::Position, 0, 0);
    a.DclInput(DeclUsage::TexCoord, 0, 1);
    a.Op(Opcode::Mov, {Dst(RegisterType::RastOut, 0, 0x7), v(0)});
    a.Op(Opcode::Mov, {Dst(RegisterType::RastOut, 0, 0x8), c(0, X)});
    a.Op(Opcode::Mov, {Dst(RegisterType::TexCrdOut, 0, 0x3), v(1)});
    return a.End();
}

}  // namespace gpu::examples
