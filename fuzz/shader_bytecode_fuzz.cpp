// CreateVertexShader and CreatePixelShader on arbitrary token streams (little-endian 32-bit
// tokens), then a draw on a small headless device with whatever was accepted, paired with a
// plain program of the other kind. The device refuses a bad stream with D3DERR_INVALIDCALL and
// runs an accepted one without crashing, hanging or reading outside its registers. The GLSL
// translator takes exactly the streams the device takes, and its GLSL compiles and links
// (glslang) with the partner program's.
#include <d3d9.h>
#include <d3dx9.h>
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/glsl_check.h"
#include "platform/bytecode/sm2_tokens.h"
#include "platform/d3d9/device_threads.h"
#include "platform/gpu/opengl/glsl_translator.h"
#include "platform/sim.h"
#include "platform/testing/full_screen_block.h"
#include "platform/testing/quad_vertex.h"

namespace {

const UINT kSize = 16;  // back buffer and monitor: small, so a draw costs little

// Writes both texture coordinates that kPixelSource reads, so the two partner programs also fit
// each other. A fuzzed pixel program is drawn behind this one.
const char kVertexSource[] =
    "struct VS_OUTPUT { float4 position : POSITION; float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; "
    "};\n"
    "VS_OUTPUT main(float3 position : POSITION, float2 texCoord : TEXCOORD0) {\n"
    "    VS_OUTPUT o;\n"
    "    o.position = float4(position, 1.0);\n"
    "    o.t0 = float4(texCoord, 0.5, 1.0);\n"
    "    o.t1 = float4(position.yx, texCoord);\n"
    "    return o;\n"
    "}\n";
const char kPixelSource[] =
    "sampler2D image;\n"
    "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1) : COLOR { return tex2D(image, "
    "t0.xy) + t1; }\n";

// Texture coordinates beyond the texture, so wrapping and the level of detail both work.
const d3d9::test::QuadVertex kQuad[4] = {
    {1, 1, 0, 3, 3}, {-1, 1, 0, -3, 3}, {1, -1, 0, 3, -3}, {-1, -1, 0, -3, -3}};

// Constants a program may read: ordinary values, and some that test the VM's arithmetic.
const float kInfinity = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Uploaded as c0 to c7 for both shader kinds. The fourth row puts infinities and a NaN in reach of
// any program that reads c3.
const float kFloatConstants[8][4] = {{1, 2, 3, 4},
                                     {0.5f, -0.5f, 0.25f, -1},
                                     {0, 0, 0, 0},
                                     {kInfinity, -kInfinity, kNaN, 1e30f},
                                     {-1e30f, 1e-30f, 255, -255},
                                     {3, 7, 1, 0},
                                     {1e9f, -1e9f, 65536, 2.5f},
                                     {0.1f, 0.2f, 0.3f, 0.4f}};
// For a loop the components are count, start and step: i0 runs three times from 0 by 1, while i1
// runs 255 times from 255 by 255, which takes the loop register far beyond any register file.
const int kIntegerConstants[2][4] = {{3, 0, 1, 0}, {255, 255, 255, 0}};

// Compiles one of the fixed partner programs. The tokens are copied out so that they outlive the
// compiler's buffer, and a failure ends the run, since without a partner no input can be drawn.
std::vector<DWORD> Compile(const char* source, const char* profile) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (FAILED(D3DXCompileShader(source, static_cast<UINT>(std::strlen(source)), nullptr, nullptr,
                                 "main", profile, 0, &code, &errors, nullptr))) {
        if (errors)
            std::fprintf(stderr, "%s\n", static_cast<const char*>(errors->GetBufferPointer()));
        // Does not return, so `code` is set in everything below.
        FuzzFailure("the partner program does not compile");
    }
    const DWORD* tokens = static_cast<const DWORD*>(code->GetBufferPointer());
    std::vector<DWORD> result(tokens, tokens + code->GetBufferSize() / sizeof(DWORD));
    code->Release();
    return result;
}

// One device for the whole run, made once; what each input creates it also releases.
struct Machine {
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    IDirect3DVertexShader9* plainVertexShader = nullptr;
    IDirect3DPixelShader9* plainPixelShader = nullptr;
    // The device reads a stream up to its end token, at most 2^16 tokens: the input is
    // copied into a buffer that long, the rest filled with end tokens.
    std::vector<DWORD> stream = std::vector<DWORD>(1u << 16, sm2::kEndToken);
    // The partner programs in GLSL.
    std::string plainVertexGlsl;
    std::string plainPixelGlsl;

