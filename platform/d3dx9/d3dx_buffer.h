// ID3DXBuffer: a reference-counted block of bytes (bytecode, error text).
#pragma once

#include <d3dx9.h>

#include <cstddef>
#include <vector>

#include "platform/d3dx9/d3dx_com_object.h"

namespace d3dx {

class Buffer final : public ComObject<ID3DXBuffer, IID_ID3DXBuffer> {
  public:
    explicit Buffer(std::vector<unsigned char> bytes);

    LPVOID STDMETHODCALLTYPE GetBufferPointer() override;
    DWORD STDMETHODCALLTYPE GetBufferSize() override;

  private:
    std::vector<unsigned char> bytes_;
};

// A new buffer holding `size` bytes from `data`, with one reference.
ID3DXBuffer* MakeBuffer(const void* data, size_t size);

}  // namespace d3dx
