// Direct3D 9 shader-model-2 token format: the one definition shared by the HLSL compiler
// (which writes token streams), the device (which validates and runs them) and the
// disassembler. A token stream is a sequence of little-endian 32-bit words:
//   version token, then instructions (instruction token followed by its parameter tokens)
//   and comment blocks, then the end token.
#pragma once

#include <cstdint>

namespace sm2 {

// ---- version and framing ---------------------------------------------------------------

constexpr uint32_t kVertexShaderVersion20 = 0xFFFE0200u;  // vs_2_0
constexpr uint32_t kPixelShaderVersion20 = 0xFFFF0200u;   // ps_2_0
constexpr uint32_t kVersionTypeMask = 0xFFFF0000u;
constexpr uint32_t kVertexShaderType = 0xFFFE0000u;
constexpr uint32_t kPixelShaderType = 0xFFFF0000u;
constexpr uint32_t kEndToken = 0x0000FFFFu;

constexpr uint32_t VersionMajor(uint32_t version) {
    return (version >> 8) & 0xFFu;
}
constexpr uint32_t VersionMinor(uint32_t version) {
    return version & 0xFFu;
}

// ---- instruction token ----------------------------------------------------------------
// bits 0-15 opcode, 16-23 opcode-specific control, 24-27 number of parameter tokens that
// follow (shader model 2 and later), 28 predicated, 30 co-issue, 31 always 0.

enum class Opcode : uint16_t {
    Nop = 0,
    Mov = 1,
    Add = 2,
    Sub = 3,
    Mad = 4,
    Mul = 5,
    Rcp = 6,
    Rsq = 7,
    Dp3 = 8,
    Dp4 = 9,
    Min = 10,
    Max = 11,
    Slt = 12,
    Sge = 13,
    Exp = 14,
    Log = 15,
    Lit = 16,
    Dst = 17,
    Lrp = 18,
    Frc = 19,
    M4x4 = 20,
    M4x3 = 21,
    M3x4 = 22,
    M3x3 = 23,
    M3x2 = 24,
    Call = 25,
    CallNz = 26,
    Loop = 27,
    Ret = 28,
    EndLoop = 29,
    Label = 30,
    Dcl = 31,
    Pow = 32,
    Crs = 33,
    Sgn = 34,
    Abs = 35,
    Nrm = 36,
    SinCos = 37,
    Rep = 38,
    EndRep = 39,
    If = 40,
    IfC = 41,
    Else = 42,
    EndIf = 43,
    Break = 44,
    BreakC = 45,
    Mova = 46,
    DefB = 47,
    DefI = 48,
    TexKill = 65,
    Tex = 66,  // texld in ps_2_0
    TexLdd = 93,
    Expp = 78,
    Logp = 79,
    Cnd = 80,
    Def = 81,
    Cmp = 88,
    Bem = 89,
    Dp2Add = 90,
    Dsx = 91,
    Dsy = 92,
    SetP = 94,
    TexLdl = 95,
    BreakP = 96,
    Phase = 0xFFFD,
    Comment = 0xFFFE,
    End = 0xFFFF,
};

// The shape of a matrix instruction mAxB: each of its B result components (rows) is the dot
// product of A source components (columns) with one of B consecutive registers.
struct MatrixShape {
    int columns = 0;
    int rows = 0;
};

// The shape of `op`, or false when it is not a matrix instruction.
constexpr bool MatrixShapeOf(Opcode op, MatrixShape& shape) {
    switch (op) {
        case Opcode::M4x4:
            shape = {4, 4};
            return true;
        case Opcode::M4x3:
            shape = {4, 3};
            return true;
        case Opcode::M3x4:
            shape = {3, 4};
            return true;
        case Opcode::M3x3:
            shape = {3, 3};
            return true;
        case Opcode::M3x2:
            shape = {3, 2};
            return true;
        default:
            return false;
    }
}

// The shader stages of shader model 2.0 that may use an instruction.
enum StageMask : uint8_t { kNoStage = 0, kVertexStage = 1, kPixelStage = 2, kBothStages = 3 };

// Which of vs_2_0 and ps_2_0 accept `op`.
constexpr uint8_t StagesOf(Opcode op) {
    switch (op) {
        case Opcode::Nop:
        case Opcode::Mov:
        case Opcode::Add:
        case Opcode::Sub:
        case Opcode::Mad:
        case Opcode::Mul:
        case Opcode::Rcp:
        case Opcode::Rsq:
        case Opcode::Dp3:
        case Opcode::Dp4:
        case Opcode::Min:
        case Opcode::Max:
        case Opcode::Exp:
        case Opcode::Log:
        case Opcode::Lrp:
        case Opcode::Frc:
        case Opcode::M4x4:
        case Opcode::M4x3:
        case Opcode::M3x4:
        case Opcode::M3x3:
        case Opcode::M3x2:
        case Opcode::Dcl:
        case Opcode::Pow:
        case Opcode::Crs:
        case Opcode::Abs:
        case Opcode::Nrm:
        case Opcode::SinCos:
        case Opcode::Def:
            return kBothStages;
        case Opcode::Slt:
        case Opcode::Sge:
        case Opcode::Lit:
        case Opcode::Dst:
        case Opcode::Call:
        case Opcode::CallNz:
        case Opcode::Loop:
        case Opcode::Ret:
        case Opcode::EndLoop:
        case Opcode::Label:
        case Opcode::Sgn:
        case Opcode::Rep:
        case Opcode::EndRep:
        case Opcode::If:
        case Opcode::Else:
        case Opcode::EndIf:
        case Opcode::Mova:
        case Opcode::DefB:
        case Opcode::DefI:
        case Opcode::Expp:
        case Opcode::Logp:
            return kVertexStage;
        case Opcode::TexKill:
        case Opcode::Tex:
        case Opcode::Cmp:
        case Opcode::Dp2Add:
            return kPixelStage;
        default:
            return kNoStage;
    }
}

constexpr uint32_t kOpcodeMask = 0x0000FFFFu;
constexpr uint32_t kOpcodeControlShift = 16;
constexpr uint32_t kOpcodeControlMask = 0x00FF0000u;
constexpr uint32_t kInstructionLengthShift = 24;
constexpr uint32_t kInstructionLengthMask = 0x0F000000u;
constexpr uint32_t kInstructionPredicated = 1u << 28;
constexpr uint32_t kInstructionCoIssue = 1u << 30;

// texld control (bits 16-23): 1 = texldp (projected), 2 = texldb (bias).
constexpr uint32_t kTexLdProject = 1u;
constexpr uint32_t kTexLdBias = 2u;

constexpr uint32_t InstructionToken(Opcode op, uint32_t parameterCount, uint32_t control = 0) {
    return static_cast<uint32_t>(op) | (control << kOpcodeControlShift) |
           (parameterCount << kInstructionLengthShift);
}
constexpr Opcode InstructionOpcode(uint32_t token) {
    return static_cast<Opcode>(token & kOpcodeMask);
}
constexpr uint32_t InstructionLength(uint32_t token) {
    return (token & kInstructionLengthMask) >> kInstructionLengthShift;
}
constexpr uint32_t InstructionControl(uint32_t token) {
    return (token & kOpcodeControlMask) >> kOpcodeControlShift;
}

// Comment block: opcode 0xFFFE, bits 16-30 the number of DWORDs of comment data that follow.
constexpr uint32_t kCommentLengthShift = 16;
constexpr uint32_t kCommentLengthMask = 0x7FFF0000u;
constexpr uint32_t CommentToken(uint32_t dwordCount) {
    return static_cast<uint32_t>(Opcode::Comment) | (dwordCount << kCommentLengthShift);
}
constexpr bool IsCommentToken(uint32_t token) {
    return (token & kOpcodeMask) == static_cast<uint32_t>(Opcode::Comment);
}
constexpr uint32_t CommentLength(uint32_t token) {
    return (token & kCommentLengthMask) >> kCommentLengthShift;
}

// ---- register types (split over bits 28-30 and 11-12 of a parameter token) ---------------

enum class RegisterType : uint32_t {
    Temp = 0,       // r#
    Input = 1,      // v#
    Const = 2,      // c#
    Texture = 3,    // t# in pixel shaders; a0 (address) in vertex shaders
    RastOut = 4,    // oPos (0), oFog (1), oPts (2)
    AttrOut = 5,    // oD#
    TexCrdOut = 6,  // oT#
    ConstInt = 7,   // i#
    ColorOut = 8,   // oC#
    DepthOut = 9,   // oDepth
    Sampler = 10,   // s#
    Const2 = 11,
    Const3 = 12,
    Const4 = 13,
    ConstBool = 14,  // b#
    Loop = 15,       // aL
    TempFloat16 = 16,
    MiscType = 17,
    Label = 18,
    Predicate = 19,  // p0
};
constexpr RegisterType kAddressRegister = RegisterType::Texture;  // a0 in vertex shaders

enum class RastOutRegister : uint32_t { Position = 0, Fog = 1, PointSize = 2 };

constexpr uint32_t kParameterBit = 0x80000000u;
constexpr uint32_t kRegisterNumberMask = 0x000007FFu;
constexpr uint32_t kRegisterTypeShift = 28;
constexpr uint32_t kRegisterTypeMask = 0x70000000u;
constexpr uint32_t kRegisterTypeShift2 = 8;  // bits 3-4 of the type sit at bits 11-12
constexpr uint32_t kRegisterTypeMask2 = 0x00001800u;
constexpr uint32_t kRelativeAddressing = 1u << 13;

constexpr uint32_t EncodeRegister(RegisterType type, uint32_t number) {
    const uint32_t t = static_cast<uint32_t>(type);
    return kParameterBit | (number & kRegisterNumberMask) |
           ((t << kRegisterTypeShift) & kRegisterTypeMask) |
           ((t << kRegisterTypeShift2) & kRegisterTypeMask2);
}
constexpr RegisterType ParameterRegisterType(uint32_t token) {
    return static_cast<RegisterType>(((token & kRegisterTypeMask) >> kRegisterTypeShift) |
                                     ((token & kRegisterTypeMask2) >> kRegisterTypeShift2));
}
constexpr uint32_t ParameterRegisterNumber(uint32_t token) {
    return token & kRegisterNumberMask;
}

// ---- destination parameter --------------------------------------------------------------
// bits 16-19 write mask (x, y, z, w), 20-23 result modifier, 24-27 shift scale (ps 1.x only).

constexpr uint32_t kWriteMaskShift = 16;
constexpr uint32_t kWriteMaskMask = 0x000F0000u;
constexpr uint32_t kWriteMaskAll = 0xFu;
constexpr uint32_t kResultModifierShift = 20;
constexpr uint32_t kResultModifierMask = 0x00F00000u;
constexpr uint32_t kResultSaturate = 1u;
constexpr uint32_t kResultPartialPrecision = 2u;
constexpr uint32_t kResultCentroid = 4u;
constexpr uint32_t kDestShiftShift = 24;
constexpr uint32_t kDestShiftMask = 0x0F000000u;

constexpr uint32_t DestinationToken(RegisterType type, uint32_t number,
                                    uint32_t writeMask = kWriteMaskAll,
                                    uint32_t resultModifier = 0) {
    return EncodeRegister(type, number) | (writeMask << kWriteMaskShift) |
           (resultModifier << kResultModifierShift);
}
constexpr uint32_t DestinationWriteMask(uint32_t token) {
    return (token & kWriteMaskMask) >> kWriteMaskShift;
}
constexpr uint32_t DestinationResultModifier(uint32_t token) {
    return (token & kResultModifierMask) >> kResultModifierShift;
}

// ---- source parameter -------------------------------------------------------------------
// bits 16-23 swizzle (2 bits per output component: x at 16-17 ... w at 22-23),
// 24-27 source modifier.

constexpr uint32_t kSwizzleShift = 16;
constexpr uint32_t kSwizzleMask = 0x00FF0000u;
constexpr uint32_t Swizzle(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    return x | (y << 2) | (z << 4) | (w << 6);
}
constexpr uint32_t kSwizzleIdentity = Swizzle(0, 1, 2, 3);  // .xyzw = 0xE4
constexpr uint32_t SwizzleComponent(uint32_t swizzle, uint32_t i) {
    return (swizzle >> (2 * i)) & 3u;
}

enum class SourceModifier : uint32_t {
    None = 0,
    Negate = 1,
    Bias = 2,
    BiasNegate = 3,
    Sign = 4,
    SignNegate = 5,
    Complement = 6,
    X2 = 7,
    X2Negate = 8,
    DivideZ = 9,
    DivideW = 10,
    Abs = 11,
    AbsNegate = 12,
    Not = 13,
};
constexpr uint32_t kSourceModifierShift = 24;
constexpr uint32_t kSourceModifierMask = 0x0F000000u;

constexpr uint32_t SourceToken(RegisterType type, uint32_t number,
                               uint32_t swizzle = kSwizzleIdentity,
                               SourceModifier modifier = SourceModifier::None) {
    return EncodeRegister(type, number) | (swizzle << kSwizzleShift) |
           (static_cast<uint32_t>(modifier) << kSourceModifierShift);
}
constexpr uint32_t SourceSwizzle(uint32_t token) {
    return (token & kSwizzleMask) >> kSwizzleShift;
}
constexpr SourceModifier SourceModifierOf(uint32_t token) {
    return static_cast<SourceModifier>((token & kSourceModifierMask) >> kSourceModifierShift);
}

// ---- dcl ---------------------------------------------------------------------------------
// dcl is followed by a declaration token, then a destination parameter token.
// Vertex shader inputs and outputs: bits 0-4 usage, bits 16-19 usage index.
// Samplers: bits 27-30 texture type. Pixel shader v#/t# inputs in ps_2_0: zero payload.

enum class DeclUsage : uint32_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PointSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};
constexpr uint32_t kDeclUsageMask = 0x0000001Fu;
constexpr uint32_t kDeclUsageIndexShift = 16;
constexpr uint32_t kDeclUsageIndexMask = 0x000F0000u;

