// Vertex and index buffers.
#include "platform/d3d9/buffers.h"

#include <algorithm>

#include "platform/hooks.h"

namespace d3d9 {

HRESULT BufferStorage::Lock(UINT offset, UINT size, void** data, DWORD flags,
                            const char* faultName) {
    if (!data) return D3DERR_INVALIDCALL;
    *data = nullptr;
    constexpr DWORD kAllowed = D3DLOCK_READONLY | D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE |
                               D3DLOCK_NOSYSLOCK | D3DLOCK_DONOTWAIT;
    if (flags & ~kAllowed) return D3DERR_INVALIDCALL;
    // Discarding or promising not to overwrite is for dynamic buffers only (reading a
    // write-only buffer is allowed, only slow on hardware).
    if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !(usage_ & D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    if ((flags & D3DLOCK_READONLY) && (flags & D3DLOCK_DISCARD)) return D3DERR_INVALIDCALL;
    const uint64_t end =
        static_cast<uint64_t>(offset) +
        (size == 0 ? bytes_.size() - std::min<uint64_t>(offset, bytes_.size()) : size);
    if (offset > bytes_.size() || end > bytes_.size()) return D3DERR_INVALIDCALL;
    if (hooks::ShouldFail(faultName)) return D3DERR_INVALIDCALL;
    ++locks_;
    *data = bytes_.data() + offset;
    return D3D_OK;
}

HRESULT BufferStorage::Unlock() {
    if (locks_ == 0) return D3DERR_INVALIDCALL;
    --locks_;
    return D3D_OK;
}

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : Resource<IDirect3DVertexBuffer9>(device, nullptr, nullptr, "IDirect3DVertexBuffer9"),
      storage_(length, usage, pool),
      fvf_(fvf) {}

bool VertexBuffer::Implements(REFIID riid) const {
    return riid == IID_IDirect3DVertexBuffer9 || riid == IID_IDirect3DResource9;
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return storage_.Lock(offset, size, data, flags, "Lock");
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = D3DFMT_VERTEXDATA;
    desc->Type = D3DRTYPE_VERTEXBUFFER;
    desc->Usage = storage_.usage();
    desc->Pool = storage_.pool();
    desc->Size = storage_.length();
    desc->FVF = fvf_;
    return D3D_OK;
}

IndexBuffer::IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : Resource<IDirect3DIndexBuffer9>(device, nullptr, nullptr, "IDirect3DIndexBuffer9"),
      storage_(length, usage, pool),
      format_(format) {}

bool IndexBuffer::Implements(REFIID riid) const {
    return riid == IID_IDirect3DIndexBuffer9 || riid == IID_IDirect3DResource9;
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags) {
    return storage_.Lock(offset, size, data, flags, "IndexBuffer::Lock");
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return D3DERR_INVALIDCALL;
    desc->Format = format_;
    desc->Type = D3DRTYPE_INDEXBUFFER;
    desc->Usage = storage_.usage();
    desc->Pool = storage_.pool();
    desc->Size = storage_.length();
    return D3D_OK;
}

VertexBuffer* AsVertexBuffer(IDirect3DVertexBuffer9* buffer) {
    return dynamic_cast<VertexBuffer*>(buffer);
}
IndexBuffer* AsIndexBuffer(IDirect3DIndexBuffer9* buffer) {
    return dynamic_cast<IndexBuffer*>(buffer);
}

}  // namespace d3d9
