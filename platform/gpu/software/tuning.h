// The software GPU's tuning, in one place: how work is cut up and shared between threads, and
// the precision of the fill rule. Each value was measured or is fixed by Direct3D 9's rules,
// as its line says; the pictures do not depend on the thread count or the band size.
#pragma once

namespace gpu::software {

// Screen positions are snapped to 1/256 pixel before the edge functions are set up, so the
// top-left fill rule is exact on shared edges (Direct3D 9 hardware uses 8 sub-pixel bits too).
inline constexpr int kSubpixelBits = 8;

// Clip-space x and y are kept within +-kGuardBand w: triangles reaching further are clipped,
// so screen coordinates stay well inside what doubles and ints hold exactly.
inline constexpr float kGuardBand = 16.0f;

// Rows of pixels a thread draws at a time (a multiple of 2, for quads): small enough that the
// threads finish together, large enough that each band's triangles are found cheaply.
inline constexpr int kBandRows = 16;

// Rows a thread clears at a time: clearing is bound by memory bandwidth, which one core alone
// does not use up.
inline constexpr int kClearBandRows = 32;

// 2x2 quads per call of the pixel program: amortises each instruction's dispatch over 256
// pixels while the registers a typical program touches stay close in cache (measured: 32
// quads was 10% slower, 128 slower again).
inline constexpr int kQuadsPerBatch = 64;

// Threads a device draws with, the caller included: one per core up to this many (more did
// not pay on the frames measured). WINSIM_THREADS is checked against the same bound.
inline constexpr int kMaxThreads = 8;

}  // namespace gpu::software
