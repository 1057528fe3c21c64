// The device's resource creation, shaders, constants and vertex input bindings.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/bytecode/sm2_tokens.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/formats.h"
#include "platform/hooks.h"

namespace d3d9 {

namespace {

// Both ends are tested because the application can pass any number as the enum.
bool ValidPool(D3DPOOL pool) {
    return pool >= D3DPOOL_DEFAULT && pool <= D3DPOOL_SCRATCH;
}

}  // namespace

// ---- textures and surfaces ----------------------------------------------------------------------

HRESULT Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                              D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* sharedHandle) {
    // Without a place for the result there is nothing to do. Otherwise the result is set to null
    // first, so each later failure leaves the caller with null and not a stale pointer. The other
    // creation methods keep the same order.
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Lets a forced failure stand in for exhausted video memory. It comes before the argument
    // checks, so it wins over an invalid call.
    if (hooks::ShouldFail("CreateTexture")) return D3DERR_OUTOFVIDEOMEMORY;
    constexpr DWORD kTextureUsages =
        D3DUSAGE_RENDERTARGET | D3DUSAGE_DYNAMIC | D3DUSAGE_AUTOGENMIPMAP;
    // Level count 0 passes and asks for the full mipmap chain. More levels than the chain has are
    // refused: 256x64 halves down to 1x1 in 9 levels, so 10 fail.
    if (sharedHandle || width == 0 || height == 0 || width > caps_.MaxTextureWidth ||
        height > caps_.MaxTextureHeight || levels > Texture::FullChainLength(width, height) ||
        !ValidPool(pool) || (usage & ~kTextureUsages) || !IsColorFormat(format))
        return D3DERR_INVALIDCALL;
    // Render targets live in the default pool only, dynamic textures cannot be managed, and
    // scratch textures take no usage at all.
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if (pool == D3DPOOL_SCRATCH && usage != 0) return D3DERR_INVALIDCALL;
    // With automatic mipmaps the application sees just the top level, so it may ask for 0 or 1
    // levels but not more.
    if ((usage & D3DUSAGE_AUTOGENMIPMAP) && (levels > 1 || pool == D3DPOOL_SYSTEMMEM))
        return D3DERR_INVALIDCALL;
    *texture = new Texture(this, width, height, levels, usage, format, pool);
    return D3D_OK;
}

HRESULT Device::CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                    IDirect3DVolumeTexture9** texture, HANDLE*) {
    // The result is cleared even though the call always fails, so a program that ignores the error
    // finds null.
    if (texture) *texture = nullptr;
    return D3DERR_NOTAVAILABLE;  // volume textures are not offered (no D3DPTEXTURECAPS_VOLUMEMAP)
}

HRESULT Device::CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                  IDirect3DCubeTexture9** texture, HANDLE*) {
    if (texture) *texture = nullptr;
    return D3DERR_NOTAVAILABLE;  // cube textures are not offered (no D3DPTEXTURECAPS_CUBEMAP)
}

HRESULT Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                   D3DMULTISAMPLE_TYPE multiSample, DWORD multiSampleQuality,
                                   BOOL lockable, IDirect3DSurface9** surface,
                                   HANDLE* sharedHandle) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // Arguments that are wrong in themselves are tested before multisampling, so a bad size with
    // multisampling reports an invalid call and not an unavailable feature.
    if (sharedHandle || width == 0 || height == 0 || width > caps_.MaxTextureWidth ||
        height > caps_.MaxTextureHeight || !IsColorFormat(format))
        return D3DERR_INVALIDCALL;
    if (multiSample != D3DMULTISAMPLE_NONE || multiSampleQuality != 0) return D3DERR_NOTAVAILABLE;
    SurfaceDesc desc{width,           height,           format, D3DUSAGE_RENDERTARGET,
                     D3DPOOL_DEFAULT, lockable != FALSE};
    *surface = new Surface(this, nullptr, nullptr, nullptr, desc);
    return D3D_OK;
}

