// The Direct3D 9 device: its state, its resources and swap chains, drawing through a GPU
// backend (platform/gpu), and presentation on the display backend's monitors.
#pragma once

#include <d3d9.h>

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "platform/d3d9/buffers.h"
#include "platform/d3d9/programs.h"
#include "platform/d3d9/surface.h"
#include "platform/d3d9/swap_chain.h"
#include "platform/d3d9/texture.h"
#include "platform/d3d9/vertex_declaration.h"
#include "platform/gpu/backend.h"

namespace d3d9 {

// What CreateDevice settled: the device's heads (adapter ordinals) and their completed
// presentation parameters.
struct DeviceRequest {
    // The adapter the device is created on; `heads` lists the adapter ordinals the device actually
    // presents on, so with several heads this single number does not describe the whole device.
    UINT adapter = 0;
    D3DDEVTYPE deviceType = D3DDEVTYPE_HAL;
    HWND focusWindow = nullptr;
    DWORD behaviorFlags = 0;
    // Runs parallel to `parameters`: entry i of one belongs to entry i of the other, so the two
    // vectors must keep the same length and order.
    std::vector<UINT> heads;
    std::vector<D3DPRESENT_PARAMETERS> parameters;  // one per head, device window filled in
    // Only the first head is consulted, so the heads are taken to agree on windowed or full
    // screen. The empty test comes first because indexing an empty vector is undefined; a request
    // without parameters counts as windowed.
    bool fullScreen() const { return !parameters.empty() && !parameters[0].Windowed; }
};

// These 21 slots are packed, while Direct3D numbers its samplers with a gap: 0 to 15 for pixel
// samplers, 256 for the displacement map and 257 to 260 for vertex samplers. An application's
// sampler number must therefore be translated and checked before it indexes an array of this size.
constexpr int kSamplerSlots = 16 + 1 + 4;  // pixel samplers, displacement map, vertex samplers
// The highest state value plus one, 13 + 1 = 14, so that a D3DSAMPLERSTATETYPE can index directly.
// The enumeration starts at 1, which leaves element 0 without a state.
constexpr int kSamplerStates = D3DSAMP_DMAPOFFSET + 1;
// Fewer than the sampler slots: a number that is valid for a texture or a sampler, such as 12, is
// out of range for the stage states.
constexpr int kTextureStages = 8;
// Sized like kSamplerStates, from the last enumerator: 32 + 1 = 33. The enumeration has gaps, so
// an index below this bound is not by itself a valid state.
constexpr int kTextureStageStates = D3DTSS_CONSTANT + 1;
// Large enough for direct indexing by D3DRENDERSTATETYPE, whose largest value is 209. Many of the
// elements match no render state; IsRenderState tells the real ones apart, which a plain range
// check cannot do.
constexpr int kRenderStates = 256;

// Ties the COM interface to three kinds of state: objects the device owns through unique_ptr,
// application resources it holds through bindings, and plain values stored in arrays and maps. The
// destructor is private, so code outside the class cannot delete a device or put one on the stack;
// its lifetime goes through the reference count. Resources find their way back to it through their
// device() pointer, which the copy methods compare with `this` to reject objects of another
// device.
class Device final : public IDirect3DDevice9 {
  public:
    // The new object already counts one reference, which belongs to whoever constructs it; an
    // additional AddRef for that same owner would keep the device alive for good. The request is
    // taken by value, so the device does not depend on the caller's vectors afterwards.
    Device(IDirect3D9* direct3d, DeviceRequest request);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // The returned count is informational. A caller must not touch the device after giving up its
    // last reference, even to read state.
    ULONG STDMETHODCALLTYPE Release() override;