enum class SamplerTextureType : uint32_t { Unknown = 0, Texture2D = 2, Cube = 3, Volume = 4 };
constexpr uint32_t kSamplerTextureTypeShift = 27;
constexpr uint32_t kSamplerTextureTypeMask = 0x78000000u;

constexpr uint32_t DeclUsageToken(DeclUsage usage, uint32_t index) {
    return kParameterBit | static_cast<uint32_t>(usage) | (index << kDeclUsageIndexShift);
}
constexpr uint32_t DeclSamplerToken(SamplerTextureType type) {
    return kParameterBit | (static_cast<uint32_t>(type) << kSamplerTextureTypeShift);
}
constexpr DeclUsage DeclUsageOf(uint32_t token) {
    return static_cast<DeclUsage>(token & kDeclUsageMask);
}
constexpr uint32_t DeclUsageIndexOf(uint32_t token) {
    return (token & kDeclUsageIndexMask) >> kDeclUsageIndexShift;
}
constexpr SamplerTextureType DeclSamplerTypeOf(uint32_t token) {
    return static_cast<SamplerTextureType>((token & kSamplerTextureTypeMask) >>
                                           kSamplerTextureTypeShift);
}

// ---- register file sizes of the shader-model-2 targets ------------------------------------

namespace vs20 {
constexpr uint32_t kTemps = 12;
constexpr uint32_t kInputs = 16;
constexpr uint32_t kFloatConstants = 256;
constexpr uint32_t kIntConstants = 16;
constexpr uint32_t kBoolConstants = 16;
constexpr uint32_t kColorOutputs = 2;     // oD0, oD1
constexpr uint32_t kTexCoordOutputs = 8;  // oT0-oT7
constexpr uint32_t kInstructionSlots = 256;
}  // namespace vs20

