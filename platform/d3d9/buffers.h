// Vertex and index buffers: a block of bytes with range-checked locking.
#pragma once

#include <d3d9.h>

#include <cstdint>
#include <vector>

#include "platform/d3d9/resource_base.h"

namespace d3d9 {

// The shared part of both buffer kinds.
class BufferStorage {
  public:
    BufferStorage(UINT length, DWORD usage, D3DPOOL pool)
        : bytes_(length), usage_(usage), pool_(pool) {}

    // Locks [offset, offset + size) (size 0: to the end); `faultName` is the call name
    // the simulated machine can make fail.
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags, const char* faultName);
    HRESULT Unlock();

    const uint8_t* data() const { return bytes_.data(); }
    UINT length() const { return static_cast<UINT>(bytes_.size()); }
    bool isLocked() const { return locks_ > 0; }
    DWORD usage() const { return usage_; }
    D3DPOOL pool() const { return pool_; }

  private:
    std::vector<uint8_t> bytes_;
    DWORD usage_;
    D3DPOOL pool_;
    int locks_ = 0;
};

class VertexBuffer final : public Resource<IDirect3DVertexBuffer9> {
  public:
    VertexBuffer(Device* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);

    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override { return storage_.Unlock(); }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

    const BufferStorage& storage() const { return storage_; }

  protected:
    bool Implements(REFIID riid) const override;

  private:
    BufferStorage storage_;
    DWORD fvf_;
};

class IndexBuffer final : public Resource<IDirect3DIndexBuffer9> {
  public:
    IndexBuffer(Device* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);

    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offset, UINT size, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override { return storage_.Unlock(); }
    HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* desc) override;

    const BufferStorage& storage() const { return storage_; }
    D3DFORMAT format() const { return format_; }

  protected:
    bool Implements(REFIID riid) const override;

  private:
    BufferStorage storage_;
    D3DFORMAT format_;
};

VertexBuffer* AsVertexBuffer(IDirect3DVertexBuffer9* buffer);
IndexBuffer* AsIndexBuffer(IDirect3DIndexBuffer9* buffer);

}  // namespace d3d9
