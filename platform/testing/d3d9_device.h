// Test support for the device's tests: a simulated machine with chosen monitors, a
// full-screen device over its heads, the saver's screen quad, and small programs written
// directly against the VM interface (so the rasterizer can be tested on its own).
//
// The device draws on the GPU WINSIM_GPU names: the tests of Direct3D 9's rules run on both
// (ctest registers them twice). A program written against the VM comes with the token stream
// of an equivalent shader-model-2 program for a GPU that runs tokens; a test that watches
// the VM itself (which lanes it shades, how many threads draw) runs on the software GPU only.
#pragma once

#include <d3d9.h>
#include <d3dx9.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/device.h"
#include "platform/d3d9/programs.h"
#include "platform/gpu/software/shader_vm.h"
#include "platform/sim.h"
#include "platform/testing/full_screen_block.h"
#include "platform/testing/quad_vertex.h"

namespace d3d9::test {

inline constexpr char kWindowClass[] = "D3D9TestWindow";
// A pixel program that shows texture 0 at texture coordinate 0.
inline constexpr char kTexturedProgram[] =
    "sampler2D image : register(s0);\n"
    "float4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(image, uv); }\n";
inline constexpr char kWatchesTheVm[] = "watches the software GPU's VM at work";

// The saver's quad: a strip of two triangles.
inline constexpr QuadVertex kSaverQuad[4] = {
    {1, 1, 0, 2, 2}, {-1, 1, 0, -2, 2}, {1, -1, 0, 2, -2}, {-1, -1, 0, -2, -2}};

// Pass-through vertex program of the saver's layout (v0 position, v1 texture coordinate);
// it also writes t1 = the vertex's position in pixels of a width x height target, so a pixel
// program can tell which pixel a lane is.
class PassThroughVertexProgram final : public gpu::VertexProgram {
  public:
    PassThroughVertexProgram(float width, float height, float depth = -1.0f)
        : width_(width), height_(height), depth_(depth) {
        inputs_ = {{sm2::DeclUsage::Position, 0, 0}, {sm2::DeclUsage::TexCoord, 0, 1}};
    }
    const std::vector<gpu::VertexInputBinding>& inputs() const override { return inputs_; }
    uint32_t texCoordOutputMask() const override { return 3; }
    uint32_t colorOutputMask() const override { return 0; }
    void Run(const std::array<float, 4>* in, const std::array<float, 4>*, const std::array<int, 4>*,
             const bool*, gpu::VertexOutput& out) const override {
        out.position = {in[0][0], in[0][1], depth_ >= 0 ? depth_ : in[0][2], 1.0f};
        out.texCoord[0] = in[1];
        out.texCoord[1] = {(in[0][0] + 1.0f) * width_ / 2, (1.0f - in[0][1]) * height_ / 2, 0, 1};
    }

  private:
    std::vector<gpu::VertexInputBinding> inputs_;
    float width_, height_, depth_;
};

// A pixel program that outputs one colour and, through `onLane`, reports each lane of each
// active quad with its t0 and t1 (t1 locates the pixel).
class RecordingPixelProgram final : public gpu::software::PixelProgram {
  public:
    using LaneCallback =
        std::function<void(const std::array<float, 2>& t0, const std::array<float, 2>& t1)>;
    explicit RecordingPixelProgram(std::array<float, 4> color, LaneCallback onLane = {})
        : color_(color), onLane_(std::move(onLane)) {}
    // ps_2_0 { def c0, color; mov oC0, c0 }: the same colour for a GPU that runs tokens.
    std::vector<uint32_t> Tokens() const {
        std::vector<uint32_t> tokens = {0xFFFF0200u, 0x05000051u, 0xA00F0000u};
        for (float c : color_) tokens.push_back(std::bit_cast<uint32_t>(c));
        tokens.insert(tokens.end(), {0x02000001u, 0x800F0800u, 0xA0E40000u, 0x0000FFFFu});
        return tokens;
    }
    bool recordsLanes() const { return static_cast<bool>(onLane_); }
    uint32_t texCoordInputMask() const override { return 3; }
    uint32_t colorInputMask() const override { return 0; }
    uint32_t samplerMask() const override { return 0; }
    bool writesDepth() const override { return false; }
    void Shade(const gpu::software::PixelBatchInput& in, const std::array<float, 4>*,
               const gpu::SamplerBinding*, gpu::software::PixelBatchOutput& out) const override {
        for (int q = 0; q < gpu::software::kQuadsPerBatch; ++q) {
            if (!in.activeQuads[static_cast<size_t>(q)]) continue;
            for (int k = 0; k < 4; ++k) {
                const int l = 4 * q + k;
                for (int c = 0; c < 4; ++c) out.color[0][c][l] = color_[c];
                if (onLane_)
                    onLane_({in.texCoord[0][0][l], in.texCoord[0][1][l]},
                            {in.texCoord[1][0][l], in.texCoord[1][1][l]});
            }
        }
    }