    // IDirect3DDevice9
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
    // As with the other getters that hand out an interface, COM rules make the result carry a
    // reference of its own, which the caller has to release.
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** direct3d) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE
    GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT xHotSpot, UINT yHotSpot,
                                                  IDirect3DSurface9* bitmap) override;
    void STDMETHODCALLTYPE SetCursorPosition(int x, int y, DWORD flags) override;
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) override;
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* parameters,
                                                        IDirect3DSwapChain9** swapChain) override;
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
    // For a device with several heads, `parameters` points to an array with one entry per head, in
    // the same order as the request's heads, not to a single structure.
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT* sourceRect, const RECT* destRect,
                                      HWND destWindowOverride, const RGNDATA* dirtyRegion) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                            IDirect3DSurface9** backBuffer) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT swapChain, D3DRASTER_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL enable) override;
    void STDMETHODCALLTYPE SetGammaRamp(UINT swapChain, DWORD flags,
                                        const D3DGAMMARAMP* ramp) override;
    void STDMETHODCALLTYPE GetGammaRamp(UINT swapChain, D3DGAMMARAMP* ramp) override;
    // The pool and usage picked here decide which copies accept the texture later: UpdateTexture
    // reads only from the system memory pool and writes only to the default pool, and StretchRect
    // writes only to surfaces with render target usage.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool,
                                            IDirect3DTexture9** texture,
                                            HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels,
                                                  DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                  IDirect3DVolumeTexture9** texture,
                                                  HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage,
                                                D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DCubeTexture9** texture,
                                                HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer9** buffer,
                                                 HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DIndexBuffer9** buffer,
                                                HANDLE* sharedHandle) override;
    // Surfaces with render target usage are the ones that StretchRect accepts as a destination and
    // GetRenderTargetData accepts as a source.
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multiSample,
                                                 DWORD multiSampleQuality, BOOL lockable,
                                                 IDirect3DSurface9** surface,
                                                 HANDLE* sharedHandle) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                        D3DMULTISAMPLE_TYPE multiSample,
                                                        DWORD multiSampleQuality, BOOL discard,
                                                        IDirect3DSurface9** surface,
                                                        HANDLE* sharedHandle) override;
    // The one copy here that takes a destination point instead of a rectangle, because it cannot
    // scale. A null point means the top left corner, and a null source rectangle the whole source.
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect,
                                            IDirect3DSurface9* destination,
                                            const POINT* destPoint) override;
    // Source and destination need not have the same number of levels. A source with larger levels
    // on top is accepted, and the copy starts at the level that fits the destination.
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* source,
                                            IDirect3DBaseTexture9* destination) override;
    // Expects a destination of the same size and format in system memory, so the caller usually
    // creates it from the render target's description.
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* renderTarget,
                                                  IDirect3DSurface9* destination) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT swapChain,
                                                 IDirect3DSurface9* destination) override;
    // The only copy between surfaces that goes through the GPU backend; the others in this group
    // move pixels with the CPU. Rectangles of different sizes are allowed, and `filter` then
    // decides how pixels are sampled.
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                          IDirect3DSurface9* destination, const RECT* destRect,
                                          D3DTEXTUREFILTERTYPE filter) override;
    // `color` arrives as ARGB. On an X8R8G8B8 surface its alpha is replaced by 255, so reading the
    // pixels back may not give the same value.
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect,
                                        D3DCOLOR color) override;
    // A surface created here in system memory can serve as the source of UpdateSurface or the
    // destination of GetRenderTargetData, both of which insist on that pool.
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                          D3DPOOL pool, IDirect3DSurface9** surface,
                                                          HANDLE* sharedHandle) override;
    // The device keeps a single render target pointer, so there is room to remember a target for
    // one index only.
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD index,
                                              IDirect3DSurface9* renderTarget) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD index,
                                              IDirect3DSurface9** renderTarget) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* depthStencil) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** depthStencil) override;
    // The scene state is one flag and not a counter, so nested scenes cannot be represented: a
    // single EndScene has to match each BeginScene.
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
                                    float z, DWORD stencil) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state,
                                           const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state,
                                                const D3DMATRIX* matrix) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* material) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT9* light) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override;
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override;
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD index, float* plane) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE type,
                                               IDirect3DStateBlock9** stateBlock) override;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** stateBlock) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* status) override;
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* status) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                   DWORD* value) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                   DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type,
                                              DWORD* value) override;
    // `sampler` is the application's number, with 256 and up for the displacement and vertex
    // samplers, and not a slot of samplerStates_.
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type,
                                              DWORD value) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) override;
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT palette, const PALETTEENTRY* entries) override;
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT palette, PALETTEENTRY* entries) override;
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT palette) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* palette) override;
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override;
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* rect) override;
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL software) override;
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override;
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float segments) override;
    float STDMETHODCALLTYPE GetNPatchMode() override;
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex,
                                            UINT primitiveCount) override;
    // `baseVertexIndex` is signed and is added to each index after it is read: index 5 with a base
    // of -2 selects vertex 3. `startIndex` counts indices, not bytes.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex,
                                                   UINT minVertexIndex, UINT numVertices,
                                                   UINT startIndex, UINT primitiveCount) override;
    // The vertices come from the caller's memory and not from a bound stream, so that memory has
    // to stay valid only until the call returns. `vertexStride` is in bytes.
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount,
                                              const void* vertexData, UINT vertexStride) override;
    // `indexFormat` is needed because no index buffer supplies it: it says whether `indexData`
    // holds 16-bit or 32-bit indices. Taking it for the wrong width would read past the caller's
    // array.
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex,
                                                     UINT numVertices, UINT primitiveCount,
                                                     const void* indexData, D3DFORMAT indexFormat,
                                                     const void* vertexData,
                                                     UINT vertexStride) override;
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT srcStartIndex, UINT destIndex, UINT vertexCount,
                                              IDirect3DVertexBuffer9* destBuffer,
                                              IDirect3DVertexDeclaration9* vertexDecl,
                                              DWORD flags) override;
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(
        const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** declaration) override;
    HRESULT STDMETHODCALLTYPE
    SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT STDMETHODCALLTYPE
    GetVertexDeclaration(IDirect3DVertexDeclaration9** declaration) override;
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD fvf) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD* fvf) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* function,
                                                 IDirect3DVertexShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* shader) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** shader) override;
    // `start` and `count` are in registers of four floats. A start of 250 with a count of 6 reads
    // 24 floats and ends exactly at register 255, the last one vsConstF_ holds.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT start, const float* data,
                                                       UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT start, float* data,
                                                       UINT count) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT start, const int* data,
                                                       UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT start, int* data, UINT count) override;
    // Boolean registers hold one value each, so here `count` equals the number of BOOLs read,
    // unlike the float and integer versions with four values per register.
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT start, const BOOL* data,
                                                       UINT count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT start, BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer,
                                              UINT offset, UINT stride) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer,
                                              UINT* offset, UINT* stride) override;
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT stream, UINT setting) override;
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT stream, UINT* setting) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** indices) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* function,
                                                IDirect3DPixelShader9** shader) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* shader) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** shader) override;
    // Counts registers as the vertex version does, but against a smaller file: psConstF_ has 32
    // registers, so start 30 leaves room for 2.
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT start, const float* data,
                                                      UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT start, float* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT start, const int* data,
                                                      UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT start, int* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT start, const BOOL* data,
                                                      UINT count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT start, BOOL* data, UINT count) override;
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* segments,
                                            const D3DRECTPATCH_INFO* info) override;
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* segments,
                                           const D3DTRIPATCH_INFO* info) override;
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT handle) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override;

    // ---- for the device's own objects ----
    bool inScene() const { return inScene_; }
    // Dereferences gpu_ without a test, so it may be called only once the backend exists. The
    // reference stays valid no longer than the device and must not be kept beyond it.
    gpu::Backend& gpu() { return *gpu_; }
    // Whether the GPU shows frames on the display's windows itself; false where frames go
    // through memory.
    bool gpuShowsOnWindows() const { return gpuShowsOnWindows_; }

  private:
    ~Device() override;

    // The swap chains of the heads, head order.
    SwapChain& swapChain(size_t i) { return *swapChains_[i]; }
    // Takes no surface, so it can only work from what the device has bound: a new render target
    // has to be in place before the call.
    void ResetViewportToTarget();
    // Returns a copy, so a result kept across a change of viewport, scissor or render target goes
    // stale.
    RECT ClipRect() const;
    // `primitiveCount` counts primitives and not vertices, and the ratio depends on `type`: ten
    // triangles use 30 vertices as a list but 12 as a strip or fan.
    HRESULT DrawVertices(D3DPRIMITIVETYPE type, UINT primitiveCount,
                         const std::vector<uint32_t>& order);
    // Works on a contiguous range of vertices, whatever primitives use them. `userData` is a byte
    // pointer, so `userStride` is in bytes.
    HRESULT ShadeVertices(UINT firstVertex, UINT vertexCount, const uint8_t* userData,
                          UINT userStride);

    // Replaces the object in a binding slot and keeps the two binding counts right. Both
    // parameters deduce T, so a bare nullptr does not compile as `value`; clearing a slot takes a
    // typed null pointer or an explicit template argument.
    template <class T>
    static void Rebind(T*& slot, T* value) {
        // The new object is bound before the old one is unbound because they may be the same. With
        // one binding the count then goes 1, 2, 1; the other way round it would go 1, 0, 1 and the
        // object could be destroyed while still in use.
        if (value) value->Bind();
        if (slot) slot->Unbind();
        // Bound slots must change through this function: assigning a pointer directly would leave
        // the old object bound and the new one unprotected.
        slot = value;
    }

    // Starts at one for the creator. The bindings the device holds on resources are counted in
    // those resources, not here.
    ULONG refs_ = 1;
    // This pointer and caps_ have no initialiser, unlike the state further down, so the
    // constructor has to set both before anything reads them.
    IDirect3D9* direct3d_;
    DeviceRequest request_;
    D3DCAPS9 caps_;
    bool gpuShowsOnWindows_ = false;  // set with gpu_
    // Members are destroyed in reverse order of declaration, so the swap chains and the automatic
    // depth buffer below go before the backend. Moving this line under them would turn that round.
    std::unique_ptr<gpu::Backend> gpu_;
    // Held by pointer, so a SwapChain keeps its address when the vector grows. The position in the
    // vector is the swap chain number that GetFrontBufferData checks.
    std::vector<std::unique_ptr<SwapChain>> swapChains_;
    // Ownership only; what drawing uses is depthStencil_, which may point to this surface, to one
    // of the application's or to nothing. Before this pointer is reset, depthStencil_ must have
    // let go of the surface.
    std::unique_ptr<Surface> autoDepthStencil_;

    // Bound state; every pointer here holds a binding.
    Surface* renderTarget_ = nullptr;
    // A raw pointer like its neighbours: destroying the device object does not unbind it by
    // itself, so the binding has to be given up explicitly with a null Rebind.
    Surface* depthStencil_ = nullptr;
    // Indexed by packed slot, like samplerStates_, so one slot number finds both the texture and
    // its sampling state.
    std::array<Texture*, kSamplerSlots> textures_{};
    // What one vertex stream needs for fetching. The defaults describe an unused stream: no
    // buffer, and a frequency of 1, which advances the stream once per vertex.
    struct Stream {
        VertexBuffer* buffer = nullptr;
        UINT offset = 0;
        UINT stride = 0;
        // Not always a plain count: Direct3D puts its instancing flags in the top bits of the same
        // value, so they must be masked off before any arithmetic.
        UINT frequency = 1;
    };
    std::array<Stream, 16> streams_{};
    IndexBuffer* indices_ = nullptr;
    VertexDeclaration* declaration_ = nullptr;
    VertexShader* vertexShader_ = nullptr;
    PixelShader* pixelShader_ = nullptr;

    // Plain state.
    std::array<DWORD, kRenderStates> renderStates_{};
    // Slot first, then state, 21 by 14. The braces only zero it, and zero is not Direct3D's
    // default for every state: the addressing modes, for example, start as wrap, which is 1. The
    // defaults have to be written separately.
    std::array<std::array<DWORD, kSamplerStates>, kSamplerSlots> samplerStates_{};
    // Stage first, then state. Zero is no valid colour operation, and the defaults differ by
    // stage: stage 0 modulates while the later ones are disabled, so one common fill value does
    // not do.
    std::array<std::array<DWORD, kTextureStageStates>, kTextureStages> stageStates_{};
    std::array<std::array<float, 4>, 256> vsConstF_{};
    std::array<std::array<int, 4>, 16> vsConstI_{};
    // The interface passes BOOL but only true or false is kept: a value of 5 is stored as true,
    // and the 5 cannot be returned later.
    std::array<bool, 16> vsConstB_{};
    std::array<std::array<float, 4>, 32> psConstF_{};
    std::array<std::array<int, 4>, 16> psConstI_{};
    std::array<bool, 16> psConstB_{};
    D3DVIEWPORT9 viewport_{};
    RECT scissor_{};
    DWORD fvf_ = 0;
    // A map because the keys are far apart: view is 2, projection 3, the texture matrices start at
    // 16 and the world matrices at 256. Reading a missing key with operator[] would insert a
    // matrix of zeros, not an identity, so look-ups have to handle absent entries.
    std::map<DWORD, D3DMATRIX> transforms_;
    D3DMATERIAL9 material_{};
    // Keyed by the application's light index, which can be any DWORD, so a light numbered 1000
    // costs one entry and not a thousand.
    std::map<DWORD, D3DLIGHT9> lights_;
    // Separate from lights_, so switching a light off leaves its description alone. A key in one
    // map does not imply the same key in the other.
    std::map<DWORD, BOOL> lightEnabled_;
    D3DCLIPSTATUS9 clipStatus_{};
    bool inScene_ = false;
    bool softwareVertexProcessing_ = true;
    float nPatchSegments_ = 0.0f;
    UINT currentPalette_ = 0xFFFF;
    bool cursorVisible_ = false;
    std::vector<D3DGAMMARAMP> gammaRamps_;

    // Per-draw scratch, kept to avoid allocating per draw.
    std::vector<gpu::VertexOutput> shadedVertices_;
    // As scratch, this must be filled anew for each draw, since it may still hold the previous
    // draw's values. Clearing a vector keeps its capacity, which is what saves the allocation.
    std::vector<uint32_t> triangleOrder_;
    std::vector<uint32_t> vertexOrder_;
};

// The device behind an interface pointer of this library, or null.
Device* AsDevice(IDirect3DDevice9* device);

// Render-state defaults as Direct3D 9 documents them; ZENABLE follows the automatic
// depth-stencil buffer.
void DefaultRenderStates(std::array<DWORD, kRenderStates>& states, bool autoDepthStencil);
// Whether `state` is a render state of Direct3D 9.
bool IsRenderState(DWORD state);

}  // namespace d3d9
