// The device: creation and destruction, reference counting, and its plain state.
#include "platform/d3d9/device.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/d3d9/adapters.h"
#include "platform/d3d9/device_threads.h"
#include "platform/d3d9/formats.h"
#include "platform/d3d9/window_link.h"
#include "platform/display/display_backend.h"
#include "platform/gpu/choice/gpu_choice.h"
#include "platform/gpu/software/tuning.h"
#include "platform/hooks.h"
#include "platform/settings/settings.h"

namespace d3d9 {

void AddDeviceReference(Device* device) {
    device->AddRef();
}
void ReleaseDeviceReference(Device* device) {
    device->Release();
}
IDirect3DDevice9* DeviceInterface(Device* device) {
    return device;
}
gpu::Backend& DeviceGpu(Device* device) {
    return device->gpu();
}
Device* AsDevice(IDirect3DDevice9* device) {
    return dynamic_cast<Device*>(device);
}

namespace {

std::atomic<int> gThreadCount{0};

}  // namespace

void SetDeviceThreadCount(int threads) {
    gThreadCount = threads > 0 ? threads : 0;
}

// One thread per core, at most gpu::software::kMaxThreads, unless a test or the settings
// (WINSIM_THREADS: benchmarks compare one core with all) say otherwise.
int DeviceThreadCount() {
    if (gThreadCount > 0) return gThreadCount;
    if (int fixed = settings::Current().deviceThreads; fixed > 0) return fixed;
    const unsigned cores = std::thread::hardware_concurrency();
    return static_cast<int>(
        std::clamp(cores, 1u, static_cast<unsigned>(gpu::software::kMaxThreads)));
}

Device::Device(IDirect3D9* direct3d, DeviceRequest request)
    : direct3d_(direct3d),
      request_(std::move(request)),
      caps_(AdapterCaps(request_.adapter, static_cast<UINT>(CurrentMonitors().size()))),
      gpu_(gpu::MakeGpuBackend(DeviceThreadCount(), &gpuShowsOnWindows_)) {
    hooks::ObjectCreated();
    direct3d_->AddRef();
    for (size_t i = 0; i < request_.heads.size(); ++i)
        swapChains_.push_back(
            std::make_unique<SwapChain>(this, this, request_.heads[i], request_.parameters[i]));
    const D3DPRESENT_PARAMETERS& first = request_.parameters[0];
    if (first.EnableAutoDepthStencil) {
        SurfaceDesc desc{
            first.BackBufferWidth, first.BackBufferHeight, first.AutoDepthStencilFormat,
            D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,        false};
        autoDepthStencil_ =
            std::make_unique<Surface>(this, this, &IID_IDirect3DDevice9, nullptr, desc);
        Rebind(depthStencil_, autoDepthStencil_.get());
    }
    Rebind(renderTarget_, &swapChains_[0]->backBuffer(0));
    ResetViewportToTarget();
    scissor_ = {0, 0, static_cast<LONG>(first.BackBufferWidth),
                static_cast<LONG>(first.BackBufferHeight)};

    DefaultRenderStates(renderStates_, first.EnableAutoDepthStencil != FALSE);
    for (auto& sampler : samplerStates_) {
        sampler.fill(0);
        sampler[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        sampler[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        sampler[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        sampler[D3DSAMP_MAXANISOTROPY] = 1;
    }
    for (int stage = 0; stage < kTextureStages; ++stage) {
        auto& s = stageStates_[static_cast<size_t>(stage)];
        s.fill(0);
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s[D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(stage);
        s[D3DTSS_COLORARG0] = D3DTA_CURRENT;
        s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    D3DGAMMARAMP identity;
    for (int i = 0; i < 256; ++i)
        identity.red[i] = identity.green[i] = identity.blue[i] = static_cast<WORD>(i * 257);
    gammaRamps_.assign(swapChains_.size(), identity);
    softwareVertexProcessing_ = (request_.behaviorFlags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
    shadedVertices_.reserve(64);
    triangleOrder_.reserve(192);
    vertexOrder_.reserve(64);
}

Device::~Device() {
    // Bindings go first: objects the application released while bound die here.
    Rebind<Surface>(renderTarget_, nullptr);
    Rebind<Surface>(depthStencil_, nullptr);
    for (auto& t : textures_) Rebind<Texture>(t, nullptr);
    for (auto& s : streams_) Rebind<VertexBuffer>(s.buffer, nullptr);
    Rebind<IndexBuffer>(indices_, nullptr);
    Rebind<VertexDeclaration>(declaration_, nullptr);
    Rebind<VertexShader>(vertexShader_, nullptr);
    Rebind<PixelShader>(pixelShader_, nullptr);
    swapChains_.clear();
    autoDepthStencil_.reset();
    gpuShowsOnWindows_ = false;
    gpu_.reset();
    if (request_.fullScreen()) {
        ReleaseAdapters(request_.heads);
        ReleaseFullScreenWindows(request_.parameters);
    }
    direct3d_->Release();
    hooks::ObjectDestroyed();
}

HRESULT Device::QueryInterface(REFIID riid, void** object) {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDirect3DDevice9) {
        *object = static_cast<IDirect3DDevice9*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Device::AddRef() {
    return ++refs_;
}

ULONG Device::Release() {
    if (refs_ == 0) return 0;
    if (--refs_ > 0) return refs_;
    hooks::NoteEvent("release IDirect3DDevice9");
    delete this;
    return 0;
}

// ---- device information ----------------------------------------------------------------------

HRESULT Device::TestCooperativeLevel() {
    return D3D_OK;
}
UINT Device::GetAvailableTextureMem() {
    return 256u << 20;
}
HRESULT Device::EvictManagedResources() {
    return D3D_OK;
}

HRESULT Device::GetDirect3D(IDirect3D9** direct3d) {
    if (!direct3d) return D3DERR_INVALIDCALL;
    direct3d_->AddRef();
    *direct3d = direct3d_;
    return D3D_OK;
}

HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = caps_;
    return D3D_OK;
}

HRESULT Device::GetDisplayMode(UINT swapChainIndex, D3DDISPLAYMODE* mode) {
    if (!mode || swapChainIndex >= swapChains_.size()) return D3DERR_INVALIDCALL;
    return swapChains_[swapChainIndex]->GetDisplayMode(mode);
}

HRESULT Device::GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* parameters) {
    if (!parameters) return D3DERR_INVALIDCALL;
    parameters->AdapterOrdinal = request_.adapter;
    parameters->DeviceType = request_.deviceType;
    parameters->hFocusWindow = request_.focusWindow;
    parameters->BehaviorFlags = request_.behaviorFlags;
    return D3D_OK;
}

// ---- cursor and gamma ---------------------------------------------------------------------------

HRESULT Device::SetCursorProperties(UINT, UINT, IDirect3DSurface9* bitmap) {
    Surface* surface = AsSurface(bitmap);
    if (!surface || surface->desc().format != D3DFMT_A8R8G8B8 || surface->width() > 64 ||
        surface->height() > 64)
        return D3DERR_INVALIDCALL;
    return D3D_OK;  // the cursor image itself is not drawn by this device
}

void Device::SetCursorPosition(int, int, DWORD) {}

BOOL Device::ShowCursor(BOOL show) {
    // The device's own cursor is the image SetCursorProperties gives; this device draws none,
    // so the flag is only kept. The system cursor stays the Win32 layer's (SetCursor).
    const BOOL previous = cursorVisible_ ? TRUE : FALSE;
    cursorVisible_ = show != FALSE;
    return previous;
}

void Device::SetGammaRamp(UINT swapChainIndex, DWORD, const D3DGAMMARAMP* ramp) {
    if (ramp && swapChainIndex < gammaRamps_.size()) gammaRamps_[swapChainIndex] = *ramp;
}

void Device::GetGammaRamp(UINT swapChainIndex, D3DGAMMARAMP* ramp) {
    if (ramp && swapChainIndex < gammaRamps_.size()) *ramp = gammaRamps_[swapChainIndex];
}

HRESULT Device::SetDialogBoxMode(BOOL enable) {
    if (enable && !(swapChains_[0]->parameters().Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// ---- swap chains
// ----------------------------------------------------------------------------------

HRESULT Device::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*,
                                          IDirect3DSwapChain9** swapChainOut) {
    if (swapChainOut) *swapChainOut = nullptr;
    return D3DERR_INVALIDCALL;  // a full-screen device has no additional swap chains; windowed ones
                                // are not offered
}

HRESULT Device::GetSwapChain(UINT index, IDirect3DSwapChain9** swapChainOut) {
    if (!swapChainOut) return D3DERR_INVALIDCALL;
    *swapChainOut = nullptr;
    if (index >= swapChains_.size()) return D3DERR_INVALIDCALL;
    swapChains_[index]->AddRef();
    *swapChainOut = swapChains_[index].get();
    return D3D_OK;
}

UINT Device::GetNumberOfSwapChains() {
    return static_cast<UINT>(swapChains_.size());
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters) {
    if (!parameters) return D3DERR_INVALIDCALL;
    return D3DERR_INVALIDCALL;  // the device is never lost, so it is never reset
}

HRESULT Device::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                        const RGNDATA* dirtyRegion) {
    // The device presents every head of its group, in order.
    for (auto& chain : swapChains_) {
        const HRESULT hr = chain->Present(sourceRect, destRect, destWindowOverride, dirtyRegion, 0);
        if (FAILED(hr)) return hr;
    }
    return D3D_OK;
}

HRESULT Device::GetBackBuffer(UINT swapChainIndex, UINT index, D3DBACKBUFFER_TYPE type,
                              IDirect3DSurface9** backBuffer) {
    if (!backBuffer) return D3DERR_INVALIDCALL;
    *backBuffer = nullptr;
    if (swapChainIndex >= swapChains_.size()) return D3DERR_INVALIDCALL;
    return swapChains_[swapChainIndex]->GetBackBuffer(index, type, backBuffer);
}

HRESULT Device::GetRasterStatus(UINT swapChainIndex, D3DRASTER_STATUS* status) {
    if (!status || swapChainIndex >= swapChains_.size()) return D3DERR_INVALIDCALL;
    return swapChains_[swapChainIndex]->GetRasterStatus(status);
}

// ---- render targets, viewport, scissor -------------------------------------------------------

void Device::ResetViewportToTarget() {
    viewport_ = {0,
                 0,
                 static_cast<DWORD>(renderTarget_->width()),
                 static_cast<DWORD>(renderTarget_->height()),
                 0.0f,
                 1.0f};
}

RECT Device::ClipRect() const {
    RECT r{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
           static_cast<LONG>(viewport_.X + viewport_.Width),
           static_cast<LONG>(viewport_.Y + viewport_.Height)};
    if (renderStates_[D3DRS_SCISSORTESTENABLE]) {
        r.left = std::max(r.left, scissor_.left);
        r.top = std::max(r.top, scissor_.top);
        r.right = std::min(r.right, scissor_.right);
        r.bottom = std::min(r.bottom, scissor_.bottom);
    }
    r.right = std::min<LONG>(r.right, renderTarget_->width());
    r.bottom = std::min<LONG>(r.bottom, renderTarget_->height());
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

HRESULT Device::SetRenderTarget(DWORD index, IDirect3DSurface9* target) {
    if (index >= caps_.NumSimultaneousRTs) return D3DERR_INVALIDCALL;
    Surface* surface = AsSurface(target);
    // Render target 0 cannot be unset; the surface must be a colour render target of this device.
    if (!surface || surface->device() != this || !(surface->desc().usage & D3DUSAGE_RENDERTARGET) ||
        !surface->isColor())
        return D3DERR_INVALIDCALL;
    Rebind(renderTarget_, surface);
    ResetViewportToTarget();
    scissor_ = {0, 0, surface->width(), surface->height()};
    return D3D_OK;
}

HRESULT Device::GetRenderTarget(DWORD index, IDirect3DSurface9** target) {
    if (!target) return D3DERR_INVALIDCALL;
    *target = nullptr;
    if (index >= caps_.NumSimultaneousRTs) return D3DERR_INVALIDCALL;
    if (!renderTarget_) return D3DERR_NOTFOUND;
    renderTarget_->AddRef();
    *target = renderTarget_;
    return D3D_OK;
}

HRESULT Device::SetDepthStencilSurface(IDirect3DSurface9* depthStencil) {
    Surface* surface = nullptr;
    if (depthStencil) {
        surface = AsSurface(depthStencil);
        if (!surface || surface->device() != this || !surface->isDepth()) return D3DERR_INVALIDCALL;
    }
    Rebind(depthStencil_, surface);
    return D3D_OK;
}

HRESULT Device::GetDepthStencilSurface(IDirect3DSurface9** depthStencil) {
    if (!depthStencil) return D3DERR_INVALIDCALL;
    *depthStencil = nullptr;
    if (!depthStencil_) return D3DERR_NOTFOUND;
    depthStencil_->AddRef();
    *depthStencil = depthStencil_;
    return D3D_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    const uint64_t right = static_cast<uint64_t>(viewport->X) + viewport->Width;
    const uint64_t bottom = static_cast<uint64_t>(viewport->Y) + viewport->Height;
    if (viewport->Width == 0 || viewport->Height == 0 ||
        right > static_cast<uint64_t>(renderTarget_->width()) ||
        bottom > static_cast<uint64_t>(renderTarget_->height()) || !(viewport->MinZ >= 0.0f) ||
        !(viewport->MaxZ <= 1.0f) || viewport->MinZ > viewport->MaxZ)
        return D3DERR_INVALIDCALL;
    viewport_ = *viewport;
    return D3D_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
    if (!viewport) return D3DERR_INVALIDCALL;
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT Device::SetScissorRect(const RECT* rect) {
    if (!rect || rect->left > rect->right || rect->top > rect->bottom) return D3DERR_INVALIDCALL;
    scissor_ = *rect;
    return D3D_OK;
}

HRESULT Device::GetScissorRect(RECT* rect) {
    if (!rect) return D3DERR_INVALIDCALL;
    *rect = scissor_;
    return D3D_OK;
}

// ---- scenes
// ------------------------------------------------------------------------------------------

HRESULT Device::BeginScene() {
    if (inScene_) return D3DERR_INVALIDCALL;
    if (hooks::ShouldFail("BeginScene")) return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

HRESULT Device::EndScene() {
    if (!inScene_) return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

// ---- fixed-function state
// --------------------------------------------------------------------------
// Draws run only programs, but like any Direct3D 9 device this one keeps the transforms,
// lights, material and N-patch mode an application sets and gives them back. It offers no
// user clip planes.

namespace {

// View, projection, the eight texture transforms and the 256 world matrices.
bool IsTransformState(D3DTRANSFORMSTATETYPE state) {
    return state == D3DTS_VIEW || state == D3DTS_PROJECTION ||
           (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) ||
           (state >= D3DTS_WORLD && state <= D3DTS_WORLDMATRIX(255));
}

}  // namespace

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix || !IsTransformState(state)) return D3DERR_INVALIDCALL;
    transforms_[state] = *matrix;
    return D3D_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    if (!matrix || !IsTransformState(state)) return D3DERR_INVALIDCALL;
    auto it = transforms_.find(state);
    if (it != transforms_.end()) {
        *matrix = it->second;
    } else {
        std::memset(matrix, 0, sizeof(*matrix));
        for (int i = 0; i < 4; ++i) matrix->m[i][i] = 1.0f;
    }
    return D3D_OK;
}

// The given matrix times the current one: applied first to what the transform maps.
HRESULT Device::MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    if (!matrix || !IsTransformState(state)) return D3DERR_INVALIDCALL;
    D3DMATRIX current;
    GetTransform(state, &current);
    D3DMATRIX product;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += matrix->m[r][k] * current.m[k][c];
            product.m[r][c] = sum;
        }
    transforms_[state] = product;
    return D3D_OK;
}

HRESULT Device::SetMaterial(const D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    material_ = *material;
    return D3D_OK;
}

HRESULT Device::GetMaterial(D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = material_;
    return D3D_OK;
}

HRESULT Device::SetLight(DWORD index, const D3DLIGHT9* light) {
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    lights_[index] = *light;
    return D3D_OK;
}

HRESULT Device::GetLight(DWORD index, D3DLIGHT9* light) {
    auto it = lights_.find(index);
    if (!light || it == lights_.end()) return D3DERR_INVALIDCALL;
    *light = it->second;
    return D3D_OK;
}

HRESULT Device::LightEnable(DWORD index, BOOL enable) {
    if (!lights_.count(index)) {
        D3DLIGHT9 light{};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
        light.Direction = {0.0f, 0.0f, 1.0f};
        lights_[index] = light;
    }
    lightEnabled_[index] = enable ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT Device::GetLightEnable(DWORD index, BOOL* enable) {
    auto it = lightEnabled_.find(index);
    if (!enable || !lights_.count(index)) return D3DERR_INVALIDCALL;
    *enable = it != lightEnabled_.end() ? it->second : FALSE;
    return D3D_OK;
}

// The capabilities report no user clip planes, so every index is past the last one.
HRESULT Device::SetClipPlane(DWORD, const float*) {
    return D3DERR_INVALIDCALL;
}

HRESULT Device::GetClipPlane(DWORD, float*) {
    return D3DERR_INVALIDCALL;
}

HRESULT Device::SetClipStatus(const D3DCLIPSTATUS9* status) {
    if (!status) return D3DERR_INVALIDCALL;
    clipStatus_ = *status;
    return D3D_OK;
}

HRESULT Device::GetClipStatus(D3DCLIPSTATUS9* status) {
    if (!status) return D3DERR_INVALIDCALL;
    *status = clipStatus_;
    return D3D_OK;
}

HRESULT Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= kTextureStages || type < 1 || type >= kTextureStageStates)
        return D3DERR_INVALIDCALL;
    *value = stageStates_[stage][type];
    return D3D_OK;
}

HRESULT Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    if (stage >= kTextureStages || type < 1 || type >= kTextureStageStates)
        return D3DERR_INVALIDCALL;
    stageStates_[stage][type] = value;
    return D3D_OK;
}

HRESULT Device::SetPaletteEntries(UINT, const PALETTEENTRY* entries) {
    return entries ? D3D_OK : D3DERR_INVALIDCALL;  // no palettized formats are offered
}

HRESULT Device::GetPaletteEntries(UINT, PALETTEENTRY*) {
    return D3DERR_INVALIDCALL;
}

HRESULT Device::SetCurrentTexturePalette(UINT palette) {
    currentPalette_ = palette;
    return D3D_OK;
}

HRESULT Device::GetCurrentTexturePalette(UINT* palette) {
    if (!palette) return D3DERR_INVALIDCALL;
    *palette = currentPalette_;
    return D3D_OK;
}

HRESULT Device::SetSoftwareVertexProcessing(BOOL software) {
    // Only a mixed device may switch.
    if (!(request_.behaviorFlags & D3DCREATE_MIXED_VERTEXPROCESSING)) return D3DERR_INVALIDCALL;
    softwareVertexProcessing_ = software != FALSE;
    return D3D_OK;
}

BOOL Device::GetSoftwareVertexProcessing() {
    return softwareVertexProcessing_ ? TRUE : FALSE;
}

HRESULT Device::SetNPatchMode(float segments) {
    nPatchSegments_ = segments;
    return D3D_OK;
}

float Device::GetNPatchMode() {
    return nPatchSegments_;
}

HRESULT Device::ValidateDevice(DWORD* passes) {
    if (!passes) return D3DERR_INVALIDCALL;
    *passes = 1;
    return D3D_OK;
}

// ---- render and sampler states
// ----------------------------------------------------------------------

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    if (!IsRenderState(state)) return D3DERR_INVALIDCALL;
    renderStates_[state] = value;
    return D3D_OK;
}

HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || !IsRenderState(state)) return D3DERR_INVALIDCALL;
    *value = renderStates_[state];
    return D3D_OK;
}

namespace {

// The slot of a sampler number: 0-15 pixel samplers, then the displacement map, then the
// four vertex samplers; -1 for anything else.
int SamplerSlot(DWORD sampler) {
    if (sampler < 16) return static_cast<int>(sampler);
    if (sampler >= D3DDMAPSAMPLER && sampler <= D3DVERTEXTEXTURESAMPLER3)
        return 16 + static_cast<int>(sampler - D3DDMAPSAMPLER);
    return -1;
}

}  // namespace

HRESULT Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    const int slot = SamplerSlot(sampler);
    if (!value || slot < 0 || type < D3DSAMP_ADDRESSU || type > D3DSAMP_DMAPOFFSET)
        return D3DERR_INVALIDCALL;
    *value = samplerStates_[static_cast<size_t>(slot)][type];
    return D3D_OK;
}

HRESULT Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    const int slot = SamplerSlot(sampler);
    if (slot < 0 || type < D3DSAMP_ADDRESSU || type > D3DSAMP_DMAPOFFSET) return D3DERR_INVALIDCALL;
    samplerStates_[static_cast<size_t>(slot)][type] = value;
    return D3D_OK;
}

