/*
 * Draws the scene into an offscreen target, has Direct3D copy that to a readback surface, then
 * locks the surface and copies its pixels into a Frame. The global device and the scene's
 * resources must exist before the call.
 */
#include "tools/render_frame/frame_readback.h"

#include <d3d9.h>

#include <cstdio>

#include "base/release.h"
#include "base/saver_state.h"
#include "render/device.h"
#include "render/frame.h"

namespace {

// Copies a locked 32-bit surface into the frame, dropping the unused byte.
void CopyPixels(const D3DLOCKED_RECT& locked, Frame& frame) {
    frame.pixels.resize(static_cast<size_t>(frame.width) * frame.height);
    for (int y = 0; y < frame.height; ++y) {
        // Pitch is the distance between rows in bytes and may exceed width * 4, so rows are
        // stepped in bytes before the cast.
        const auto* row =
            reinterpret_cast<const uint32_t*>(static_cast<const unsigned char*>(locked.pBits) +
                                              static_cast<size_t>(y) * locked.Pitch);
        for (int x = 0; x < frame.width; ++x)
            frame.pixels[static_cast<size_t>(y) * frame.width + x] = row[x] & 0x00FFFFFFu;
    }
}

}  // namespace

bool DrawAndReadBack(const CoefficientSet& coefficients, const OffscreenDevice& device,
                     Frame& frame, std::string& error) {
    gDevice->SetRenderTarget(0, device.target);
    gDevice->SetDepthStencilSurface(device.depth);
    if (!DrawScene(coefficients)) {
        error = "BeginScene failed: nothing was drawn";
        return false;
    }
    // Render targets live on the graphics processor: their pixels come back into system memory.
    HRESULT result = gDevice->GetRenderTargetData(device.target, device.readback);
    if (FAILED(result)) {
        error = Failed("reading the frame back (GetRenderTargetData)", result);
        return false;
    }
    D3DLOCKED_RECT locked;
    result = device.readback->LockRect(&locked, NULL, D3DLOCK_READONLY);
    if (FAILED(result)) {
        error = Failed("locking the frame read back", result);
        return false;
    }
    // CopyPixels takes its size from the frame, so both sides are set first.
    frame.width = device.width;
    frame.height = device.height;
    CopyPixels(locked, frame);
    // The locked pointer is valid only until here, so the copy has to be finished.
    device.readback->UnlockRect();
    return true;
}