// The unnamed BOOL, the request to discard depth contents, is ignored. The format must be a depth
// format here, while the other surface calls require a colour format.
HRESULT Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multiSample, DWORD multiSampleQuality,
                                          BOOL, IDirect3DSurface9** surface, HANDLE* sharedHandle) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (sharedHandle || width == 0 || height == 0 || width > caps_.MaxTextureWidth ||
        height > caps_.MaxTextureHeight || !IsDepthFormat(format))
        return D3DERR_INVALIDCALL;
    if (multiSample != D3DMULTISAMPLE_NONE || multiSampleQuality != 0) return D3DERR_NOTAVAILABLE;
    // The last field marks the surface as not lockable.
    SurfaceDesc desc{width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, false};
    *surface = new Surface(this, nullptr, nullptr, nullptr, desc);
    return D3D_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DSurface9** surface, HANDLE* sharedHandle) {
    if (!surface) return D3DERR_INVALIDCALL;
    *surface = nullptr;
    // The managed pool is refused for these surfaces although ValidPool accepts it; the other
    // three pools are allowed.
    if (sharedHandle || width == 0 || height == 0 || width > caps_.MaxTextureWidth ||
        height > caps_.MaxTextureHeight || !IsColorFormat(format) || !ValidPool(pool) ||
        pool == D3DPOOL_MANAGED)
        return D3DERR_INVALIDCALL;
    // A plain surface has no usage flags and can always be locked, unlike a render target, where
    // the caller decides.
    SurfaceDesc desc{width, height, format, 0, pool, true};
    *surface = new Surface(this, nullptr, nullptr, nullptr, desc);
    return D3D_OK;
}

// ---- buffers
// -------------------------------------------------------------------------------------

namespace {

// Usages accepted for both vertex and index buffers. Texture usages such as D3DUSAGE_RENDERTARGET
// are not among them, so they fail the creation.
constexpr DWORD kBufferUsages = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC |
                                D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DONOTCLIP | D3DUSAGE_POINTS |
                                D3DUSAGE_RTPATCHES | D3DUSAGE_NPATCHES;

}  // namespace

HRESULT Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                   IDirect3DVertexBuffer9** buffer, HANDLE* sharedHandle) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    if (hooks::ShouldFail("CreateVertexBuffer")) return D3DERR_OUTOFVIDEOMEMORY;
    if (sharedHandle || length == 0 || (usage & ~kBufferUsages) || !ValidPool(pool))
        return D3DERR_INVALIDCALL;
    // A managed buffer cannot be dynamic; the same rule holds for index buffers and textures.
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    *buffer = new VertexBuffer(this, length, usage, fvf, pool);
    return D3D_OK;
}

HRESULT Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DIndexBuffer9** buffer, HANDLE* sharedHandle) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    // Only the two index formats pass, which lets DrawIndexedPrimitive treat any format other than
    // 16-bit as 4 bytes per index.
    if (sharedHandle || length == 0 || (usage & ~kBufferUsages) || !ValidPool(pool) ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    *buffer = new IndexBuffer(this, length, usage, format, pool);
    return D3D_OK;
}

// Everything is checked before the stream is changed, so a refused call leaves the old binding in
// place. The offset must be a multiple of 4: 8 passes, 6 fails. Whether the buffer is long enough
// is not tested here but at draw time, in ShadeVertices.
HRESULT Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset,
                                UINT stride) {
    if (stream >= caps_.MaxStreams || stride > caps_.MaxStreamStride || (offset % 4) != 0)
        return D3DERR_INVALIDCALL;
    VertexBuffer* vb = nullptr;
    if (buffer) {
        vb = AsVertexBuffer(buffer);
        // A buffer must be one of this implementation's objects and come from this same device.
        // The other binding methods apply the same test.
        if (!vb || vb->device() != this) return D3DERR_INVALIDCALL;
    }
    Stream& s = streams_[stream];
    Rebind(s.buffer, vb);
    // Unbinding with a null buffer also clears offset and stride, whatever the caller passed for
    // them.
    s.offset = vb ? offset : 0;
    s.stride = vb ? stride : 0;
    return D3D_OK;
}

HRESULT Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset,
                                UINT* stride) {
    if (!buffer || !offset || !stride || stream >= caps_.MaxStreams) return D3DERR_INVALIDCALL;
    const Stream& s = streams_[stream];
    // The caller receives a reference of its own and must release it. With nothing bound the call
    // still succeeds and returns null; the other getters of bound objects do the same.
    if (s.buffer) s.buffer->AddRef();
    *buffer = s.buffer;
    *offset = s.offset;
    *stride = s.stride;
    return D3D_OK;
}

HRESULT Device::SetStreamSourceFreq(UINT stream, UINT setting) {
    if (stream >= caps_.MaxStreams) return D3DERR_INVALIDCALL;
    // A value of 1 means ordinary, non-instanced drawing, so the stored frequency can only ever be
    // set to 1.
    if (setting != 1) return D3DERR_INVALIDCALL;  // geometry instancing is not offered
    streams_[stream].frequency = setting;
    return D3D_OK;
}

HRESULT Device::GetStreamSourceFreq(UINT stream, UINT* setting) {
    if (!setting || stream >= caps_.MaxStreams) return D3DERR_INVALIDCALL;
    *setting = streams_[stream].frequency;
    return D3D_OK;
}

// Null unbinds the current index buffer, after which DrawIndexedPrimitive fails until another one
// is set.
HRESULT Device::SetIndices(IDirect3DIndexBuffer9* indices) {
    IndexBuffer* ib = nullptr;
    if (indices) {
        ib = AsIndexBuffer(indices);
        if (!ib || ib->device() != this) return D3DERR_INVALIDCALL;
    }
    Rebind(indices_, ib);
    return D3D_OK;
}

