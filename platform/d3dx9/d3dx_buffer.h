// ID3DXBuffer: a reference-counted block of bytes (bytecode, error text).
#pragma once

#include <d3dx9.h>

#include <cstddef>
#include <vector>

namespace d3dx {

class Buffer final : public ID3DXBuffer {
  public:
    explicit Buffer(std::vector<unsigned char> bytes);
    ~Buffer();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    LPVOID STDMETHODCALLTYPE GetBufferPointer() override;
    DWORD STDMETHODCALLTYPE GetBufferSize() override;

  private:
    ULONG references_ = 1;
    std::vector<unsigned char> bytes_;
};

// A new buffer holding `size` bytes from `data`, with one reference.
ID3DXBuffer* MakeBuffer(const void* data, size_t size);

}  // namespace d3dx