HRESULT Device::GetTexture(DWORD stage, IDirect3DBaseTexture9** texture) {
    if (!texture) return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const int slot = SamplerSlot(stage);
    if (slot < 0) return D3DERR_INVALIDCALL;
    if (Texture* t = textures_[static_cast<size_t>(slot)]) {
        t->AddRef();
        *texture = t;
    }
    return D3D_OK;
}

HRESULT Device::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    const int slot = SamplerSlot(stage);
    if (slot < 0) return D3DERR_INVALIDCALL;
    Texture* t = nullptr;
    if (texture) {
        t = AsTexture(texture);
        if (!t || t->device() != this || t->pool() == D3DPOOL_SYSTEMMEM ||
            t->pool() == D3DPOOL_SCRATCH)
            return D3DERR_INVALIDCALL;
    }
    Rebind(textures_[static_cast<size_t>(slot)], t);
    return D3D_OK;
}

// ---- state blocks, patches, queries: not offered
// ----------------------------------------------------

HRESULT Device::CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9** stateBlock) {
    if (stateBlock) *stateBlock = nullptr;
    return E_NOTIMPL;
}
HRESULT Device::BeginStateBlock() {
    return E_NOTIMPL;
}
HRESULT Device::EndStateBlock(IDirect3DStateBlock9** stateBlock) {
    if (stateBlock) *stateBlock = nullptr;
    return D3DERR_INVALIDCALL;
}
HRESULT Device::DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) {
    return E_NOTIMPL;
}
HRESULT Device::DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) {
    return E_NOTIMPL;
}
HRESULT Device::DeletePatch(UINT) {
    return E_NOTIMPL;
}
HRESULT Device::CreateQuery(D3DQUERYTYPE, IDirect3DQuery9** query) {
    // A null out pointer asks whether the query type is supported: none is.
    if (query) *query = nullptr;
    return D3DERR_NOTAVAILABLE;
}

}  // namespace d3d9
