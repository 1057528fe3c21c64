// Per-frame drawing: the quad with the current coefficients on head 0, copied to every
// other head of the group.
#pragma once

#include <d3d9.h>

#include "model/coefficients.h"

const D3DCOLOR kClearColor = 0xFF4C6680;

void RenderFrame(const CoefficientSet& coefficients);

// Makes `target` render target 0, clears it and draws the quad with the coefficients; returns
// false when the scene could not begin and nothing was drawn. Presents nothing.
bool DrawFrame(IDirect3DSurface9* target, const CoefficientSet& coefficients);

// Stretch-copies head 0's back buffer onto every other head and presents them.
void CopyToOtherHeads(IDirect3DSurface9* mainBackBuffer);
