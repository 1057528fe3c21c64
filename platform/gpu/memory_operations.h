// Fills and copies of rectangles in memory, shared by the GPUs: the software GPU does all its
// work in memory, and the OpenGL one does these there too (the device keeps every surface's
// contents in memory, and a rectangle is cheaper filled or copied there than sent both ways).
#pragma once

#include "platform/gpu/backend.h"

namespace gpu {

// Fills [left, right) x [top, bottom), cut to the fill's area, in colour and depth.
void FillRectangle(const FillCall& fill, LONG left, LONG top, LONG right, LONG bottom);
// The whole fill (its rectangles, or its area) on the calling thread.
void FillInMemory(const FillCall& fill);
void CopyInMemory(const CopyCall& copy);

}  // namespace gpu