  private:
    std::array<float, 4> color_;
    LaneCallback onLane_;
};

// A simulated machine with the given monitors, a Direct3D object and a full-screen device
// over every head (640 x 480), released in order at the end.
class DeviceFixture : public ::testing::Test {
  protected:
    void StartMachine(std::vector<display::Monitor> monitors) {
        sim::ResetMachine();
        sim::SetMonitors(monitors);
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kWindowClass;
        ASSERT_NE(RegisterClassExA(&windowClass), 0);
        for (size_t i = 0; i < monitors.size() + 1; ++i) {
            windows_.push_back(CreateWindowExA(0, kWindowClass, "head", WS_POPUP, 0, 0, 640, 480,
                                               nullptr, nullptr, GetModuleHandleA(nullptr),
                                               nullptr));
            ASSERT_NE(windows_.back(), nullptr);
        }
        baselineObjects_ = sim::LiveObjectCount();
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
    }

    // Window i of the test (one per monitor and a spare).
    HWND Window(size_t i) const { return windows_.at(i); }

    HRESULT CreateGroupDevice(UINT width = 640, UINT height = 480) {
        const UINT heads = d3d_->GetAdapterCount();
        std::vector<D3DPRESENT_PARAMETERS> blocks;
        for (UINT i = 0; i < heads; ++i)
            blocks.push_back(FullScreenBlock(Window(i), width, height));
        const DWORD flags =
            D3DCREATE_SOFTWARE_VERTEXPROCESSING | (heads > 1 ? D3DCREATE_ADAPTERGROUP_DEVICE : 0);
        return d3d_->CreateDevice(0, D3DDEVTYPE_HAL, Window(0), flags, blocks.data(), &device_);
    }

    void SetUp() override {
        StartMachine({{0, 0, 1024, 768, 60}});
        ASSERT_EQ(CreateGroupDevice(), D3D_OK);
        SkipWhereOpenGlIsMissing();
    }

    // The name of the GPU the device draws with ("software" or "opengl").
    std::string GpuName() const { return AsDevice(device_)->gpu().Name(); }

    // Under WINSIM_GPU=opengl a device that fell back to the software GPU would test it twice.
    void SkipWhereOpenGlIsMissing() {
        if (settings::Current().gpu == settings::GpuChoice::OpenGl && GpuName() != "opengl")
            GTEST_SKIP() << "OpenGL cannot be used on this machine";
    }

    void TearDown() override {
        for (IUnknown* object : held_) object->Release();
        held_.clear();
        if (device_) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        if (d3d_) {
            EXPECT_EQ(d3d_->Release(), 0u);
        }
        device_ = nullptr;
        d3d_ = nullptr;
        EXPECT_EQ(sim::LiveObjectCount(), baselineObjects_);
        for (HWND window : windows_) DestroyWindow(window);
        windows_.clear();
        UnregisterClassA(kWindowClass, GetModuleHandleA(nullptr));
        sim::ResetMachine();
    }

    template <class T>
    T* Hold(T* object) {
        held_.push_back(object);
        return object;
    }

    // The saver's quad in a vertex buffer with its declaration, bound; pass-through program.
    void BindSaverQuad(float depth = -1.0f, UINT width = 640, UINT height = 480) {
        BindQuad(kSaverQuad, depth, width, height);
    }