namespace ps20 {
constexpr uint32_t kTemps = 12;
constexpr uint32_t kColorInputs = 2;     // v0, v1
constexpr uint32_t kTexCoordInputs = 8;  // t0-t7
constexpr uint32_t kFloatConstants = 32;
constexpr uint32_t kSamplers = 16;
constexpr uint32_t kColorOutputs = 4;  // oC0-oC3
constexpr uint32_t kArithmeticSlots = 64;
constexpr uint32_t kTextureSlots = 32;
}  // namespace ps20

// ---- constant table comment ('CTAB') ------------------------------------------------------
// The comment's data starts with the FOURCC, then the table header; every offset inside the
// table is in bytes from the start of the header (just after the FOURCC).

constexpr uint32_t kConstantTableFourCC = 0x42415443u;  // 'C','T','A','B'

struct ConstantTableHeader {  // 28 bytes
    uint32_t size;            // sizeof(ConstantTableHeader)
    uint32_t creatorOffset;   // zero-terminated string
    uint32_t version;         // the shader's version token
    uint32_t constantCount;
    uint32_t constantInfoOffset;  // array of ConstantInfo
    uint32_t flags;
    uint32_t targetOffset;  // zero-terminated string, e.g. "ps_2_0"
};

enum class RegisterSet : uint16_t { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };

