// Vertex declarations: validation and reading of elements.
#include "platform/d3d9/vertex_declaration.h"

#include <cmath>
#include <cstring>

namespace d3d9 {

UINT DeclTypeSize(BYTE type) {
    switch (type) {
        case D3DDECLTYPE_FLOAT1:
            return 4;
        case D3DDECLTYPE_FLOAT2:
            return 8;
        case D3DDECLTYPE_FLOAT3:
            return 12;
        case D3DDECLTYPE_FLOAT4:
            return 16;
        case D3DDECLTYPE_D3DCOLOR:
        case D3DDECLTYPE_UBYTE4:
        case D3DDECLTYPE_UBYTE4N:
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT2N:
        case D3DDECLTYPE_USHORT2N:
        case D3DDECLTYPE_UDEC3:
        case D3DDECLTYPE_DEC3N:
        case D3DDECLTYPE_FLOAT16_2:
            return 4;
        case D3DDECLTYPE_SHORT4:
        case D3DDECLTYPE_SHORT4N:
        case D3DDECLTYPE_USHORT4N:
        case D3DDECLTYPE_FLOAT16_4:
            return 8;
        default:
            return 0;
    }
}

namespace {

// The sign is applied last, so negative zero and negative infinity keep theirs. For example,
// 0x3C00 has exponent 15 and mantissa 0, which gives 1024 * 2^(15 - 25) = 1.
float HalfToFloat(uint16_t h) {
    const int sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float value;
    // Exponent 0 means zero or a subnormal: there is no hidden leading bit and the scale is fixed,
    // so 0x0001 becomes 2^-24.
    if (exponent == 0)
        value = std::ldexp(static_cast<float>(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(static_cast<float>(mantissa | 0x400), exponent - 25);
    return sign ? -value : value;
}

// Goes through memcpy because vertex data need not be aligned for T. The index counts elements of
// T, not bytes.
template <class T>
T Load(const uint8_t* data, int index) {
    T value;
    std::memcpy(&value, data + index * sizeof(T), sizeof(T));
    return value;
}

}  // namespace

std::array<float, 4> ReadDeclElement(BYTE type, const uint8_t* data) {
    std::array<float, 4> v{0.0f, 0.0f, 0.0f, 1.0f};
    switch (type) {
        // The float cases fall through from the last component to the first, so FLOAT2 reads y and
        // then x and keeps z = 0 and w = 1.
        case D3DDECLTYPE_FLOAT4:
            v[3] = Load<float>(data, 3);
            [[fallthrough]];
        case D3DDECLTYPE_FLOAT3:
            v[2] = Load<float>(data, 2);
            [[fallthrough]];
        case D3DDECLTYPE_FLOAT2:
            v[1] = Load<float>(data, 1);
            [[fallthrough]];
        case D3DDECLTYPE_FLOAT1:
            v[0] = Load<float>(data, 0);
            break;
        case D3DDECLTYPE_D3DCOLOR: {  // 0xAARRGGBB read as (r, g, b, a)
            const uint32_t c = Load<uint32_t>(data, 0);
            v = {((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f,
                 (c >> 24) / 255.0f};
            break;
        }
        case D3DDECLTYPE_UBYTE4:
        case D3DDECLTYPE_UBYTE4N:
            for (int i = 0; i < 4; ++i)
                v[i] = type == D3DDECLTYPE_UBYTE4 ? data[i] : data[i] / 255.0f;
            break;
        case D3DDECLTYPE_SHORT2:
        case D3DDECLTYPE_SHORT4:
            for (int i = 0; i < (type == D3DDECLTYPE_SHORT2 ? 2 : 4); ++i)
                v[i] = Load<int16_t>(data, i);
            break;
        case D3DDECLTYPE_SHORT2N:
        case D3DDECLTYPE_SHORT4N:
            // The negative range is one longer than the positive, so -32768 / 32767 falls just
            // below -1 and needs the clamp.
            for (int i = 0; i < (type == D3DDECLTYPE_SHORT2N ? 2 : 4); ++i)
                v[i] = std::fmax(Load<int16_t>(data, i) / 32767.0f, -1.0f);
            break;
        case D3DDECLTYPE_USHORT2N:
        case D3DDECLTYPE_USHORT4N:
            for (int i = 0; i < (type == D3DDECLTYPE_USHORT2N ? 2 : 4); ++i)
                v[i] = Load<uint16_t>(data, i) / 65535.0f;
            break;
        case D3DDECLTYPE_UDEC3:
        case D3DDECLTYPE_DEC3N: {
            const uint32_t packed = Load<uint32_t>(data, 0);
            for (int i = 0; i < 3; ++i) {
                // Component i takes bits 10i to 10i + 9, and the top two bits go unread. For
                // DEC3N, shifting up by 22 and back extends the sign: 0x3FF becomes -1, and 0x200
                // becomes -512, which is clamped to -1 after the division.
                const uint32_t bits = (packed >> (10 * i)) & 0x3FF;
                if (type == D3DDECLTYPE_UDEC3)
                    v[i] = static_cast<float>(bits);
                else
                    v[i] = std::fmax(
                        static_cast<float>(static_cast<int>(bits << 22) >> 22) / 511.0f, -1.0f);
            }
            break;
        }
        case D3DDECLTYPE_FLOAT16_2:
        case D3DDECLTYPE_FLOAT16_4:
            for (int i = 0; i < (type == D3DDECLTYPE_FLOAT16_2 ? 2 : 4); ++i)
                v[i] = HalfToFloat(Load<uint16_t>(data, i));
            break;
        default:
            break;
    }
    return v;
}

// Elements go into `out` as they pass, so each one is compared with those before it. After a
// failure `out` may still hold the first few; use it only on D3D_OK.
HRESULT VertexDeclaration::Validate(const D3DVERTEXELEMENT9* elements,
                                    std::vector<D3DVERTEXELEMENT9>& out) {
    out.clear();
    if (!elements) return D3DERR_INVALIDCALL;
    for (UINT i = 0;; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        if (e.Stream == 0xFF) break;  // D3DDECL_END()
        // The end marker is tested first, so MAXD3DDECLLENGTH elements plus a marker still pass,
        // while an unterminated array is not read any further than that.
        if (i >= MAXD3DDECLLENGTH) return D3DERR_INVALIDCALL;
        if (e.Stream >= 16 || e.Type >= D3DDECLTYPE_UNUSED || e.Method > MAXD3DDECLMETHOD ||
            e.Usage > MAXD3DDECLUSAGE || e.UsageIndex > MAXD3DDECLUSAGEINDEX || (e.Offset % 4) != 0)
            return D3DERR_INVALIDCALL;
        // Tessellation methods are not offered by this device.
        if (e.Method != D3DDECLMETHOD_DEFAULT) return D3DERR_INVALIDCALL;
        // A usage and index pair must be unique across all streams, because Find looks up by that
        // pair alone. Byte ranges are half-open: after a FLOAT3 at offset 0, a D3DCOLOR at 12
        // passes and one at 8 fails.
        for (const D3DVERTEXELEMENT9& seen : out) {
            if (seen.Usage == e.Usage && seen.UsageIndex == e.UsageIndex) return D3DERR_INVALIDCALL;
            // Two elements of one stream may not overlap.
            if (seen.Stream == e.Stream && seen.Offset < e.Offset + DeclTypeSize(e.Type) &&
                e.Offset < seen.Offset + DeclTypeSize(seen.Type))
                return D3DERR_INVALIDCALL;
        }
        out.push_back(e);
    }
    return D3D_OK;
}

VertexDeclaration::VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
    : DeviceChild<IDirect3DVertexDeclaration9>(device, nullptr, nullptr,
                                               "IDirect3DVertexDeclaration9"),
      elements_(std::move(elements)) {}

// A null `elements` asks only for the count, which includes the end marker: three stored elements
// report 4. Too small an array fails before anything is written, `*count` included.
HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) {
    if (!count) return D3DERR_INVALIDCALL;
    const UINT needed = static_cast<UINT>(elements_.size()) + 1;
    if (elements) {
        if (*count < needed) return D3DERR_INVALIDCALL;
        for (size_t i = 0; i < elements_.size(); ++i) elements[i] = elements_[i];
        elements[elements_.size()] = D3DDECL_END();
    }
    *count = needed;
    return D3D_OK;
}

// The result points into elements_, so it must not outlive the declaration.
const D3DVERTEXELEMENT9* VertexDeclaration::Find(BYTE usage, BYTE usageIndex) const {
    for (const D3DVERTEXELEMENT9& e : elements_)
        if (e.Usage == usage && e.UsageIndex == usageIndex) return &e;
    return nullptr;
}

VertexDeclaration* AsVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    return dynamic_cast<VertexDeclaration*>(declaration);
}

}  // namespace d3d9
