#include "tools/render_frame/frame_readback.h"

#include <d3d9.h>

#include <cstdio>

#include "base/release.h"
#include "base/saver_state.h"
#include "render/device.h"
#include "render/frame.h"

namespace {

std::string Failed(const char* call, HRESULT result) {
    char text[96];
    std::snprintf(text, sizeof text, "%s failed (0x%08lx)", call,
                  static_cast<unsigned long>(result));
    return text;
}

// Copies a locked 32-bit surface into the frame, dropping the alpha or unused byte.
void CopyPixels(const D3DLOCKED_RECT& locked, Frame& frame) {
    frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(locked.pBits) +
                                              static_cast<size_t>(y) * locked.Pitch);
        for (int x = 0; x < frame.width; ++x)
            frame.pixels[static_cast<size_t>(y) * frame.width + x] = row[x] & 0x00FFFFFFu;
    }
}

}  // namespace

bool DrawAndReadBack(const CoefficientSet& coefficients, Frame& frame, std::string& error) {
    IDirect3DSurface9* backBuffer = nullptr;
    IDirect3DSurface9* copy = nullptr;
    HRESULT result = gDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    if (FAILED(result)) error = Failed("GetBackBuffer", result);
    D3DSURFACE_DESC desc;
    if (SUCCEEDED(result)) {
        result = backBuffer->GetDesc(&desc);
        if (FAILED(result)) error = Failed("GetDesc", result);
    }
    if (SUCCEEDED(result) && desc.Format != D3DFMT_X8R8G8B8 && desc.Format != D3DFMT_A8R8G8B8) {
        result = E_FAIL;
        error = "the back buffer's format " + std::to_string(desc.Format) + " is not 32-bit RGB";
    }
    if (SUCCEEDED(result)) {
        gDevice->SetRenderTarget(0, backBuffer);
        if (!DrawScene(coefficients)) {
            result = E_FAIL;
            error = "BeginScene failed: nothing was drawn";
        }
    }
    // Render targets live on the graphics processor: their pixels come back into system memory.
    if (SUCCEEDED(result)) {
        result = gDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                      D3DPOOL_SYSTEMMEM, &copy, nullptr);
        if (FAILED(result)) error = Failed("CreateOffscreenPlainSurface", result);
    }
    if (SUCCEEDED(result)) {
        result = gDevice->GetRenderTargetData(backBuffer, copy);
        if (FAILED(result)) error = Failed("GetRenderTargetData", result);
    }
    D3DLOCKED_RECT locked;
    if (SUCCEEDED(result)) {
        result = copy->LockRect(&locked, nullptr, D3DLOCK_READONLY);
        if (FAILED(result)) error = Failed("LockRect", result);
    }
    if (SUCCEEDED(result)) {
        frame.width = static_cast<int>(desc.Width);
        frame.height = static_cast<int>(desc.Height);
        CopyPixels(locked, frame);
        copy->UnlockRect();
    }
    ReleaseReference(copy);
    ReleaseReference(backBuffer);
    return SUCCEEDED(result);
}
