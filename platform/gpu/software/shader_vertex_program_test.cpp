// Instruction semantics of the vertex programs, run through Translate and the VM.
#include <gtest/gtest.h>

#include <memory>

#include "platform/gpu/software/shader_vm.h"
#include "platform/testing/shader_example_programs.h"
#include "platform/testing/sm2_assembler.h"

namespace gpu::software {
namespace {

using namespace sm2;
using namespace sm2::testing;
using Vec4 = std::array<float, 4>;

// c4-c7 hold a matrix for the m#x# cases.
const Vec4 kMatrix[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};

// Reports a failed translation with its message but still returns the null pointer, because a
// fatal gtest assertion cannot be used in a function that returns a value. Callers therefore
// follow up with ASSERT_TRUE.
std::unique_ptr<VertexProgram> TranslateVertex(const std::vector<uint32_t>& tokens) {
    std::string error;
    auto program = VertexProgram::Translate(tokens, error);
    EXPECT_TRUE(program) << error;
    return program;
}

uint32_t OPos(uint32_t mask = kWriteMaskAll) {
    return Dst(RegisterType::RastOut, 0, mask);
}
uint32_t OT(uint32_t n, uint32_t mask = kWriteMaskAll) {
    return Dst(RegisterType::TexCrdOut, n, mask);
}
uint32_t I(uint32_t n) {
    return Src(RegisterType::ConstInt, n);
}
uint32_t B(uint32_t n) {
    return Src(RegisterType::ConstBool, n);
}
uint32_t L(uint32_t n) {
    return Src(RegisterType::Label, n);
}
uint32_t AL() {
    return Src(RegisterType::Loop, 0);
}

TEST(VertexProgram, PassThroughCopiesPositionAndTexCoord) {
    auto program = TranslateVertex(examples::PassThroughVertexProgram());
    ASSERT_TRUE(program);
    ASSERT_EQ(program->inputs().size(), 2u);
    EXPECT_EQ(program->inputs()[1].usage, DeclUsage::TexCoord);
    EXPECT_EQ(program->inputs()[1].inputRegister, 1u);
    EXPECT_EQ(program->texCoordOutputMask(), 1u);
    EXPECT_EQ(program->colorOutputMask(), 0u);
    std::array<Vec4, 16> inputs{};
    inputs[0] = {-1, 1, 0, 7};
    inputs[1] = {-2, 2, 5, 5};
    std::array<Vec4, 256> constants{};
    VertexOutput out;
    // Stale data from an imagined earlier vertex; the zeros expected below show that Run resets
    // outputs the program does not write.
    out.color[0] = {3, 3, 3, 3};
    program->Run(inputs.data(), constants.data(), nullptr, nullptr, out);
    // The w of 7 and the texture coordinate's trailing 5s must not come through: the program
    // yields w = 1 and leaves zeros.
    EXPECT_EQ(out.position, (Vec4{-1, 1, 0, 1}));
    EXPECT_EQ(out.texCoord[0], (Vec4{-2, 2, 0, 0}));
    EXPECT_EQ(out.color[0], (Vec4{0, 0, 0, 0}));
}

// Each instruction writes its own output register, so a single run checks them all.
TEST(VertexProgram, VertexOnlyInstructions) {
    Assembler a(kVertexShaderVersion20);
    a.DclInput(DeclUsage::Position, 0, 0);
    a.Op(Opcode::Slt, {OT(0), v(0), c(0)});
    a.Op(Opcode::Sge, {OT(1), v(0), c(0)});
    a.Op(Opcode::Sgn, {OT(2), v(0), r(0), r(1)});
    a.Op(Opcode::Lit, {OT(3), c(1)});
    a.Op(Opcode::Dst, {OT(4), c(2), c(3)});
    a.Op(Opcode::Logp, {OT(5), c(2, Y)});
    a.Op(Opcode::Expp, {OT(6), c(2, X)});
    a.Op(Opcode::M4x4, {OPos(), v(0), c(4)});
    auto program = TranslateVertex(a.End());
    ASSERT_TRUE(program);
    std::array<Vec4, 16> inputs{};
    inputs[0] = {-1, 0, 2, 1};
    std::array<Vec4, 256> constants{};
    constants[0] = {0, 0, 2, 3};
    constants[1] = {0.5f, 4, 0, 2};  // lit: diffuse 0.5, specular 4^2
    constants[2] = {3, 0.25f, 5, 6};
    constants[3] = {7, 8, 9, 10};
    for (int i = 0; i < 4; ++i) constants[4 + i] = kMatrix[i];
    VertexOutput out;
    program->Run(inputs.data(), constants.data(), nullptr, nullptr, out);
    // Comparing {-1, 0, 2, 1} with {0, 0, 2, 3}: y and z are equal, so they give 0 for slt here
    // and 1 for sge below.
    EXPECT_EQ(out.texCoord[0], (Vec4{1, 0, 0, 1}));
    EXPECT_EQ(out.texCoord[1], (Vec4{0, 1, 1, 0}));
    EXPECT_EQ(out.texCoord[2], (Vec4{-1, 0, 1, 1}));
    EXPECT_EQ(out.texCoord[3], (Vec4{1, 0.5f, 16, 1}));
    EXPECT_EQ(out.texCoord[4], (Vec4{1, 0.25f * 8, 5, 10}));
    EXPECT_EQ(out.texCoord[5], (Vec4{-2, -2, -2, -2}));
    EXPECT_EQ(out.texCoord[6], (Vec4{8, 8, 8, 8}));
    // Each component is one matrix row dotted with {-1, 0, 2, 1}; the y term is left out as it is
    // 0. The first row gives -1 + 6 + 4 = 9.
    EXPECT_EQ(out.position, (Vec4{-1 + 6 + 4, -5 + 14 + 8, -9 + 22 + 12, -13 + 30 + 16}));
}

TEST(VertexProgram, RelativeAddressingThroughA0) {
    Assembler a(kVertexShaderVersion20);
    a.DclInput(DeclUsage::Position, 0, 0);
    // In a vertex program the Texture register type denotes a0, as Direct3D 9 gives both the same
    // type number. The mask writes only a0.x and a0.y.
    a.Op(Opcode::Mova, {Dst(RegisterType::Texture, 0, 0x3), v(0)});
    // Written as raw tokens because a relative operand takes a second token for its address
    // register: destination, source and address make the length 3.
    a.Raw(InstructionToken(Opcode::Mov, 3))
        .Raw(OT(0))
        .Raw(c(10) | kRelativeAddressing)
        .Raw(Src(RegisterType::Texture, 0, X));
    a.Raw(InstructionToken(Opcode::Mov, 3))
        .Raw(OT(1))
        .Raw(c(10) | kRelativeAddressing)
        .Raw(Src(RegisterType::Texture, 0, Y));
    auto program = TranslateVertex(a.End());
    ASSERT_TRUE(program);
    std::array<Vec4, 256> constants{};
    // Each constant carries its own index in x, so the output tells which register was read.
    for (int i = 0; i < 256; ++i) constants[i] = {static_cast<float>(i), 0, 0, 0};
    std::array<Vec4, 16> inputs{};
    inputs[0] = {2.6f, 300, 0, 0};  // c[10 + 3] and c[310], outside the file
    VertexOutput out;
    program->Run(inputs.data(), constants.data(), nullptr, nullptr, out);
    EXPECT_EQ(out.texCoord[0][0], 13.0f);
    EXPECT_EQ(out.texCoord[1], (Vec4{0, 0, 0, 0}));
}

// Each component of r0 records one construct: x counts rep passes, y sums what the loop reads, z
// shows which if branch ran, and w shows whether the call happened.
TEST(VertexProgram, StaticFlowControl) {
    Assembler a(kVertexShaderVersion20);
    // The device's c0 below is all zeros, so the additions of c0.x only have an effect if this def
    // takes precedence.
    a.Def(0, 1, 0, 0, 0);
    a.Op(Opcode::Mov, {R(0), c(1)});                // r0 = 0
    a.Op(Opcode::Rep, {I(0)});                      // i0.x times
    a.Op(Opcode::Add, {R(0, 0x1), r(0), c(0, X)});  //   r0.x += 1
    a.Op(Opcode::EndRep, {});
    a.Op(Opcode::Loop, {AL(), I(1)});  // aL = i1.y, step i1.z, i1.x times
    a.Raw(InstructionToken(Opcode::Add, 4))
        .Raw(R(0, 0x2))
        .Raw(r(0))
        .Raw(c(10) | kRelativeAddressing)
        .Raw(AL());
    a.Op(Opcode::EndLoop, {});
    a.Op(Opcode::If, {B(0)});
    a.Op(Opcode::Add, {R(0, 0x4), r(0), c(0, X)});
    a.Op(Opcode::Else, {});
    a.Op(Opcode::Add, {R(0, 0x4), r(0), c(0, X, SourceModifier::Negate)});
    a.Op(Opcode::EndIf, {});
    a.Op(Opcode::CallNz, {L(1), B(1)});
    a.Op(Opcode::Mov, {OT(0), r(0)});
    a.Op(Opcode::Ret, {});
    a.Op(Opcode::Label, {L(1)});
    a.Op(Opcode::Add, {R(0, 0x8), r(0), c(0, X)});
    a.Op(Opcode::Ret, {});
    auto program = TranslateVertex(a.End());
    ASSERT_TRUE(program);
    std::array<Vec4, 256> constants{};
    for (int i = 0; i < 256; ++i) constants[i] = {0, static_cast<float>(i), 0, 0};
    // r0 starts as a copy of c1, so its y must be 0 or the loop's sum would be off by 1.
    constants[1] = {0, 0, 0, 0};
    std::array<std::array<int, 4>, 16> ints{};
    ints[0] = {5, 0, 0, 0};
    ints[1] = {3, 2, 4, 0};  // aL = 2, 6, 10: adds c12.y + c16.y + c20.y
    bool bools[16] = {};
    VertexOutput out;
    // Null inputs are fine here, as the program reads no input register.
    program->Run(nullptr, constants.data(), ints.data(), bools, out);
    EXPECT_EQ(out.texCoord[0], (Vec4{5, 12 + 16 + 20, -1, 0}));
    // The second run takes the opposite paths: the if branch adds 1 to z, the call adds 1 to w,
    // and a rep count of 0 skips its body, leaving x at 0. Nothing from the first run may show.
    bools[0] = bools[1] = true;
    ints[0] = {0, 0, 0, 0};
    program->Run(nullptr, constants.data(), ints.data(), bools, out);
    EXPECT_EQ(out.texCoord[0], (Vec4{0, 12 + 16 + 20, 1, 1}));
}

}  // namespace
}  // namespace gpu::software
