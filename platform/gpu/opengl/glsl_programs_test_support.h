// Small hand-assembled programs for the translator's tests: every instruction, modifier and
// register kind the validator accepts, a few to a program. Pixel programs read t0 and t1
// (any values, infinities and NaN included), t2 (values in [-3, 3]), t3 (texture coordinates
// (u w, v w, bias, w)) and v0, and constants c0-c7; they write oC0.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/testing/sm2_assembler.h"

namespace gpu::opengl::testing {

// Assembles named shader-model-2 token streams in memory. Pixel(), and a lambda like it for vertex
// programs, emit the declarations, let a callback append instructions, and close the stream with
// End(). The operand helpers only pack register, mask, swizzle and modifier into tokens, so a
// callback reads much like assembly. The two list functions share no state and build a new list at
// each call; a test loops over a list, runs the tokens and uses the name to say which program
// differed. Inside a callback order counts: temporaries gather results that later instructions
// copy to an output.
struct TestProgram {
    std::string name;
    std::vector<uint32_t> tokens;
};

namespace programs {

using namespace sm2;
using namespace sm2::testing;

inline uint32_t OPos(uint32_t mask = kWriteMaskAll) {
    return Dst(RegisterType::RastOut, 0, mask);
}
inline uint32_t OT(uint32_t n, uint32_t mask = kWriteMaskAll, uint32_t modifier = 0) {
    return Dst(RegisterType::TexCrdOut, n, mask, modifier);
}
inline uint32_t OD(uint32_t n, uint32_t mask = kWriteMaskAll, uint32_t modifier = 0) {
    return Dst(RegisterType::AttrOut, n, mask, modifier);
}
// Only sets the flag on the source token. The index register must follow as an operand of its own,
// so Relative(c(4)), A0(0) reads c[4 + a0.x].
inline uint32_t Relative(uint32_t source) {
    return source | kRelativeAddressing;
}
// In a vertex shader the address register has the register type number that texture coordinates
// have in a pixel shader, hence Texture here. The one component is repeated in all four places
// because the index is a scalar.
inline uint32_t A0(uint32_t component) {
    return Src(RegisterType::Texture, 0, Swizzle(component, component, component, component));
}
// The loop counter serves twice: as the first operand of loop, and as the index after a relative
// constant inside that loop.
inline uint32_t AL() {
    return Src(RegisterType::Loop, 0, X);
}
inline uint32_t I(uint32_t n) {
    return Src(RegisterType::ConstInt, n);
}
inline uint32_t B(uint32_t n) {
    return Src(RegisterType::ConstBool, n);
}
inline uint32_t L(uint32_t n) {
    return Src(RegisterType::Label, n);
}

// The arguments name the source component that lands in x, y, z and w, in that order: kYzxw turns
// (1, 2, 3, 4) into (2, 3, 1, 4), and kWzyx reverses it.
constexpr uint32_t kYzxw = Swizzle(1, 2, 0, 3), kZxyw = Swizzle(2, 0, 1, 3),
                   kWzyx = Swizzle(3, 2, 1, 0);

// A pixel program with t0-t3, v0 and s0 declared around `body`.
inline std::vector<uint32_t> Pixel(const std::function<void(Assembler&)>& body) {
    // Declarations must precede the instructions in the token stream, so the body runs after them.
    // All the inputs are declared whether the body reads them or not. The matrix program on t1
    // relies on the declarations ending at t3: its four rows are t1 to t4.
    Assembler a(kPixelShaderVersion20);
    for (uint32_t n = 0; n < 4; ++n) a.DclTexCoord(n);
    a.DclColor(0);
    a.DclSampler2D(0);
    body(a);
    return a.End();
}

}  // namespace programs

// Pixel programs that write oC0 (some through partial masks, some killing pixels).
inline std::vector<TestProgram> PixelTestPrograms() {
    using namespace programs;
    using sm2::Opcode;
    // The operand list is captured by reference, which holds because Pixel() calls the body before
    // it returns, while the caller's list still exists.
    auto one = [](std::string name, Opcode op, std::initializer_list<uint32_t> operands) {
        return TestProgram{std::move(name), Pixel([&](Assembler& a) { a.Op(op, operands); })};
    };
    // Operands are picked for the values they carry. Negative zero comes from negating c1.x, as
    // interpolation would turn a -0 input into +0; the zero vector for nrm is c7, which the
    // differential test leaves at 0. Pow runs once on the bounded t2 and once on t0 and t1 with
    // their infinities and NaN.
    return {
        one("mov", Opcode::Mov, {OC(0), t(0)}),
        one("negate", Opcode::Mov, {OC(0), t(0, kSwizzleIdentity, SourceModifier::Negate)}),
        one("abs modifier", Opcode::Mov, {OC(0), t(1, kSwizzleIdentity, SourceModifier::Abs)}),
        one("abs negate", Opcode::Mov, {OC(0), t(0, kWzyx, SourceModifier::AbsNegate)}),
        one("swizzles", Opcode::Mad, {OC(0), t(0, kYzxw), t(1, kZxyw), v(0, W)}),
        one("add", Opcode::Add, {OC(0), t(0), t(1)}),
        one("sub", Opcode::Sub, {OC(0), t(0), t(1, kWzyx)}),
        one("mul", Opcode::Mul, {OC(0), t(0), t(1)}),
        one("mad", Opcode::Mad, {OC(0), t(0), t(1), c(0)}),
        one("min", Opcode::Min, {OC(0), t(0), t(1)}),
        one("max", Opcode::Max, {OC(0), t(0), t(1)}),
        one("lrp", Opcode::Lrp, {OC(0), v(0), t(2), t(2, kWzyx)}),
        one("cmp", Opcode::Cmp, {OC(0), t(0), t(1), c(1)}),
        one("frc", Opcode::Frc, {OC(0), t(2)}),
        one("abs", Opcode::Abs, {OC(0), t(0)}),
        one("rcp", Opcode::Rcp, {OC(0), t(0, X)}),
        one("rcp negative zero", Opcode::Rcp, {OC(0), c(1, X, SourceModifier::Negate)}),
        one("rsq", Opcode::Rsq, {OC(0), t(0, Y)}),
        one("exp", Opcode::Exp, {OC(0), t(2, Z)}),
        one("log", Opcode::Log, {OC(0), t(0, X)}),
        one("log of y", Opcode::Log, {OC(0), t(1, Y)}),
        one("pow", Opcode::Pow, {OC(0), t(2, X), t(2, Y)}),
        one("pow specials", Opcode::Pow, {OC(0), t(0, Z), t(1, W)}),
        one("dp3", Opcode::Dp3, {OC(0), t(2), t(2, kZxyw)}),
        one("dp4", Opcode::Dp4, {OC(0), t(2), c(2)}),
        one("dp2add", Opcode::Dp2Add, {OC(0), t(2), c(0), t(2, W)}),
        one("m4x4", Opcode::M4x4, {OC(0), t(2), c(0)}),
        {"m4x3 m3x4 m3x3 m3x2", Pixel([](Assembler& a) {
             // Each mask is as wide as the matrix has rows: 0x7 for three, 0x3 for two. Rows are
             // consecutive registers, so m4x3 reads c0 to c2 and m3x4 reads c3 to c6.
             a.Op(Opcode::M4x3, {R(0, 0x7), t(2), c(0)});
             a.Op(Opcode::M3x4, {R(1), t(2), c(3)});
             a.Op(Opcode::M3x3, {R(2, 0x7), r(1), c(4, kSwizzleIdentity, SourceModifier::Negate)});
             a.Op(Opcode::M3x2, {R(3, 0x3), r(0), c(1)});
             a.Op(Opcode::Add, {R(0), r(0), r(1)});
             a.Op(Opcode::Mad, {OC(0), r(2), r(3, X), r(0)});
         })},
        one("matrix rows past the declared inputs", Opcode::M4x4, {OC(0), t(2), t(1)}),
        {"crs", Pixel([](Assembler& a) {
             // Fills r0 first, so that y and w, which the 0x5 mask below skips, must still hold
             // c0's values at the end: -1.25 and 3 with the differential test's constants.
             a.Op(Opcode::Mov, {R(0), c(0)});
             // Crossing t2 with its own reversal does not cancel out: x becomes y*y - z*z and z
             // becomes x*z - y*w.
             a.Op(Opcode::Crs, {R(0, 0x5), t(2), t(2, kWzyx)});
             a.Op(Opcode::Mov, {OC(0), r(0)});
         })},
        one("nrm", Opcode::Nrm, {OC(0), t(2)}),
        one("nrm of zero", Opcode::Nrm, {OC(0), c(7)}),
        {"sincos", Pixel([](Assembler& a) {
             // Sincos writes only the cosine to x and the sine to y, so z and w must keep c1's
             // values. The shader model 2.0 form takes two constant operands after the angle.
             a.Op(Opcode::Mov, {R(0), c(1)});
             a.Op(Opcode::SinCos, {R(0, 0x3), t(2, Y), c(5), c(6)});
             a.Op(Opcode::Mov, {OC(0), r(0)});
         })},
        {"write masks", Pixel([](Assembler& a) {
             // The add replaces y and w (mask 0xA). The mul then puts w*w into x, since kWzyx
             // delivers w as the first component, and z is still c0.z.
             a.Op(Opcode::Mov, {R(0), c(0)});
             a.Op(Opcode::Add, {R(0, 0xA), t(0), t(1)});
             a.Op(Opcode::Mul, {R(0, 0x1), r(0, kWzyx), r(0, kWzyx)});  // reads its old value
             a.Op(Opcode::Mov, {OC(0, 0x7), r(0)});                     // oC0.w stays 0
         })},
        one("saturate", Opcode::Add, {OC(0, kWriteMaskAll, kResultSaturate), t(0), t(1)}),
        {"partial precision and saturate", Pixel([](Assembler& a) {
             a.Op(Opcode::Mul, {R(0, kWriteMaskAll, kResultPartialPrecision), t(2), t(2)});
             // The argument is a square, so the log spans both sides of the clamp: t2.x = 0.5
             // gives log2(0.25) = -2, stored as 0, and 1.5 gives about 1.17, stored as 1.
             a.Op(Opcode::Log, {R(0, 0x1, kResultSaturate | kResultPartialPrecision), r(0, X)});
             a.Op(Opcode::Mov, {OC(0), r(0)});
         })},
        {"temps start at zero", Pixel([](Assembler& a) {
             // Reads r3 before anything has written it and writes only x and y, so the result must
             // be (t2.x, t2.y, 0, 0).
             a.Op(Opcode::Add, {R(3, 0x3), r(3), t(2)});
             a.Op(Opcode::Mov, {OC(0), r(3)});
         })},
        {"def constants", Pixel([](Assembler& a) {
             // The def must win over the c2 the caller supplies. The differential test passes (1,
             // 2, -1, 0.5) there, so a program that ignored the def would give other results.
             a.Def(2, 0.25f, -3.5f, 1e20f, -0.0f);
             a.Op(Opcode::Mad, {OC(0), c(2), t(2), c(0)});
         })},
        one("texld", Opcode::Tex, {R(0), t(3), s(0)}),
        {"texld through a temp", Pixel([](Assembler& a) {
             a.Op(Opcode::Mov, {R(1), t(3)});
             a.Op(Opcode::Tex, {R(0), r(1), s(0)});
             a.Op(Opcode::Mov, {OC(0), r(0)});
         })},
        {"texldp", Pixel([](Assembler& a) {
             // Projection divides by t3.w before sampling. The differential test keeps w at 1, 2
             // or 4, so the division is exact and lands back on a texel centre.
             a.Op(Opcode::Tex, {R(0), t(3), s(0)}, kTexLdProject);
             a.Op(Opcode::Mov, {OC(0), r(0)});
         })},
        {"texldb", Pixel([](Assembler& a) {
             a.Op(Opcode::Tex, {R(0), t(3), s(0)}, kTexLdBias);
             a.Op(Opcode::Mov, {OC(0), r(0)});
         })},
        {"texkill", Pixel([](Assembler& a) {
             // Texkill takes its register as a destination token, and the mask picks the
             // components tested: a negative x or y kills the pixel, whatever z and w hold.
             a.Op(Opcode::TexKill, {Dst(RegisterType::Texture, 2, 0x3)});
             a.Op(Opcode::Mov, {OC(0), t(2)});
         })},
        {"texkill of a temp", Pixel([](Assembler& a) {
             a.Op(Opcode::Sub, {R(0), t(2), c(1)});
             // Tests z alone. With c1.z = 0.75, a t2.z of 0.5 leaves -0.25 and kills the pixel,
             // while 1.0 leaves 0.25 and keeps it.
             a.Op(Opcode::TexKill, {R(0, 0x4)});
             a.Op(Opcode::Mov, {OC(0), r(0)});
         })},
    };
}

// Vertex programs: flow control, relative addressing and the vertex-only instructions.
inline std::vector<TestProgram> VertexTestPrograms() {
    using namespace programs;
    using sm2::Opcode;
    auto vertex = [](const std::function<void(Assembler&)>& body) {
        // The last argument of each declaration is the input register, giving v0, v1 and v5. The
        // gap means a register number cannot be taken for the position in the declaration list.
        Assembler a(kVertexShaderVersion20);
        a.DclInput(DeclUsage::Position, 0, 0);
        a.DclInput(DeclUsage::TexCoord, 0, 1);
        a.DclInput(DeclUsage::Color, 0, 5);
        body(a);
        return a.End();
    };
    return {
        {"matrix transform", vertex([](Assembler& a) {
             a.Op(Opcode::M4x4, {OPos(), v(0), c(0)});
             a.Op(Opcode::Mov, {OT(0, 0x3), v(1)});
             a.Op(Opcode::Mov, {OD(0), v(5)});
         })},
        {"vertex arithmetic", vertex([](Assembler& a) {
             a.Op(Opcode::Slt, {R(0), v(0), c(1)});
             a.Op(Opcode::Sge, {R(1), v(0), c(1, Swizzle(1, 3, 0, 0))});
             // Sgn takes two scratch temporaries and may leave anything in them, so r3 and r4 get
             // their real values only afterwards, from lit and dst.
             a.Op(Opcode::Sgn, {R(2), v(1), r(3), r(4)});
             a.Op(Opcode::Lit, {R(3), v(5)});
             a.Op(Opcode::Dst, {R(4), r(0), r(1)});
             a.Op(Opcode::Expp, {R(5, 0x1), v(0, Y)});
             a.Op(Opcode::Logp, {R(5, 0x2), v(0, Swizzle(2, 0, 0, 0))});
             // Every component starts from a constant: a GL compiler may fold 0 x to 0 for
             // a component it knows is 0, where x may be infinite.
             a.Op(Opcode::Mov, {R(6), c(1)});
             a.Op(Opcode::Crs, {R(6, 0x7), r(0), r(1)});
             a.Op(Opcode::Nrm, {R(7), r(6)});
             a.Op(Opcode::Mov, {R(8), c(2)});
             a.Op(Opcode::SinCos, {R(8, 0x3), v(0, W), c(5), c(6)});
             a.Op(Opcode::Mov, {R(9), c(3)});
             a.Op(Opcode::Pow, {R(9, 0x4), v(0), v(1, Z)});
             a.Op(Opcode::Frc, {R(10, 0x8, kResultSaturate), v(0)});
             // These four outputs together take in r0 to r10, so the result of each instruction
             // above reaches an output. A new temporary needs a place here too.
             a.Op(Opcode::Add, {OT(0), r(0), r(1)});
             a.Op(Opcode::Mad, {OT(1), r(2), r(3), r(4)});
             a.Op(Opcode::Mad, {OT(2), r(5), r(6), r(7)});
             a.Op(Opcode::Mad, {OT(7), r(8), r(9), r(10)});
             a.Op(Opcode::Mov, {OPos(), v(0)});
             a.Op(Opcode::Mov, {Dst(RegisterType::RastOut, 1, 0x1), v(1, Z)});  // oFog
             a.Op(Opcode::Mov, {Dst(RegisterType::RastOut, 2, 0x2), c(1)});     // oPts
             a.Op(Opcode::Mov, {OD(1, 0x7, kResultSaturate), v(5)});
         })},
        {"matrix rows past the declared inputs", vertex([](Assembler& a) {
             // The matrix rows run on from the operand: v1 to v3 here and v5 to v8 below, of which
             // only v1 and v5 are declared.
             a.Op(Opcode::M3x3, {OPos(0x7), v(0), v(1)});
             a.Op(Opcode::M4x4, {OT(0), v(0), v(5)});
         })},
        {"mova and relative constants", vertex([](Assembler& a) {
             // Puts a defined constant within reach of both indexed reads: c4 arrives at c9 when
             // a0.x is 5, c8 when a0.y is 1.
             a.Def(9, 1.0f, 2.0f, 3.0f, 4.0f);
             // Mova rounds to the nearest integer instead of flooring, so v1.x = 4.6 gives an
             // index of 5.
             a.Op(Opcode::Mova, {Dst(RegisterType::Texture, 0, 0x3), v(1)});
             a.Op(Opcode::Mov, {R(0), Relative(c(4)), A0(0)});
             a.Op(Opcode::Add,
                  {OPos(), Relative(c(8, kWzyx, SourceModifier::Negate)), A0(1), v(0)});
             a.Op(Opcode::Mov, {OT(0), r(0)});
         })},
        {"rep loop if", vertex([](Assembler& a) {
             // For loop, i1 means three passes, a start of 2 and a step of 1, so c10 + aL reads
             // c12, c13 and c14.
             a.Op(Opcode::DefI, {Dst(RegisterType::ConstInt, 1), 3, 2, 1, 0});
             a.Op(Opcode::DefB, {Dst(RegisterType::ConstBool, 2), 1});
             a.Op(Opcode::Mov, {R(0), c(0, X)});
             a.Op(Opcode::Rep, {I(0)});
             a.Op(Opcode::Add, {R(0), r(0), c(1)});
             a.Op(Opcode::Loop, {AL(), I(1)});
             a.Op(Opcode::Add, {R(0), r(0), Relative(c(10)), AL()});
             a.Op(Opcode::EndLoop, {});
             a.Op(Opcode::EndRep, {});
             // b0 and i0 are not defined in the program, so the caller's values choose the branch
             // and the number of rep passes. b2 is defined true, so the inner if is taken whenever
             // the else is reached.
             a.Op(Opcode::If, {B(0)});
             a.Op(Opcode::Mul, {R(0), r(0), c(2)});
             a.Op(Opcode::Else, {});
             a.Op(Opcode::If, {B(2)});
             a.Op(Opcode::Sub, {R(0), r(0), c(2)});
             a.Op(Opcode::EndIf, {});
             a.Op(Opcode::EndIf, {});
             a.Op(Opcode::Mov, {OPos(), v(0)});
             a.Op(Opcode::Mov, {OT(3), r(0)});
         })},
        {"subroutines", vertex([](Assembler& a) {
             a.Op(Opcode::Mov, {OPos(), v(0)});
             // Label 1 calls label 2 itself, so r0 gains c4 once here and once more for each of b3
             // and b0 that is true: from c4 up to three times c4 in oT1.
             a.Op(Opcode::Call, {L(1)});
             a.Op(Opcode::CallNz, {L(2), B(3)});
             a.Op(Opcode::CallNz, {L(2), B(0)});
             a.Op(Opcode::Mov, {OT(1), r(0)});
             a.Op(Opcode::Ret, {});
             a.Op(Opcode::Label, {L(1)});
             a.Op(Opcode::Mov, {OT(0), c(3)});
             a.Op(Opcode::Call, {L(2)});
             a.Op(Opcode::Ret, {});
             a.Op(Opcode::Label, {L(2)});
             a.Op(Opcode::Add, {R(0), r(0), c(4)});  // counts its calls
             a.Op(Opcode::Ret, {});
         })},
        {"last subroutine without ret", vertex([](Assembler& a) {
             a.Op(Opcode::Mov, {OPos(), v(0)});
             a.Op(Opcode::Rep, {I(0)});
             a.Op(Opcode::Call, {L(4)});
             a.Op(Opcode::Mov, {OT(0), c(5)});  // never reached: the call ends the program
             a.Op(Opcode::EndRep, {});
             a.Op(Opcode::Ret, {});
             a.Op(Opcode::Label, {L(4)});
             a.Op(Opcode::Add, {R(0), r(0), c(6)});
             // The end of the stream follows directly, with no ret to return to the rep. So oT1
             // gets c6 added once, even when i0 asks for several passes.
             a.Op(Opcode::Mov, {OT(1), r(0)});
         })},
    };
}

}  // namespace gpu::opengl::testing
