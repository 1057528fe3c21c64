// Surfaces: storage, description, locking.
#include "platform/d3d9/surface.h"

#include <algorithm>
#include <bit>

#include "platform/d3d9/formats.h"
#include "platform/gpu/backend.h"

namespace d3d9 {

// Keeps a surface's contents in one vector, of words for colour or floats for depth, and describes
// it to the GPU backend through storage_, which points into that vector. storage_.current says
// whether memory, the backend or both hold the latest contents. The pixel and depth accessors go
// through MakeMemoryCurrent, which reads a newer GPU copy back and writes out a deferred fill
// before memory is used. LockRect takes that path too and allows one lock at a time, until
// UnlockRect.
Surface::Surface(Device* device, IUnknown* container, const IID* containerIid, Bindable* bindOwner,
                 const SurfaceDesc& desc)
    : Resource<IDirect3DSurface9>(device, container, bindOwner, "IDirect3DSurface9"),
      desc_(desc),
      container_(container),
      containerIid_(containerIid) {
    // Widened before multiplying, so the product is not cut to 32 bits where size_t is wider. The
    // vectors are not resized after this, which keeps the pointers in storage_ valid.
    const size_t count = static_cast<size_t>(desc.width) * desc.height;
    if (IsDepthFormat(desc.format)) {
        depth_.assign(count, 1.0f);
        storage_.depth = depth_.data();
    } else {
        color_.assign(count, 0u);
        storage_.pixels = color_.data();
    }
    storage_.width = static_cast<int>(desc.width);
    storage_.height = static_cast<int>(desc.height);
    storage_.pitch = pitch();
    storage_.opaque = desc.format == D3DFMT_X8R8G8B8;
}

Surface::~Surface() {
    if (storage_.backendCopy) DeviceGpu(device()).Forget(storage_);
}

// A read after a read-back leaves Both, so the next read needs no transfer; a write leaves Memory,
// so a GPU copy counts as stale.
void Surface::MakeMemoryCurrent(bool forWriting) const {
    if (storage_.current == gpu::SurfaceStorage::Current::Backend) {
        DeviceGpu(device()).ReadBack(storage_);
        storage_.current = gpu::SurfaceStorage::Current::Both;
    }
    WritePendingFill();
    if (forWriting) storage_.current = gpu::SurfaceStorage::Current::Memory;
}

// Swapping vectors exchanges their buffers without moving the elements, so the pointers in each
// storage_ still match once storage_ is swapped too. desc_ and locked_ stay behind.
void Surface::SwapContents(Surface& other) {
    std::swap(color_, other.color_);
    std::swap(depth_, other.depth_);
    std::swap(pendingFill_, other.pendingFill_);
    std::swap(storage_, other.storage_);
}

void Surface::WritePendingFill() const {
    if (!pendingFill_) return;  // a pending fill is memory's: DeferFill made memory current
    // Depth fills arrive as raw bits: 0x3F800000 becomes 1.0f, where a plain conversion would give
    // 1065353216.
    if (IsDepthFormat(desc_.format))
        std::fill(depth_.begin(), depth_.end(), std::bit_cast<float>(*pendingFill_));
    else
        std::fill(color_.begin(), color_.end(), *pendingFill_);
    pendingFill_.reset();
}

bool Surface::CanDeferFill() const {
    return !(containerIid_ && *containerIid_ == IID_IDirect3DTexture9);
}

bool Surface::isColor() const {
    return IsColorFormat(desc_.format);
}
bool Surface::isDepth() const {
    return IsDepthFormat(desc_.format);
}

bool Surface::Implements(REFIID riid) const {
    return riid == IID_IDirect3DSurface9 || riid == IID_IDirect3DResource9;
}

HRESULT Surface::GetContainer(REFIID riid, void** container) {
    if (!container) return D3DERR_INVALIDCALL;
    *container = nullptr;
    // A surface the application created has the device as its container.
    if (!container_) return DeviceInterface(device())->QueryInterface(riid, container);
    // Only the exact ID given at construction is answered.
    if (containerIid_ && riid == *containerIid_) return container_->QueryInterface(riid, container);
    return E_NOINTERFACE;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = desc_.format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = desc_.usage;
    desc->Pool = desc_.pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = desc_.width;
    desc->Height = desc_.height;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (!locked) return D3DERR_INVALIDCALL;
    constexpr DWORD kAllowed = D3DLOCK_READONLY | D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK |
                               D3DLOCK_DONOTWAIT | D3DLOCK_NO_DIRTY_UPDATE;
    const bool dynamic = (desc_.usage & D3DUSAGE_DYNAMIC) != 0;
    if (!desc_.lockable || locked_ || (flags & ~kAllowed) || !isColor() ||
        ((flags & D3DLOCK_DISCARD) && !dynamic && !(desc_.usage & D3DUSAGE_RENDERTARGET))) {
        locked->pBits = nullptr;
        locked->Pitch = 0;
        return D3DERR_INVALIDCALL;
    }
    RECT area{0, 0, static_cast<LONG>(desc_.width), static_cast<LONG>(desc_.height)};
    if (rect) {
        // Empty rectangles are refused as well; right and bottom are exclusive, so right may equal
        // the width.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right ||
            rect->top >= rect->bottom || rect->right > area.right || rect->bottom > area.bottom) {
            locked->pBits = nullptr;
            locked->Pitch = 0;
            return D3DERR_INVALIDCALL;
        }
        area = *rect;
    }
    locked_ = true;
    locked->Pitch = pitch() * 4;
    // The non-const pixels() makes memory the one current copy, even for a read-only lock. The
    // offset counts words while Pitch counts bytes: at width 640, a rectangle at left 10, top 20
    // starts 12810 words in, with Pitch 2560.
    locked->pBits =
        pixels() + static_cast<size_t>(area.top) * static_cast<size_t>(pitch()) + area.left;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    if (!locked_) return D3DERR_INVALIDCALL;
    locked_ = false;
    return D3D_OK;
}

HRESULT Surface::GetDC(HDC* hdc) {
    if (hdc) *hdc = nullptr;
    return D3DERR_INVALIDCALL;  // no GDI drawing on device surfaces
}

HRESULT Surface::ReleaseDC(HDC) {
    return D3DERR_INVALIDCALL;
}

Surface* AsSurface(IDirect3DSurface9* surface) {
    return dynamic_cast<Surface*>(surface);
}

}  // namespace d3d9
