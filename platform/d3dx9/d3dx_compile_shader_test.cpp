/*
 * Runs D3DXCompileShader from HLSL source to its three results: bytecode, error text and constant
 * table. The fixture's Compile stores them in members, the tests inspect them, and TearDown
 * releases what is left and checks that the live object count is back where it began. The constant
 * setters are given a RecordingDevice, whose list of writes shows which registers received which
 * floats. A test that compiles twice must release the first results itself, because the second
 * call overwrites the pointers.
 */
#include <d3dx9.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "platform/d3dx9/recording_device_test_support.h"
#include "platform/sim.h"

namespace {

using d3dx::testing::RecordingDevice;

// A file that cannot be opened gives an empty string rather than an error, so a wrong path shows
// up only later, in the test's own checks.
std::string ReadShader(const char* name) {
    std::ifstream f(std::string(ALVENOR_SOURCE_DIR) + "/shaders/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class CompileShader : public ::testing::Test {
  protected:
    void SetUp() override {
        // Faults and call counts are shared by the whole process, so they are reset on both sides
        // of a test. The live count is only sampled, and TearDown compares against that sample.
        sim::ResetFaultsAndCounts();
        liveBefore_ = sim::LiveObjectCount();
    }
    void TearDown() override {
        // The casts to IUnknown let buffers and the table share one list. A test that releases a
        // member early must null it, or it would be released twice here.
        for (IUnknown* o : {static_cast<IUnknown*>(code_), static_cast<IUnknown*>(errors_),
                            static_cast<IUnknown*>(table_)}) {
            if (o) o->Release();
        }
        EXPECT_EQ(sim::LiveObjectCount(), liveBefore_);
        sim::ResetFaultsAndCounts();
    }
    // Passes the exact source length and asks for all three outputs. The fixture owns whatever
    // comes back.
    HRESULT Compile(const std::string& source, const char* entry, const char* profile,
                    const D3DXMACRO* defines = nullptr) {
        return D3DXCompileShader(source.data(), static_cast<UINT>(source.size()), defines, nullptr,
                                 entry, profile, 0, &code_, &errors_, &table_);
    }
    // Reads up to the first zero byte, so it relies on the compiler's message being
    // zero-terminated. No buffer gives an empty string.
    std::string Errors() const {
        return errors_ ? std::string(static_cast<const char*>(errors_->GetBufferPointer()))
                       : std::string();
    }

    LPD3DXBUFFER code_ = nullptr;
    LPD3DXBUFFER errors_ = nullptr;
    LPD3DXCONSTANTTABLE table_ = nullptr;
    int liveBefore_ = 0;
};

TEST_F(CompileShader, PixelProgramGivesBytecodeAndAConstantTable) {
    ASSERT_EQ(Compile(ReadShader("pixel.hlsl"), "PS_SimpleShader", "ps_2_0"), D3D_OK) << Errors();
    ASSERT_NE(code_, nullptr);
    ASSERT_NE(table_, nullptr);
    EXPECT_EQ(errors_, nullptr);
    const auto* tokens = static_cast<const DWORD*>(code_->GetBufferPointer());
    // The size is in bytes and a token is four bytes. The first token holds the version, 0xFFFF
    // for a pixel shader and 0x0200 for 2.0, and the last is the end token.
    const DWORD words = code_->GetBufferSize() / 4;
    ASSERT_GT(words, 2u);
    EXPECT_EQ(tokens[0], 0xFFFF0200u);
    EXPECT_EQ(tokens[words - 1], 0x0000FFFFu);

    D3DXCONSTANTTABLE_DESC desc{};
    ASSERT_EQ(table_->GetDesc(&desc), D3D_OK);
    // The five are cx1, cx2, cy1, cy2 and psAlbedo, which the tests of this shader reach by name.
    EXPECT_EQ(desc.Constants, 5u);
    EXPECT_EQ(desc.Version, 0xFFFF0200u);
    EXPECT_EQ(table_->GetSamplerIndex("psAlbedo"), 0u);
    // A constant that is no sampler gets the same answer as a name that does not exist.
    EXPECT_EQ(table_->GetSamplerIndex("cx1"), static_cast<UINT>(-1));
    EXPECT_EQ(table_->GetSamplerIndex("nothing"), static_cast<UINT>(-1));
    EXPECT_GT(table_->GetBufferSize(), 28u);

    D3DXCONSTANT_DESC c{};
    // The count goes in as the room available in `c` and comes back as the number of descriptions
    // written.
    UINT count = 1;
    ASSERT_EQ(table_->GetConstantDesc("cx2", &c, &count), D3D_OK);
    EXPECT_STREQ(c.Name, "cx2");
    EXPECT_EQ(c.RegisterSet, D3DXRS_FLOAT4);
    EXPECT_EQ(c.Class, D3DXPC_VECTOR);
    EXPECT_EQ(c.Type, D3DXPT_FLOAT);
    // A two-component vector still occupies one whole register, which is why the setters pad it
    // with zeros.
    EXPECT_EQ(c.Columns, 2u);
    EXPECT_EQ(c.RegisterCount, 1u);
    EXPECT_EQ(count, 1u);
}

TEST_F(CompileShader, SetFloatArrayWritesWholePixelRegisters) {
    ASSERT_EQ(Compile(ReadShader("pixel.hlsl"), "PS_SimpleShader", "ps_2_0"), D3D_OK) << Errors();
    RecordingDevice device;
    const float cx1[] = {1, 2, 3, 4};
    const float cx2[] = {5, 6};
    ASSERT_EQ(table_->SetFloatArray(&device, "cx1", cx1, 4), D3D_OK);
    // A constant can be addressed by its name or by a handle looked up first; cx1 takes the first
    // way and cx2 the second.
    const D3DXHANDLE handle = table_->GetConstantByName(nullptr, "cx2");
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(table_->SetFloatArray(&device, handle, cx2, 2), D3D_OK);
    ASSERT_EQ(device.writes.size(), 2u);
    // The compiler picks the registers, so the expected indices are read from the table instead of
    // being fixed here.
    D3DXCONSTANT_DESC d1{}, d2{};
    UINT one = 1;
    table_->GetConstantDesc("cx1", &d1, &one);
    table_->GetConstantDesc("cx2", &d2, &one);
    EXPECT_TRUE(device.writes[0].pixelStage);
    EXPECT_EQ(device.writes[0].startRegister, d1.RegisterIndex);
    EXPECT_EQ(device.writes[0].values, (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(device.writes[1].startRegister, d2.RegisterIndex);
    EXPECT_EQ(device.writes[1].values, (std::vector<float>{5, 6, 0, 0}));

    // Names the table does not hold, samplers, missing data and devices fail without writing.
    EXPECT_EQ(table_->SetFloatArray(&device, "cz1", cx1, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(table_->SetFloatArray(&device, "psAlbedo", cx1, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(table_->SetFloatArray(&device, "cx1", nullptr, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(table_->SetFloatArray(nullptr, "cx1", cx1, 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(table_->SetFloatArray(&device, nullptr, cx1, 4), D3DERR_INVALIDCALL);
    // Still the two writes from above, so none of the five refused calls reached the device.
    EXPECT_EQ(device.writes.size(), 2u);

    // cy2 takes two components: the 9 and 10 are dropped and the rest of the register is zero.
    const D3DXVECTOR4 v{7, 8, 9, 10};
    ASSERT_EQ(table_->SetVector(&device, "cy2", &v), D3D_OK);
    EXPECT_EQ(device.writes.back().values, (std::vector<float>{7, 8, 0, 0}));
    ASSERT_EQ(table_->SetFloat(&device, "cy1", 3.5f), D3D_OK);
    EXPECT_EQ(device.writes.back().values, (std::vector<float>{3.5f, 0, 0, 0}));
}

TEST_F(CompileShader, VertexTablesWriteVertexConstantsAndDefaults) {
    const std::string source =
        "float4x4 world;\nfloat4 tint = float4(1, 2, 3, 4);\n"
        "float4 main(float4 p : POSITION) : POSITION { return mul(p, world) + tint; }";
    ASSERT_EQ(Compile(source, "main", "vs_2_0"), D3D_OK) << Errors();
    RecordingDevice device;
    D3DXMATRIX m{};
    // Each cell holds r * 4 + c, so a row reads 0, 1, 2, 3 and a column 0, 4, 8, 12. That makes a
    // mix-up of the two visible.
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(r * 4 + c);
    }
    ASSERT_EQ(table_->SetMatrix(&device, "world", &m), D3D_OK);
    ASSERT_EQ(table_->SetDefaults(&device), D3D_OK);
    // One write comes from SetMatrix and one from SetDefaults: `world` has no initializer, so only
    // `tint` has a default to write.
    ASSERT_EQ(device.writes.size(), 2u);
    EXPECT_FALSE(device.writes[0].pixelStage);
    // Packed a column per register: register 0 holds column 0 = (0, 4, 8, 12).
    ASSERT_EQ(device.writes[0].values.size(), 16u);
    EXPECT_EQ(
        std::vector<float>(device.writes[0].values.begin(), device.writes[0].values.begin() + 4),
        (std::vector<float>{0, 4, 8, 12}));
    EXPECT_EQ(device.writes[1].values, (std::vector<float>{1, 2, 3, 4}));
}

// Integers and booleans are written as the floats they stand for; the transposing and array
// forms of the matrix setters swap rows and columns and walk the array.
TEST_F(CompileShader, IntBoolAndMatrixVariantsWriteTheSameRegisters) {
    const std::string source =
        "float4x4 world;\nfloat4 tint;\n"
        "float4 main(float4 p : POSITION) : POSITION { return mul(p, world) + tint; }";
    ASSERT_EQ(Compile(source, "main", "vs_2_0"), D3D_OK) << Errors();
    D3DXMATRIX m{};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) m.m[r][c] = static_cast<float>(r * 4 + c);
    }
    const D3DXMATRIX* pointers[] = {&m};
    const INT ints[] = {-3, 7};
    // The 5 checks that any nonzero BOOL is written as 1.
    const BOOL bools[] = {TRUE, FALSE, 5};
    struct Case {
        const char* what;
        std::function<HRESULT(IDirect3DDevice9*)> set;
        // The first four floats are enough to tell the forms apart: column 0 for the plain matrix
        // setters, row 0 for the transposing ones, and the whole of `tint`.
        std::vector<float> firstRegister;
    };
    const Case cases[] = {
        {"SetMatrixArray",
         [&](auto d) { return table_->SetMatrixArray(d, "world", &m, 1); },
         {0, 4, 8, 12}},
        {"SetMatrixPointerArray",
         [&](auto d) { return table_->SetMatrixPointerArray(d, "world", pointers, 1); },
         {0, 4, 8, 12}},
        {"SetMatrixTranspose",
         [&](auto d) { return table_->SetMatrixTranspose(d, "world", &m); },
         {0, 1, 2, 3}},
        {"SetMatrixTransposeArray",
         [&](auto d) { return table_->SetMatrixTransposeArray(d, "world", &m, 1); },
         {0, 1, 2, 3}},
        {"SetMatrixTransposePointerArray",
         [&](auto d) { return table_->SetMatrixTransposePointerArray(d, "world", pointers, 1); },
         {0, 1, 2, 3}},
        {"SetInt", [&](auto d) { return table_->SetInt(d, "tint", 9); }, {9, 0, 0, 0}},
        {"SetIntArray",
         [&](auto d) { return table_->SetIntArray(d, "tint", ints, 2); },
         {-3, 7, 0, 0}},
        {"SetBool", [&](auto d) { return table_->SetBool(d, "tint", TRUE); }, {1, 0, 0, 0}},
        {"SetBoolArray",
         [&](auto d) { return table_->SetBoolArray(d, "tint", bools, 3); },
         {1, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        // A fresh device for each case keeps the write count at exactly one.
        RecordingDevice device;
        ASSERT_EQ(c.set(&device), D3D_OK) << c.what;
        ASSERT_EQ(device.writes.size(), 1u) << c.what;
        EXPECT_EQ(std::vector<float>(device.writes[0].values.begin(),
                                     device.writes[0].values.begin() + 4),
                  c.firstRegister)
            << c.what;
    }
    RecordingDevice device;
    EXPECT_EQ(table_->SetMatrixPointerArray(&device, "world", nullptr, 1), D3DERR_INVALIDCALL);
    // The pointer array itself is valid here, but its only entry is null, which must be refused as
    // well.
    const D3DXMATRIX* missing[] = {nullptr};
    EXPECT_EQ(table_->SetMatrixTransposePointerArray(&device, "world", missing, 1),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(table_->SetIntArray(&device, "tint", ints, 0), D3DERR_INVALIDCALL);
    EXPECT_TRUE(device.writes.empty());
}

TEST_F(CompileShader, CompileErrorsComeBackAsTextAndEFail) {
    const std::string source =
        "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n    return missing;\n}";
    EXPECT_EQ(Compile(source, "main", "ps_2_0"), E_FAIL);
    EXPECT_EQ(code_, nullptr);
    EXPECT_EQ(table_, nullptr);
    ASSERT_NE(errors_, nullptr);
    // Lines and columns count from 1: `missing` follows four spaces and "return " on the third
    // line, so it starts at column 12.
    EXPECT_EQ(Errors(), "memory(3,12): error: undeclared identifier 'missing'\n");
    EXPECT_EQ(errors_->GetBufferSize(), Errors().size() + 1);  // zero-terminated

    // The next Compile nulls errors_ without releasing it, so the first message would leak if it
    // were not released here.
    errors_->Release();
    errors_ = nullptr;
    EXPECT_EQ(Compile(source, "main", "ps_3_0"), E_FAIL);
    EXPECT_NE(Errors().find("unsupported target 'ps_3_0'"), std::string::npos);
}

TEST_F(CompileShader, BadArgumentsAreInvalidCalls) {
    const char* source = "float4 main() : COLOR { return 1; }";
    const UINT n = static_cast<UINT>(std::strlen(source));
    // Never dereferenced: the value only has to be non-null, so that the check below proves the
    // failed call cleared it.
    LPD3DXBUFFER code = reinterpret_cast<LPD3DXBUFFER>(0x1);  // must be cleared
    EXPECT_EQ(D3DXCompileShader(nullptr, n, nullptr, nullptr, "main", "ps_2_0", 0, &code, nullptr,
                                nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(D3DXCompileShader(source, n, nullptr, nullptr, nullptr, "ps_2_0", 0, &code, nullptr,
                                nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(
        D3DXCompileShader(source, n, nullptr, nullptr, "main", nullptr, 0, &code, nullptr, nullptr),
        D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXCompileShader(source, n, nullptr, nullptr, "main", "ps_2_0", 0, nullptr, nullptr,
                                nullptr),
              D3DERR_INVALIDCALL);
    // Only the given length is read: what follows it does not matter.
    const std::string padded = std::string(source) + " garbage }}}";
    // This call succeeds, so it stores into the fixture's code_ and leaves the release to
    // TearDown.
    EXPECT_EQ(D3DXCompileShader(padded.data(), n, nullptr, nullptr, "main", "ps_2_0", 0, &code_,
                                nullptr, nullptr),
              D3D_OK);
}

TEST_F(CompileShader, DefinesAndSimulatedFailure) {
    // A null definition stands for empty text, so the body becomes `return 0.25 ;`.
    const D3DXMACRO defines[] = {{"VALUE", "0.25"}, {"EMPTY", nullptr}, {nullptr, nullptr}};
    ASSERT_EQ(Compile("float4 main() : COLOR { return VALUE EMPTY; }", "main", "ps_2_0", defines),
              D3D_OK)
        << Errors();
    code_->Release();
    code_ = nullptr;
    table_->Release();
    table_ = nullptr;
    // The failure is simulated before any compiling, so the source passed next plays no part in
    // the result.
    sim::SetFailing("D3DXCompileShader");
    EXPECT_EQ(Compile(ReadShader("vertex.hlsl"), "VS_SimpleShader", "vs_2_0"), E_FAIL);
    EXPECT_EQ(code_, nullptr);
    // The successful compile and the failed one both count, starting from the reset in SetUp.
    EXPECT_EQ(sim::CallCount("D3DXCompileShader"), 2);
}

TEST_F(CompileShader, ObjectsAreReferenceCounted) {
    ASSERT_EQ(Compile(ReadShader("vertex.hlsl"), "VS_SimpleShader", "vs_2_0"), D3D_OK) << Errors();
    // Bytecode and table are one object each; a successful compile makes no error buffer.
    EXPECT_EQ(sim::LiveObjectCount(), liveBefore_ + 2);
    void* again = nullptr;
    ASSERT_EQ(table_->QueryInterface(IID_ID3DXConstantTable, &again), S_OK);
    EXPECT_EQ(again, table_);
    // QueryInterface added a reference, and releasing it leaves the fixture's own, which TearDown
    // drops.
    EXPECT_EQ(table_->Release(), 1u);
    // A refused interface adds no reference and nulls the output, which still held the table's
    // pointer.
    EXPECT_EQ(code_->QueryInterface(IID_ID3DXConstantTable, &again), E_NOINTERFACE);
    EXPECT_EQ(again, nullptr);
    LPD3DXBUFFER empty = nullptr;
    ASSERT_EQ(D3DXCreateBuffer(16, &empty), D3D_OK);
    EXPECT_EQ(empty->GetBufferSize(), 16u);
    EXPECT_EQ(empty->Release(), 0u);
}

}  // namespace
