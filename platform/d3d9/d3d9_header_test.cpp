// The header's layout: structure sizes and field order a caller fills by position, and the
// values of the constants the saver passes.
#include <d3d9.h>
#include <gtest/gtest.h>

#include <cstddef>

TEST(D3D9Header, StructuresHaveTheApiLayout) {
    EXPECT_EQ(sizeof(D3DVERTEXELEMENT9), 8u);
    EXPECT_EQ(sizeof(D3DPRESENT_PARAMETERS), 14 * 4 + (sizeof(HWND) == 8 ? 8 : 0));
    EXPECT_EQ(offsetof(D3DPRESENT_PARAMETERS, SwapEffect), 24u);
    EXPECT_EQ(offsetof(D3DPRESENT_PARAMETERS, hDeviceWindow), sizeof(HWND) == 8 ? 32u : 28u);
    EXPECT_EQ(sizeof(D3DMATRIX), 64u);
    EXPECT_LT(offsetof(D3DCAPS9, VertexShaderVersion), offsetof(D3DCAPS9, PixelShaderVersion));
    EXPECT_LT(offsetof(D3DCAPS9, MasterAdapterOrdinal),
              offsetof(D3DCAPS9, NumberOfAdaptersInGroup));
    EXPECT_LT(offsetof(D3DCAPS9, NumberOfAdaptersInGroup), offsetof(D3DCAPS9, PS20Caps));
}

TEST(D3D9Header, ConstantsHaveTheApiValues) {
    EXPECT_EQ(static_cast<uint32_t>(D3DERR_INVALIDCALL), 0x8876086Cu);
    EXPECT_EQ(static_cast<uint32_t>(D3DERR_NOTAVAILABLE), 0x8876086Au);
    EXPECT_EQ(static_cast<uint32_t>(D3DERR_DEVICELOST), 0x88760868u);
    EXPECT_EQ(static_cast<uint32_t>(D3DERR_OUTOFVIDEOMEMORY), 0x8876017Cu);
    EXPECT_EQ(D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_ADAPTERGROUP_DEVICE, 0x220);
    EXPECT_EQ(D3DCOLOR_ARGB(0xFF, 76, 102, 128), 0xFF4C6680u);
    const D3DVERTEXELEMENT9 end = D3DDECL_END();
    EXPECT_EQ(end.Stream, 0xFF);
    EXPECT_EQ(end.Type, D3DDECLTYPE_UNUSED);
    EXPECT_EQ(D3DVS_VERSION(2, 0), 0xFFFE0200u);
    EXPECT_EQ(D3DPS_VERSION(2, 0), 0xFFFF0200u);
}