    // Sets up the state that every input shares. The order matters: the monitor and window come
    // before the device, and the device before anything is bound to it or created from it.
    Machine() {
        d3d9::SetDeviceThreadCount(1);
        sim::SetMonitors(
            {display::Monitor{0, 0, static_cast<int>(kSize), static_cast<int>(kSize), 60}});
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "ShaderFuzz";
        if (!RegisterClassExA(&windowClass)) FuzzFailure("no window class");
        HWND window = CreateWindowExA(0, "ShaderFuzz", "fuzz", WS_POPUP, 0, 0, kSize, kSize,
                                      nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!window || !d3d) FuzzFailure("no window or no Direct3D");
        D3DPRESENT_PARAMETERS p = d3d9::test::FullScreenBlock(window, kSize, kSize);
        if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                     &p, &device)))
            FuzzFailure("no device");
        // These bindings and the constants below are set once and last for the whole run; Draw
        // replaces only the shaders.
        BindQuad();
        BindTexture();
        const std::vector<DWORD> vs = Compile(kVertexSource, "vs_2_0");
        const std::vector<DWORD> ps = Compile(kPixelSource, "ps_2_0");
        if (FAILED(device->CreateVertexShader(vs.data(), &plainVertexShader)) ||
            FAILED(device->CreatePixelShader(ps.data(), &plainPixelShader)))
            FuzzFailure("the partner programs are refused");
        // Translates the very tokens the device has just accepted, so a refusal here is a
        // disagreement between device and translator.
        plainVertexGlsl = Glsl(vs);
        plainPixelGlsl = Glsl(ps);
        // The count is in four-component registers, not floats: 8 registers take all 32 values,
        // starting at the first row.
        device->SetVertexShaderConstantF(0, kFloatConstants[0], 8);
        device->SetPixelShaderConstantF(0, kFloatConstants[0], 8);
        // Integer and boolean constants are given to the vertex stage only.
        device->SetVertexShaderConstantI(0, kIntegerConstants[0], 2);
        const BOOL flags[4] = {TRUE, FALSE, TRUE, FALSE};
        device->SetVertexShaderConstantB(0, flags, 4);
    }

    // Turns a partner program into GLSL once, at start-up; CheckGlsl then links the kept text with
    // each accepted stream of the other kind.
    static std::string Glsl(const std::vector<DWORD>& tokens) {
        gpu::opengl::GlslProgram program;
        std::string error;
        if (!gpu::opengl::TranslateToGlsl(tokens, program, error))
            FuzzFailure("a partner program does not translate to GLSL");
        return program.source;
    }

    // Translates the stream as the device read it; checks the GLSL of what it accepts.
    void CheckGlsl(bool accepted) const {
        gpu::opengl::GlslProgram program;
        std::string error;
        // Passes the whole buffer, with its tail of end tokens, so the translator sees the same
        // tokens as the device did.
        const bool translated = gpu::opengl::TranslateToGlsl(stream, program, error);
        // A difference in either direction is a finding: the two must agree on refusals as well as
        // on acceptance.
        if (translated != accepted)
            FuzzFailure(accepted ? "the device takes a stream the GLSL translator refuses"
                                 : "the GLSL translator takes a stream the device refuses");
        if (!translated) return;
        std::string log;
        // The stream fills the stage it was written for, and the plain program fills the other
        // one.
        const std::string& vertex = program.pixel ? plainVertexGlsl : program.source;
        const std::string& pixel = program.pixel ? program.source : plainPixelGlsl;
        if (!GlslCompilesAndLinks(vertex, pixel, log)) {
            std::fprintf(stderr, "%s\n%s\n", log.c_str(), program.source.c_str());
            FuzzFailure("translated GLSL does not compile or link");
        }
    }

    // Uploads kQuad and binds it as stream 0 with its declaration, for Draw to use.
    void BindQuad() {
        IDirect3DVertexBuffer9* buffer = nullptr;
        void* data = nullptr;
        if (FAILED(device->CreateVertexBuffer(sizeof(kQuad), D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT,
                                              &buffer, nullptr)) ||
            FAILED(buffer->Lock(0, sizeof(kQuad), &data, 0)))
            FuzzFailure("no vertex buffer");
        std::memcpy(data, kQuad, sizeof(kQuad));
        buffer->Unlock();
        IDirect3DVertexDeclaration9* declaration = nullptr;
        if (FAILED(device->CreateVertexDeclaration(d3d9::test::kQuadVertexElements, &declaration)))
            FuzzFailure("no vertex declaration");
        device->SetStreamSource(0, buffer, 0, sizeof(d3d9::test::QuadVertex));
        device->SetVertexDeclaration(declaration);
        buffer->Release();  // the device holds what is bound
        declaration->Release();
    }

    // A small mipmapped texture on sampler 0 (linear, wrapping), nothing on the others.
    void BindTexture() {
        IDirect3DTexture9* texture = nullptr;
        // Zero levels asks for the full mipmap chain: 4x4, 2x2 and 1x1, so the loop below runs
        // three times.
        if (FAILED(device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                         nullptr)))
            FuzzFailure("no texture");
        for (DWORD level = 0; level < texture->GetLevelCount(); ++level) {
            IDirect3DSurface9* surface = nullptr;
            texture->GetSurfaceLevel(level, &surface);
            // The side halves with each level: 4, 2, 1.
            const UINT side = 4u >> level;
            std::vector<DWORD> pixels(side * side);
            // Gives each texel of a level its own opaque colour. The largest index, 15, adds
            // 0xF1E2D0, which stays below the alpha byte.
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = 0xFF000000u | static_cast<DWORD>(i * 0x102030u);
            const RECT whole{0, 0, static_cast<LONG>(side), static_cast<LONG>(side)};
            // The source pitch is in bytes, four for each texel of a row.
            D3DXLoadSurfaceFromMemory(surface, nullptr, nullptr, pixels.data(), D3DFMT_A8R8G8B8,
                                      side * 4, nullptr, &whole, D3DX_DEFAULT, 0);
            surface->Release();
        }
        device->SetTexture(0, texture);
        texture->Release();
        // Only the filters are set; wrapping is Direct3D 9's default address mode.
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        // Without this the default, no mip filtering, would leave the smaller levels unread.
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }

    // Draws the quad once with the given pair. The picture is not checked and the draw's result is
    // ignored: what counts is that the accepted program runs to its end.
    void Draw(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps) {
        device->SetVertexShader(vs);
        device->SetPixelShader(ps);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF336699u, 1.0f, 0);
        if (SUCCEEDED(device->BeginScene())) {
            // The four vertices form a strip of two triangles.
            device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
            device->EndScene();
        }
        // Unbinds both shaders so that the device lets go of them and the caller's Release can
        // free the fuzzed one.
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
};

}  // namespace

