// The fixed-function state the device keeps for the application (transforms, lights,
// material, N-patch mode) and the user clip planes it does not offer.
#include <cstring>

#include "platform/testing/d3d9_device.h"

namespace d3d9::test {
namespace {

using FixedFunctionState = DeviceFixture;

D3DMATRIX Identity() {
    D3DMATRIX m{};
    for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
    return m;
}

// Compares exact bytes, so 0.0f and -0.0f count as different. Both arguments must be of the same
// type, because only the size of the first is used.
bool SameBytes(const auto& a, const auto& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(FixedFunctionState, TransformsStartAsIdentityAndMultiplyOnTheLeft) {
    D3DMATRIX m;
    // The list includes the ends of the ranges: the last texture stage and the last of the 256
    // world matrices.
    for (D3DTRANSFORMSTATETYPE state :
         {D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE7, D3DTS_WORLD, D3DTS_WORLDMATRIX(255)}) {
        ASSERT_EQ(device_->GetTransform(state, &m), D3D_OK) << state;
        EXPECT_TRUE(SameBytes(m, Identity())) << state;
    }

    D3DMATRIX translate = Identity();
    // Direct3D multiplies row vectors, so a translation sits in the fourth row and m[3][0] is the
    // x offset.
    translate.m[3][0] = 5.0f;
    D3DMATRIX scale = Identity();
    scale.m[0][0] = 2.0f;
    ASSERT_EQ(device_->SetTransform(D3DTS_WORLD, &translate), D3D_OK);
    ASSERT_EQ(device_->GetTransform(D3DTS_WORLD, &m), D3D_OK);
    EXPECT_TRUE(SameBytes(m, translate));
    // Scale times translate: the point is scaled first, so the offset stays 5 (not 10).
    ASSERT_EQ(device_->MultiplyTransform(D3DTS_WORLD, &scale), D3D_OK);
    ASSERT_EQ(device_->GetTransform(D3DTS_WORLD, &m), D3D_OK);
    EXPECT_EQ(m.m[0][0], 2.0f);
    // Row 3 of scale (0, 0, 0, 1) times column 0 of translate (1, 0, 0, 5) gives 5. In the other
    // order, (5, 0, 0, 1) times (2, 0, 0, 0) would give 10.
    EXPECT_EQ(m.m[3][0], 5.0f);
    ASSERT_EQ(device_->GetTransform(D3DTS_VIEW, &m), D3D_OK);
    EXPECT_TRUE(SameBytes(m, Identity())) << "only the named transform changes";

    // The value 4 falls in the gap between D3DTS_PROJECTION (3) and D3DTS_TEXTURE0 (16).
    const auto notATransform = static_cast<D3DTRANSFORMSTATETYPE>(4);
    EXPECT_EQ(device_->SetTransform(notATransform, &scale), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->GetTransform(notATransform, &m), D3DERR_INVALIDCALL);
    // One past the last world matrix, whose index is 255.
    EXPECT_EQ(device_->MultiplyTransform(D3DTS_WORLDMATRIX(256), &scale), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->MultiplyTransform(D3DTS_VIEW, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(FixedFunctionState, LightsAndMaterialComeBackAsSet) {
    D3DMATERIAL9 material{};
    material.Diffuse = {0.25f, 0.5f, 0.75f, 1.0f};
    material.Power = 8.0f;
    D3DMATERIAL9 read{};
    ASSERT_EQ(device_->SetMaterial(&material), D3D_OK);
    ASSERT_EQ(device_->GetMaterial(&read), D3D_OK);
    EXPECT_TRUE(SameBytes(read, material));

    D3DLIGHT9 light{};
    D3DLIGHT9 readLight{};
    // Starts as TRUE so that the FALSE expected further down must have been written by
    // GetLightEnable.
    BOOL enabled = TRUE;
    EXPECT_EQ(device_->GetLight(3, &readLight), D3DERR_INVALIDCALL) << "never set";
    EXPECT_EQ(device_->GetLightEnable(3, &enabled), D3DERR_INVALIDCALL) << "never set";
    // The zeroed light has type 0, and the valid types start at 1 (D3DLIGHT_POINT).
    EXPECT_EQ(device_->SetLight(3, &light), D3DERR_INVALIDCALL) << "no light type";
    light.Type = D3DLIGHT_SPOT;
    light.Range = 10.0f;
    ASSERT_EQ(device_->SetLight(3, &light), D3D_OK);
    ASSERT_EQ(device_->GetLight(3, &readLight), D3D_OK);
    EXPECT_TRUE(SameBytes(readLight, light));
    ASSERT_EQ(device_->GetLightEnable(3, &enabled), D3D_OK);
    // Setting a light does not switch it on; that takes a LightEnable call.
    EXPECT_EQ(enabled, FALSE);

    // Enabling a light never set creates Direct3D 9's default: white, directional, along +z.
    ASSERT_EQ(device_->LightEnable(7, TRUE), D3D_OK);
    ASSERT_EQ(device_->GetLightEnable(7, &enabled), D3D_OK);
    EXPECT_EQ(enabled, TRUE);
    ASSERT_EQ(device_->GetLight(7, &readLight), D3D_OK);
    EXPECT_EQ(readLight.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(readLight.Diffuse.r, 1.0f);
    EXPECT_EQ(readLight.Direction.z, 1.0f);
}

TEST_F(FixedFunctionState, NPatchModeIsKeptAndClipPlanesAreNotOffered) {
    EXPECT_EQ(device_->GetNPatchMode(), 0.0f);
    ASSERT_EQ(device_->SetNPatchMode(3.0f), D3D_OK);
    EXPECT_EQ(device_->GetNPatchMode(), 3.0f);

    D3DCAPS9 caps{};
    ASSERT_EQ(device_->GetDeviceCaps(&caps), D3D_OK);
    // With no planes on offer even index 0 is out of range, so both calls below must fail.
    EXPECT_EQ(caps.MaxUserClipPlanes, 0u);
    float plane[4] = {0, 0, 1, 0};
    EXPECT_EQ(device_->SetClipPlane(0, plane), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->GetClipPlane(0, plane), D3DERR_INVALIDCALL);
}

}  // namespace
}  // namespace d3d9::test
