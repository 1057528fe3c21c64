/*
 * Backs ID3DXBuffer with a byte vector, which D3DXCreateBuffer fills with zeros and MakeBuffer
 * with a copy of the caller's bytes.
 */
#include "platform/d3dx9/d3dx_buffer.h"

#include <cstring>
#include <new>

const IID IID_ID3DXBuffer = {
    0x8ba5fb08, 0x5195, 0x40e2, {0xac, 0x58, 0x0d, 0x98, 0x9c, 0x3a, 0x01, 0x02}};

namespace d3dx {

Buffer::Buffer(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}

LPVOID STDMETHODCALLTYPE Buffer::GetBufferPointer() {
    return bytes_.empty() ? nullptr : bytes_.data();
}

DWORD STDMETHODCALLTYPE Buffer::GetBufferSize() {
    return static_cast<DWORD>(bytes_.size());
}

// A failed allocation of the object gives null, but the vector's own allocation throws
// std::bad_alloc, so callers must handle both.
ID3DXBuffer* MakeBuffer(const void* data, size_t size) {
    std::vector<unsigned char> bytes(size);
    if (size) std::memcpy(bytes.data(), data, size);
    return new (std::nothrow) Buffer(std::move(bytes));
}

}  // namespace d3dx

HRESULT WINAPI D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    try {
        *buffer = new d3dx::Buffer(std::vector<unsigned char>(numBytes, 0));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