// Takes one input through creation, the GLSL check and a draw, then puts the shared buffer back as
// it was.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Machine machine;
    // Counts whole tokens only: 10 bytes give 2 tokens and the last 2 bytes are dropped. Input
    // beyond the buffer's 65536 tokens is cut off.
    const size_t tokens = std::min(size / sizeof(DWORD), machine.stream.size());
    if (tokens == 0) return 0;
    std::memcpy(machine.stream.data(), data, tokens * sizeof(DWORD));

    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    // The same stream goes to both creators, so the input itself decides which kind of shader it
    // is, if either.
    const HRESULT vsResult = machine.device->CreateVertexShader(machine.stream.data(), &vs);
    const HRESULT psResult = machine.device->CreatePixelShader(machine.stream.data(), &ps);
    for (HRESULT hr : {vsResult, psResult})
        if (hr != D3D_OK && hr != D3DERR_INVALIDCALL)
            FuzzFailure("shader creation gave an unexpected result");
    // Success must come with an object, and refusal must leave the pointer null.
    if ((vsResult == D3D_OK) != (vs != nullptr) || (psResult == D3D_OK) != (ps != nullptr))
        FuzzFailure("result code and object disagree");
    if (vs && ps) FuzzFailure("one stream taken as both a vertex and a pixel shader");
    // Runs for refused streams too, because the translator has to refuse them as well.
    machine.CheckGlsl(vs || ps);
    // At most one of the two draws happens, as a stream accepted as both kinds has already ended
    // the run.
    if (vs) machine.Draw(vs, machine.plainPixelShader);
    if (ps) machine.Draw(machine.plainVertexShader, ps);
    if (vs) vs->Release();
    if (ps) ps->Release();

    // Only the tokens just written need resetting. Without this, a 10-token input after a
    // 100-token one would be followed by the older input's tokens 10 to 99, and its result would
    // depend on the order of inputs.
    std::fill(machine.stream.begin(), machine.stream.begin() + static_cast<long>(tokens),
              sm2::kEndToken);
    return 0;
}
