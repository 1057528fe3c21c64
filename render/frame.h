// Per-frame drawing: the quad with the current coefficients on head 0, copied to every
// other head of the group.
#pragma once

#include <d3d9.h>

#include "base/appearance.h"
#include "model/coefficients.h"

void RenderFrame(const CoefficientSet& coefficients);

// Clears the current render target and draws the quad into it, without presenting; false
// when the scene could not begin.
bool DrawScene(const CoefficientSet& coefficients);

// Stretch-copies head 0's back buffer onto every other head and presents them.
void CopyToOtherHeads(IDirect3DSurface9* mainBackBuffer);
