// Reading and validation of shader-model-2 token streams: well-formed programs pass, and
// each malformed or illegal stream is refused with a reason that names the fault.
#include "platform/bytecode/sm2_validator.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/bytecode/sm2_reader.h"
#include "platform/testing/case_name.h"
#include "platform/testing/sm2_assembler.h"

namespace sm2 {
namespace {

using namespace sm2::testing;

// Runs the two stages in order: the validator sees only a stream the reader could decode, so
// `error` holds the reason of whichever stage refused first. The bad streams below can therefore
// fail in either stage.
bool Check(const std::vector<uint32_t>& tokens, std::string& error) {
    ShaderCode code;
    return ReadShader(tokens, code, error) && ValidateShader(code, error);
}

// A small legal pixel program the failure cases start from.
Assembler PixelBase() {
    // Leaves the stream open, without an end token, so a case can append to it. It declares only
    // c0, t0 and s0; t1, v0 and s1 stay undeclared, and several cases rely on that. Its three
    // instructions also fix the indexes the reader test uses.
    Assembler a(kPixelShaderVersion20);
    a.Def(0, 1, 2, 3, 4).DclTexCoord(0).DclSampler2D(0);
    return a;
}

// Declares v0 alone, so v1 serves as the undeclared input.
Assembler VertexBase() {
    Assembler a(kVertexShaderVersion20);
    a.DclInput(DeclUsage::Position, 0, 0);
    return a;
}

TEST(Sm2Reader, DecodesInstructionsAndOperands) {
    const auto tokens = PixelBase()
                            .Comment({kConstantTableFourCC, 1, 2})
                            .Op(Opcode::Mad, {R(1, 0x3, kResultSaturate),
                                              t(0, X, SourceModifier::Negate), c(0), r(2, W)})
                            .Op(Opcode::Tex, {R(0), t(0), s(0)}, kTexLdProject)
                            .End();
    ShaderCode code;
    std::string error;
    ASSERT_TRUE(ReadShader(tokens, code, error)) << error;
    // The def, the two dcls, mad and texld make five. The comment block is skipped and not
    // counted, so mad sits at index 3 and texld at index 4.
    ASSERT_EQ(code.instructions.size(), 5u);
    const Instruction& mad = code.instructions[3];
    EXPECT_EQ(mad.opcode, Opcode::Mad);
    EXPECT_EQ(mad.destination.writeMask, 0x3u);
    EXPECT_EQ(mad.destination.resultModifier, kResultSaturate);
    ASSERT_EQ(mad.sourceCount, 3u);
    EXPECT_EQ(mad.sources[0].type, RegisterType::Texture);
    EXPECT_EQ(mad.sources[0].modifier, SourceModifier::Negate);
    EXPECT_EQ(mad.sources[0].swizzle, X);
    EXPECT_EQ(mad.sources[2].number, 2u);
    EXPECT_EQ(code.instructions[4].control, kTexLdProject);
    // Def literals are kept as raw float bits, not as operands; index 1 is the y value of the 2
    // that PixelBase gives c0.
    EXPECT_EQ(code.instructions[0].literal[1], 0x40000000u);  // 2.0f
}

TEST(Sm2Validator, AcceptsLegalPrograms) {
    // Several operands sit on the edge of what is allowed. Swizzle(1, 2, 0, 3), or .yzxw, is one
    // of the few non-replicate swizzles ps_2_0 has. The vertex m4x4 starting at c252 reads the
    // four rows c252 to c255, the last constants there are. The relative mov has length 3 because
    // the address token follows c3 as a parameter of its own, and mova has to come before it to
    // set a0.
    const std::vector<std::vector<uint32_t>> programs = {
        PixelBase()
            .DclColor(1)
            .Op(Opcode::Mov, {R(0), c(0)})
            .Op(Opcode::Mul, {R(1), r(0, Swizzle(1, 2, 0, 3)), v(1)})
            .Op(Opcode::Rcp, {R(1, 0x1), r(0, Y)})
            .Op(Opcode::SinCos, {R(2, 0x3), r(1, X), c(1), c(2)})
            .Op(Opcode::M4x4, {R(3), t(0), c(4)})
            .Op(Opcode::Tex, {R(4), t(0), s(0)}, kTexLdBias)
            .Op(Opcode::TexKill, {R(4)})
            .Op(Opcode::Mov, {OC(0, 0xF, kResultSaturate | kResultPartialPrecision),
                              r(4, kSwizzleIdentity, SourceModifier::Abs)})
            .Op(Opcode::Mov, {Dst(RegisterType::DepthOut, 0), r(3, X)})
            .End(),
        VertexBase()
            .Op(Opcode::M4x4, {Dst(RegisterType::RastOut, 0), v(0), c(252)})
            .Op(Opcode::Mova, {Dst(RegisterType::Texture, 0, 0x1), v(0, X)})
            .Raw(InstructionToken(Opcode::Mov, 3))
            .Raw(Dst(RegisterType::AttrOut, 1))
            .Raw(c(3) | kRelativeAddressing)
            .Raw(Src(RegisterType::Texture, 0, X))
            .Op(Opcode::Mov, {Dst(RegisterType::RastOut, 1, 0x1), c(255, X)})
            .End(),
    };
    for (const auto& tokens : programs) {
        std::string error;
        EXPECT_TRUE(Check(tokens, error)) << error;
    }
}

// One refusal case. The name also labels the test, so it should be unique and readable.
struct BadStream {
    const char* name;
    // A function rather than a finished stream, so the tokens are assembled when the case runs and
    // not while the static table is being initialised.
    std::function<std::vector<uint32_t>()> make;
    const char* reason;  // a fragment the error must contain
};

// Cuts `drop` tokens off the end. `drop` must not exceed the stream's length, or the unsigned
// subtraction wraps round and asks for a huge size.
std::vector<uint32_t> Truncate(std::vector<uint32_t> tokens, size_t drop) {
    tokens.resize(tokens.size() - drop);
    return tokens;
}

// A row should break one rule and be legal otherwise, so that the expected fragment can come only
// from the check it is meant for. When adding a row, declare the registers it reads or start from
// a base that does.
const BadStream kBadStreams[] = {
    {"empty", [] { return std::vector<uint32_t>{}; }, "empty"},
    {"not a version token",
     [] {
         // The upper half is neither 0xFFFF, which marks a pixel shader, nor 0xFFFE, which marks a
         // vertex shader, so this is no version at all, unlike the unsupported versions in the
         // next rows.
         return std::vector<uint32_t>{0x12345678u, kEndToken};
     },
     "version"},
    {"ps_1_4", [] { return Assembler(0xFFFF0104u).End(); }, "unsupported shader version ps_1_4"},
    {"vs_3_0", [] { return Assembler(0xFFFE0300u).End(); }, "unsupported shader version vs_3_0"},
    {"missing end token", [] { return PixelBase().tokens(); }, "no end token"},
    {"truncated in an instruction",
     [] {
         // Add takes three parameters; dropping the last token leaves two, and the stream stops
         // inside the instruction.
         return Truncate(PixelBase().Op(Opcode::Add, {R(0), c(0), c(0)}).tokens(), 1);
     },
     "past the end"},
    {"length field too short",
     [] {
         // Length 2 covers only r0 and the first c0, so the second source lies outside the
         // instruction although its token is present.
         return Assembler(kPixelShaderVersion20)
             .Raw(InstructionToken(Opcode::Add, 2))
             .Raw(R(0))
             .Raw(c(0))
             .Raw(c(0))
             .End();
     },
     "missing its source"},
    {"length field too long",
     [] {
         // Mov needs one destination and one source, 2 parameters. Both decode properly, so the
         // fault shows only when the length field is compared with what the opcode uses.
         return Assembler(kPixelShaderVersion20)
             .Raw(InstructionToken(Opcode::Mov, 3))
             .Raw(R(0))
             .Raw(c(0))
             .Raw(c(0))
             .End();
     },
     "length field of 3"},
    {"parameter bit missing",
     [] {
         return Assembler(kPixelShaderVersion20)
             .Raw(InstructionToken(Opcode::Mov, 2))
             .Raw(R(0))
             .Raw(c(0) & ~kParameterBit)
             .End();
     },
     "parameter bit"},
    {"comment past the end",
     [] { return Assembler(kPixelShaderVersion20).Raw(CommentToken(100)).Raw(1).End(); },
     "comment"},
    {"unknown opcode",
     [] {
         // Length 0 leaves no operands to complain about, so the opcode number is the only fault.
         return Assembler(kPixelShaderVersion20)
             .Raw(InstructionToken(static_cast<Opcode>(77), 0))
             .End();
     },
     "unknown opcode 77"},
    {"vertex opcode in pixel shader",
     [] {
         // The operands would be legal in a pixel shader; only the opcode belongs to the other
         // target.
         return PixelBase().Op(Opcode::Slt, {R(0), c(0), c(0)}).End();
     },
     "not a ps_2_0 instruction"},
    {"pixel opcode in vertex shader",
     [] {
         return VertexBase().Op(Opcode::Cmp, {R(0), c(0), c(0), c(0)}).End();
     },
     "not a vs_2_0 instruction"},
    {"cnd in ps_2_0",
     [] {
         // Cnd has a reason of its own that points to ps_1_x, not just the general refusal of a
         // foreign opcode.
         return PixelBase().Op(Opcode::Cnd, {R(0), c(0), c(0), c(0)}).End();
     },
     "ps_1_x"},
    {"temp out of range",
     [] {
         // The range cases use the first number past the end: ps_2_0 has r0 to r11, c0 to c31, t0
         // to t7 and oC0 to oC3.
         return PixelBase().Op(Opcode::Mov, {R(12), c(0)}).End();
     },
     "r12 is out of range"},
    {"pixel constant out of range",
     [] {
         return PixelBase().Op(Opcode::Mov, {R(0), c(32)}).End();
     },
     "c32 is out of range"},
    {"vertex constant out of range",
     [] {
         // Vertex shaders reach c255, which the accepted vertex program reads, so c256 is the
         // first one out of range.
         return VertexBase().Op(Opcode::Mov, {R(0), c(256)}).End();
     },
     "c256"},
    {"texcoord out of range",
     [] {
         return PixelBase().Op(Opcode::Mov, {R(0), t(8)}).End();
     },
     "t8"},
    {"color output out of range",
     [] {
         return PixelBase().Op(Opcode::Mov, {OC(4), c(0)}).End();
     },
     "oC4"},
    {"texcoord output out of range",
     [] {
         return VertexBase().Op(Opcode::Mov, {Dst(RegisterType::TexCrdOut, 8), c(0)}).End();
     },
     "oT8"},
    {"writing a constant",
     [] {
         return PixelBase().Op(Opcode::Mov, {Dst(RegisterType::Const, 0), c(0)}).End();
     },
     "cannot write c"},
    {"reading an output",
     [] {
         return PixelBase().Op(Opcode::Mov, {R(0), Src(RegisterType::ColorOut, 0)}).End();
     },
     "cannot read oC"},
    {"empty write mask",
     [] {
         return PixelBase().Op(Opcode::Mov, {R(0, 0), c(0)}).End();
     },
     "empty write mask"},
    {"arbitrary swizzle in ps_2_0",
     [] {
         // This is .yxzw. It differs from the accepted .yzxw only in order, which shows that
         // ps_2_0 takes a fixed set of swizzles and not any permutation.
         return PixelBase().Op(Opcode::Mov, {R(0), c(0, Swizzle(1, 0, 2, 3))}).End();
     },
     "swizzle"},
    {"bias source modifier",
     [] {
         // The reason gives the modifier by its number in the token, which is 2 for bias.
         return PixelBase()
             .Op(Opcode::Mov, {R(0), c(0, kSwizzleIdentity, SourceModifier::Bias)})
             .End();
     },
     "source modifier 2"},
    {"shift scale",
     [] {
         return PixelBase().Op(Opcode::Mov, {R(0) | (1u << kDestShiftShift), c(0)}).End();
     },
     "shift"},
    {"predicated",
     [] {
         // Built from raw tokens because the predication flag is set in the instruction token
         // itself.
         return PixelBase()
             .Raw(InstructionToken(Opcode::Mov, 2) | kInstructionPredicated)
             .Raw(R(0))
             .Raw(c(0))
             .End();
     },
     "predication"},
    {"input read without dcl",
     [] {
         return PixelBase().Op(Opcode::Mov, {R(0), t(1)}).End();
     },
     "t1 is read without a dcl"},
    {"color read without dcl",
     [] {
         return PixelBase().Op(Opcode::Mov, {R(0), v(0)}).End();
     },
     "v0 is read without a dcl"},
    {"vertex input without dcl",
     [] {
         return VertexBase().Op(Opcode::Mov, {R(0), v(1)}).End();
     },
     "v1 is read without a dcl"},
    {"texld without dcl_2d",
     [] {
         return PixelBase().Op(Opcode::Tex, {R(0), t(0), s(1)}).End();
     },
     "s1 is used without dcl_2d"},
    {"texld into output",
     [] {
         return PixelBase().Op(Opcode::Tex, {OC(0), t(0), s(0)}).End();
     },
     "temporary register"},
    {"texld partial mask",
     [] {
         return PixelBase().Op(Opcode::Tex, {R(0, 0x3), t(0), s(0)}).End();
     },
     "all four"},
    {"texld swizzled coordinate",
     [] {
         return PixelBase().Op(Opcode::Tex, {R(0), t(0, X), s(0)}).End();
     },
     "swizzled"},
    {"texld from a constant",
     [] {
         return PixelBase().Op(Opcode::Tex, {R(0), c(0), s(0)}).End();
     },
     "r# or t#"},
    {"texld unknown variant",
     [] {
         // The plain form, project and bias are the variants of texld; control value 3 is none of
         // them.
         return PixelBase().Op(Opcode::Tex, {R(0), t(0), s(0)}, 3).End();
     },
     "variant"},
    {"cube sampler",
     [] {
         return Assembler(kPixelShaderVersion20)
             .Dcl(DeclSamplerToken(SamplerTextureType::Cube), Dst(RegisterType::Sampler, 0))
             .End();
     },
     "cube"},
    {"def on a temp",
     [] {
         // The four zeros are literals and carry no parameter bit, which is legal here; the
         // destination is what gets refused.
         return Assembler(kPixelShaderVersion20).Op(Opcode::Def, {R(0), 0, 0, 0, 0}).End();
     },
     "def defines only c#"},
    {"scalar op without replicate swizzle",
     [] {
         // The default swizzle .xyzw selects no single component. A vertex shader would be allowed
         // this and read x.
         return PixelBase().Op(Opcode::Rcp, {R(0), c(0)}).End();
     },
     "replicate"},
    {"matrix with wrong mask",
     [] {
         return PixelBase().Op(Opcode::M3x3, {R(0), t(0), c(0)}).End();
     },
     "write mask .xyz"},
    {"matrix past the constants",
     [] {
         // c30 is in range by itself, but m4x4 reads four rows, c30 to c33, and the last constant
         // is c31.
         return PixelBase().Op(Opcode::M4x4, {R(0), t(0), c(30)}).End();
     },
     "matrix rows"},
    {"sincos writes z",
     [] {
         // Sincos yields two values, the cosine in x and the sine in y, so mask 0x7, which adds z,
         // is refused.
         return PixelBase().Op(Opcode::SinCos, {R(0, 0x7), c(0, X), c(1), c(2)}).End();
     },
     "sincos"},
    {"too many arithmetic slots",
     [] {
         // One more than the 64 arithmetic slots of ps_2_0. The def and dcls of the base take no
         // slots, so the count in the reason is exactly 65.
         Assembler a = PixelBase();
         for (int i = 0; i < 65; ++i) a.Op(Opcode::Add, {R(0), c(0), c(1)});
         return a.End();
     },
     "too many arithmetic instruction slots (65"},
    {"too many texture slots",
     [] {
         // One more than the 32 texture slots, which are counted apart from the arithmetic ones.
         Assembler a = PixelBase();
         for (int i = 0; i < 33; ++i) a.Op(Opcode::Tex, {R(0), t(0), s(0)});
         return a.End();
     },
     "too many texture"},
    {"macro slots count",
     [] {
         // Eight sincos at 8 slots each fill all 64, and the nop makes 65. Counting instructions
         // instead of slots would give 9 and let the program through.
         Assembler a = PixelBase();
         for (int i = 0; i < 8; ++i) a.Op(Opcode::SinCos, {R(0, 0x3), c(0, X), c(1), c(2)});
         a.Op(Opcode::Nop, {});
         return a.End();
     },
     "(65"},
    {"relative addressing in ps",
     [] {
         return PixelBase()
             .Raw(InstructionToken(Opcode::Mov, 3))
             .Raw(R(0))
             .Raw(c(0) | kRelativeAddressing)
             .Raw(Src(RegisterType::Texture, 0, X))
             .End();
     },
     "relative addressing"},
    {"a0 read before mova",
     [] {
         // In a vertex shader the Texture register type denotes a0, so this operand is c[a0.x]. No
         // mova has given a0 a value.
         return VertexBase()
             .Raw(InstructionToken(Opcode::Mov, 3))
             .Raw(R(0))
             .Raw(c(0) | kRelativeAddressing)
             .Raw(Src(RegisterType::Texture, 0, X))
             .End();
     },
     "mova"},
    {"relative temp",
     [] {
         // The mova comes first so that a0 is set and the relative r0 is the only fault left.
         return VertexBase()
             .Op(Opcode::Mova, {Dst(RegisterType::Texture, 0, 0x1), v(0, X)})
             .Raw(InstructionToken(Opcode::Mov, 3))
             .Raw(R(0))
             .Raw(r(0) | kRelativeAddressing)
             .Raw(Src(RegisterType::Texture, 0, X))
             .End();
     },
     "only constants"},
    {"mova into a temp",
     [] {
         return VertexBase().Op(Opcode::Mova, {R(0), v(0)}).End();
     },
     "mova must write a0"},
    {"unclosed rep",
     [] { return VertexBase().Op(Opcode::Rep, {Src(RegisterType::ConstInt, 0)}).End(); },
     "unclosed"},
    {"endloop closing rep",
     [] {
         // A rep may be closed only by endrep; an open block of the wrong kind does not count as a
         // match.
         return VertexBase()
             .Op(Opcode::Rep, {Src(RegisterType::ConstInt, 0)})
             .Op(Opcode::EndLoop, {})
             .End();
     },
     "matching"},
    {"else without if", [] { return VertexBase().Op(Opcode::Else, {}).End(); }, "else without if"},
    {"rep on a float constant",
     [] { return VertexBase().Op(Opcode::Rep, {c(0)}).Op(Opcode::EndRep, {}).End(); }, "i#"},
    {"aL outside a loop",
     [] {
         return VertexBase()
             .Raw(InstructionToken(Opcode::Mov, 3))
             .Raw(R(0))
             .Raw(c(0) | kRelativeAddressing)
             .Raw(Src(RegisterType::Loop, 0))
             .End();
     },
     "aL used outside a loop"},
    {"call to a missing label",
     [] { return VertexBase().Op(Opcode::Call, {Src(RegisterType::Label, 3)}).End(); },
     "undefined label l3"},
    {"label without ret",
     [] {
         // The ret here ends the subroutine. The missing one belongs before the label, where it
         // would end the main program.
         return VertexBase()
             .Op(Opcode::Label, {Src(RegisterType::Label, 0)})
             .Op(Opcode::Ret, {})
             .End();
     },
     "follow a ret"},
    {"recursive call",
     [] {
         // The first call and the label are legal; the fault is that l0 calls itself from its own
         // body.
         return VertexBase()
             .Op(Opcode::Call, {Src(RegisterType::Label, 0)})
             .Op(Opcode::Ret, {})
             .Op(Opcode::Label, {Src(RegisterType::Label, 0)})
             .Op(Opcode::Call, {Src(RegisterType::Label, 0)})
             .Op(Opcode::Ret, {})
             .End();
     },
     "recursive"},
    {"loops nested too deep",
     [] {
         // Every rep is closed again, so the depth is at fault and not the pairing.
         Assembler a = VertexBase();
         for (int i = 0; i < 5; ++i) a.Op(Opcode::Rep, {Src(RegisterType::ConstInt, 0)});
         for (int i = 0; i < 5; ++i) a.Op(Opcode::EndRep, {});
         return a.End();
     },
     "nest deeper"},
};

// Googletest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const BadStream& k, std::ostream* os) {
    *os << k.name;
}

class Sm2BadStreamTest : public ::testing::TestWithParam<BadStream> {};

TEST_P(Sm2BadStreamTest, IsRefusedWithAReason) {
    const BadStream& bad = GetParam();
    std::string error;
    EXPECT_FALSE(Check(bad.make(), error));
    EXPECT_NE(error.find(bad.reason), std::string::npos) << "error was: " << error;
    // The header promises a one-line reason.
    EXPECT_EQ(error.find('\n'), std::string::npos);
}

// The names hold spaces, which googletest does not accept in test names, so the generator must
// give each row a legal and distinct one.
INSTANTIATE_TEST_SUITE_P(Streams, Sm2BadStreamTest, ::testing::ValuesIn(kBadStreams),
                         testing_names::ByNameField());

}  // namespace
}  // namespace sm2