HRESULT Device::GetIndices(IDirect3DIndexBuffer9** indices) {
    if (!indices) return D3DERR_INVALIDCALL;
    if (indices_) indices_->AddRef();
    *indices = indices_;
    return D3D_OK;
}

// ---- vertex declarations
// -------------------------------------------------------------------------------

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                        IDirect3DVertexDeclaration9** declaration) {
    if (!declaration) return D3DERR_INVALIDCALL;
    *declaration = nullptr;
    if (hooks::ShouldFail("CreateVertexDeclaration")) return E_OUTOFMEMORY;
    std::vector<D3DVERTEXELEMENT9> checked;
    // Validate checks the application's element array and fills the vector, which then moves into
    // the declaration; its error code is returned unchanged.
    const HRESULT hr = VertexDeclaration::Validate(elements, checked);
    if (FAILED(hr)) return hr;
    *declaration = new VertexDeclaration(this, std::move(checked));
    return D3D_OK;
}

HRESULT Device::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    VertexDeclaration* decl = nullptr;
    if (declaration) {
        decl = AsVertexDeclaration(declaration);
        if (!decl || decl->device() != this) return D3DERR_INVALIDCALL;
    }
    Rebind(declaration_, decl);
    // A declaration and an FVF replace each other, so GetFVF reports 0 once a declaration has been
    // set.
    fvf_ = 0;
    return D3D_OK;
}

HRESULT Device::GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) {
    if (!declaration) return D3DERR_INVALIDCALL;
    if (declaration_) declaration_->AddRef();
    *declaration = declaration_;
    return D3D_OK;
}

HRESULT Device::SetFVF(DWORD fvf) {
    // Flexible vertex formats belong to the fixed-function pipeline, which this device does
    // not run; the value is kept for GetFVF.
    fvf_ = fvf;
    // Setting a real FVF drops the declaration, so ShadeVertices refuses to draw until a new one
    // is set. SetFVF(0) leaves the declaration bound.
    if (fvf) Rebind<VertexDeclaration>(declaration_, nullptr);
    return D3D_OK;
}

HRESULT Device::GetFVF(DWORD* fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = fvf_;
    return D3D_OK;
}

// ---- shaders
// ---------------------------------------------------------------------------------------------

HRESULT Device::CreateVertexShader(const DWORD* function, IDirect3DVertexShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // The length is also the validity test: 0 means the stream was not accepted as a vertex
    // shader, and it is checked before function[0] is read.
    const size_t length = ShaderStreamLength(function, sm2::kVertexShaderType);
    // The first token holds the version with the major number above the minor, so a plain
    // comparison ranks them: 0xFFFE0300 for vs_3_0 is greater than 0xFFFE0200 for vs_2_0.
    if (length == 0 || function[0] > caps_.VertexShaderVersion) return D3DERR_INVALIDCALL;
    // The tokens are copied, so the application may free its own array once the call returns.
    std::vector<uint32_t> tokens(function, function + length);
    std::string error;
    // Translation happens once, at creation, so a shader that cannot run is refused here and not
    // at its first draw. The error text stays inside; the application gets only the result code.
    std::unique_ptr<gpu::VertexProgram> program = gpu::VertexProgram::Translate(tokens, error);
    if (!program) return D3DERR_INVALIDCALL;
    *shader = new VertexShader(this, std::move(tokens), std::move(program));
    return D3D_OK;
}

HRESULT Device::CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    *shader = nullptr;
    // Follows the same steps as CreateVertexShader but asks for a pixel shader stream, so a vertex
    // shader passed here gives length 0 and is refused.
    const size_t length = ShaderStreamLength(function, sm2::kPixelShaderType);
    if (length == 0 || function[0] > caps_.PixelShaderVersion) return D3DERR_INVALIDCALL;
    std::vector<uint32_t> tokens(function, function + length);
    std::string error;
    std::unique_ptr<gpu::PixelProgram> program = gpu::PixelProgram::Translate(tokens, error);
    if (!program) return D3DERR_INVALIDCALL;
    *shader = new PixelShader(this, std::move(tokens), std::move(program));
    return D3D_OK;
}

// Null is allowed and unbinds the shader, but drawing then fails, because ShadeVertices has no
// fixed-function path to fall back on.
HRESULT Device::SetVertexShader(IDirect3DVertexShader9* shader) {
    VertexShader* vs = nullptr;
    if (shader) {
        vs = AsVertexShader(shader);
        if (!vs || vs->device() != this) return D3DERR_INVALIDCALL;
    }
    Rebind(vertexShader_, vs);
    return D3D_OK;
}

