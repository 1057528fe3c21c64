/*
 * Draws one textured quad with the pixel program and shows the same picture on the other heads.
 * RenderFrame aims the device at head 0's back buffer, has DrawScene clear and fill it, then has
 * CopyToOtherHeads pass it on before head 0 is presented. All of it works on the global device
 * objects, which must exist before the first call.
 */
#include "render/frame.h"

#include "base/release.h"
#include "base/saver_state.h"
#include "render/screen_quad.h"

namespace {

// The twelve coefficients reach the pixel program as four constants: the constant and
// second-order terms of x' and y' (four each), then their first-order terms (two each).
void SetCoefficientConstants(const CoefficientSet& coefficients) {
    // The offsets split the array 4 + 2 + 4 + 2. For the identity map, where only c[4] and c[11]
    // are 1, cx2 is (1, 0) and cy2 is (0, 1).
    gPixelConstantTable->SetFloatArray(gDevice, "cx1", &coefficients.c[0], 4);
    gPixelConstantTable->SetFloatArray(gDevice, "cx2", &coefficients.c[4], 2);
    gPixelConstantTable->SetFloatArray(gDevice, "cy1", &coefficients.c[6], 4);
    gPixelConstantTable->SetFloatArray(gDevice, "cy2", &coefficients.c[10], 2);
}

void DrawQuad(const CoefficientSet& coefficients) {
    // The sampler is looked up by name, and the states and the texture must go to the same one.
    UINT sampler = gPixelConstantTable->GetSamplerIndex("psAlbedo");
    gDevice->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    gDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    gDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);

    SetCoefficientConstants(coefficients);

    gDevice->SetStreamSource(0, gVertexBuffer, 0, sizeof(ScreenVertex));
    gDevice->SetVertexDeclaration(gVertexDeclaration);
    gDevice->SetVertexShader(gVertexShader);
    gDevice->SetPixelShader(gPixelShader);
    gDevice->SetTexture(sampler, gPaletteTexture);

    // A strip of two triangles uses four vertices.
    gDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

}  // namespace

bool DrawScene(const CoefficientSet& coefficients) {
    gDevice->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    if (FAILED(gDevice->BeginScene())) return false;
    DrawQuad(coefficients);
    gDevice->EndScene();
    return true;
}

void RenderFrame(const CoefficientSet& coefficients) {
    IDirect3DSwapChain9* swapChain = NULL;
    IDirect3DSurface9* backBuffer = NULL;
    gDevice->GetSwapChain(0, &swapChain);
    if (swapChain != NULL) swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    // The swap chain may have been obtained without its buffer, so its reference is given back
    // here too.
    if (backBuffer == NULL) {
        ReleaseReference(swapChain);
        return;
    }

    gDevice->SetRenderTarget(0, backBuffer);
    bool drawn = DrawScene(coefficients);

    // The other heads copy the frame before head 0 is presented: the discard swap effect
    // leaves a presented back buffer undefined, and every head must show the same frame.
    CopyToOtherHeads(backBuffer);
    if (drawn) swapChain->Present(NULL, NULL, NULL, NULL, 0);

    // GetBackBuffer and GetSwapChain each add a reference, which must be dropped every frame.
    ReleaseReference(backBuffer);
    ReleaseReference(swapChain);
}

void CopyToOtherHeads(IDirect3DSurface9* mainBackBuffer) {
    UINT adapterCount = gD3D->GetAdapterCount();
    for (UINT head = 1; head < adapterCount; ++head) {
        IDirect3DSwapChain9* swapChain = NULL;
        // There may be more adapters than swap chains, as when the device drives head 0 alone;
        // those heads are skipped.
        if (FAILED(gDevice->GetSwapChain(head, &swapChain)) || swapChain == NULL) continue;

        IDirect3DSurface9* backBuffer = NULL;
        swapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
        if (backBuffer != NULL && SUCCEEDED(gDevice->BeginScene())) {
            gDevice->StretchRect(mainBackBuffer, NULL, backBuffer, NULL, D3DTEXF_NONE);
            gDevice->EndScene();
            swapChain->Present(NULL, NULL, NULL, NULL, 0);
        }
        ReleaseReference(backBuffer);
        ReleaseReference(swapChain);
    }
}