struct ConstantInfo {  // 20 bytes
    uint32_t nameOffset;
    uint16_t registerSet;  // RegisterSet
    uint16_t registerIndex;
    uint16_t registerCount;
    uint16_t reserved;
    uint32_t typeInfoOffset;      // TypeInfo
    uint32_t defaultValueOffset;  // 0 when there is none
};

enum class ParameterClass : uint16_t {
    Scalar = 0,
    Vector = 1,
    MatrixRows = 2,
    MatrixColumns = 3,
    Object = 4,
    Struct = 5
};
enum class ParameterType : uint16_t {
    Void = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Texture = 5,
    Texture1D = 6,
    Texture2D = 7,
    Texture3D = 8,
    TextureCube = 9,
    Sampler = 10,
    Sampler1D = 11,
    Sampler2D = 12,
    Sampler3D = 13,
    SamplerCube = 14,
};

struct TypeInfo {             // 16 bytes
    uint16_t parameterClass;  // ParameterClass
    uint16_t parameterType;   // ParameterType
    uint16_t rows;
    uint16_t columns;
    uint16_t elements;
    uint16_t structMembers;
    uint32_t structMemberInfoOffset;
};

static_assert(sizeof(ConstantTableHeader) == 28);
static_assert(sizeof(ConstantInfo) == 20);
static_assert(sizeof(TypeInfo) == 16);

}  // namespace sm2