    // A quad of four strip corners, bound as the saver's is; a negative `depth` keeps each
    // corner's own z.
    void BindQuad(const QuadVertex (&corners)[4], float depth = -1.0f, UINT width = 640,
                  UINT height = 480) {
        IDirect3DVertexBuffer9* vb = nullptr;
        ASSERT_EQ(
            device_->CreateVertexBuffer(sizeof(kSaverQuad), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                        0, D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
        Hold(vb);
        void* data = nullptr;
        ASSERT_EQ(vb->Lock(0, sizeof(kSaverQuad), &data, 0), D3D_OK);
        std::memcpy(data, corners, sizeof(kSaverQuad));
        ASSERT_EQ(vb->Unlock(), D3D_OK);
        IDirect3DVertexDeclaration9* decl = nullptr;
        ASSERT_EQ(device_->CreateVertexDeclaration(kQuadVertexElements, &decl), D3D_OK);
        Hold(decl);
        auto* vs = Hold(new VertexShader(
            AsDevice(device_), {},
            std::make_unique<PassThroughVertexProgram>(float(width), float(height), depth)));
        ASSERT_EQ(device_->SetStreamSource(0, vb, 0, sizeof(QuadVertex)), D3D_OK);
        ASSERT_EQ(device_->SetVertexDeclaration(decl), D3D_OK);
        ASSERT_EQ(device_->SetVertexShader(vs), D3D_OK);
    }

    // A GPU that runs tokens cannot report the lanes it shades: a test that records them
    // watches the VM, and skips itself elsewhere (GTEST_SKIP() << kWatchesTheVm).
    void UsePixelProgram(std::unique_ptr<RecordingPixelProgram> program) {
        if (program->recordsLanes() && GpuName() != "software")
            ADD_FAILURE() << "a test that records lanes runs on the software GPU only";
        std::vector<uint32_t> tokens = program->Tokens();
        auto* ps = Hold(new PixelShader(AsDevice(device_), std::move(tokens), std::move(program)));
        ASSERT_EQ(device_->SetPixelShader(ps), D3D_OK);
    }

    // Compiles `source`'s ps_2_0 `main` with the stand-in's HLSL compiler and sets it.
    void UseHlslPixelProgram(const char* source) {
        ID3DXBuffer* code = nullptr;
        ASSERT_EQ(D3DXCompileShader(source, static_cast<UINT>(std::strlen(source)), nullptr,
                                    nullptr, "main", "ps_2_0", 0, &code, nullptr, nullptr),
                  D3D_OK);
        IDirect3DPixelShader9* ps = nullptr;
        const HRESULT created =
            device_->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &ps);
        code->Release();
        ASSERT_EQ(created, D3D_OK);
        Hold(ps);
        ASSERT_EQ(device_->SetPixelShader(ps), D3D_OK);
    }

    IDirect3DSurface9* BackBuffer(UINT head = 0) {
        IDirect3DSurface9* surface = nullptr;
        EXPECT_EQ(device_->GetBackBuffer(head, 0, D3DBACKBUFFER_TYPE_MONO, &surface), D3D_OK);
        return Hold(surface);
    }

    // The pixels of a render target, read back through a system-memory copy.
    std::vector<uint32_t> ReadPixels(IDirect3DSurface9* surface) {
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        IDirect3DSurface9* copy = nullptr;
        EXPECT_EQ(device_->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                       D3DPOOL_SYSTEMMEM, &copy, nullptr),
                  D3D_OK);
        EXPECT_EQ(device_->GetRenderTargetData(surface, copy), D3D_OK);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::vector<uint32_t> pixels(static_cast<size_t>(desc.Width) * desc.Height);
        for (UINT y = 0; y < desc.Height; ++y)
            std::memcpy(&pixels[y * desc.Width],
                        static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch, desc.Width * 4);
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    std::vector<IUnknown*> held_;
    std::vector<HWND> windows_;
    int baselineObjects_ = 0;
};

}  // namespace d3d9::test