HRESULT Device::GetVertexShader(IDirect3DVertexShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    if (vertexShader_) vertexShader_->AddRef();
    *shader = vertexShader_;
    return D3D_OK;
}

// Null unbinds the shader here too, but unlike the vertex side this does not stop a draw:
// DrawVertices passes on a pixel stage without a program.
HRESULT Device::SetPixelShader(IDirect3DPixelShader9* shader) {
    PixelShader* ps = nullptr;
    if (shader) {
        ps = AsPixelShader(shader);
        if (!ps || ps->device() != this) return D3DERR_INVALIDCALL;
    }
    Rebind(pixelShader_, ps);
    return D3D_OK;
}

HRESULT Device::GetPixelShader(IDirect3DPixelShader9** shader) {
    if (!shader) return D3DERR_INVALIDCALL;
    if (pixelShader_) pixelShader_->AddRef();
    *shader = pixelShader_;
    return D3D_OK;
}

// ---- shader constants
// -------------------------------------------------------------------------------------

namespace {

// Shared by all the constant setters: N comes from the register array, so each file is checked
// against its own size, and width is the number of values per register. Nothing is written unless
// the whole range fits.
template <class Register, size_t N, class Value>
HRESULT SetRegisters(std::array<Register, N>& file, UINT start, const Value* data, UINT count,
                     UINT width) {
    // Null data is accepted only with count 0. The sum is taken in 64 bits because start
    // 0xFFFFFFFF plus count 1 would wrap to 0 in 32 bits and pass.
    if ((!data && count) || static_cast<uint64_t>(start) + count > N) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) {
        // Boolean registers hold one value and take any nonzero BOOL as true. The others are
        // filled component by component: with width 4, component 1 of the third register comes
        // from data[9].
        if constexpr (std::is_same_v<Register, bool>)
            file[start + i] = data[i] != 0;
        else
            for (UINT c = 0; c < width; ++c) file[start + i][c] = data[i * width + c];
    }
    return D3D_OK;
}

// Mirror of SetRegisters with the same range rules. Booleans come back as exactly TRUE or FALSE,
// so a register set with 2 reads back as 1.
template <class Register, size_t N, class Value>
HRESULT GetRegisters(const std::array<Register, N>& file, UINT start, Value* data, UINT count,
                     UINT width) {
    if ((!data && count) || static_cast<uint64_t>(start) + count > N) return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < count; ++i) {
        if constexpr (std::is_same_v<Register, bool>)
            data[i] = file[start + i] ? TRUE : FALSE;
        else
            for (UINT c = 0; c < width; ++c) data[i * width + c] = file[start + i][c];
    }
    return D3D_OK;
}

}  // namespace

// Counts are in registers, not floats: count 3 reads 12 floats from data.
HRESULT Device::SetVertexShaderConstantF(UINT start, const float* data, UINT count) {
    return SetRegisters(vsConstF_, start, data, count, 4);
}
HRESULT Device::GetVertexShaderConstantF(UINT start, float* data, UINT count) {
    return GetRegisters(vsConstF_, start, data, count, 4);
}
// Integer registers also have four components, so data holds 4 * count ints.
HRESULT Device::SetVertexShaderConstantI(UINT start, const int* data, UINT count) {
    return SetRegisters(vsConstI_, start, data, count, 4);
}
HRESULT Device::GetVertexShaderConstantI(UINT start, int* data, UINT count) {
    return GetRegisters(vsConstI_, start, data, count, 4);
}
// Boolean registers take one BOOL each, so data holds just count values.
HRESULT Device::SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) {
    return SetRegisters(vsConstB_, start, data, count, 1);
}
HRESULT Device::GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) {
    return GetRegisters(vsConstB_, start, data, count, 1);
}
// The pixel stage has its own register files, so setting a constant here leaves the vertex
// constant with the same number unchanged.
HRESULT Device::SetPixelShaderConstantF(UINT start, const float* data, UINT count) {
    return SetRegisters(psConstF_, start, data, count, 4);
}
HRESULT Device::GetPixelShaderConstantF(UINT start, float* data, UINT count) {
    return GetRegisters(psConstF_, start, data, count, 4);
}
HRESULT Device::SetPixelShaderConstantI(UINT start, const int* data, UINT count) {
    return SetRegisters(psConstI_, start, data, count, 4);
}
HRESULT Device::GetPixelShaderConstantI(UINT start, int* data, UINT count) {
    return GetRegisters(psConstI_, start, data, count, 4);
}
HRESULT Device::SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) {
    return SetRegisters(psConstB_, start, data, count, 1);
}
HRESULT Device::GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) {
    return GetRegisters(psConstB_, start, data, count, 1);
}

}  // namespace d3d9
