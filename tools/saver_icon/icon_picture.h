// The saver's picture drawn as an icon: one coefficient set's frame over the plane square
// [-2, 2]², square and unstretched, each pixel the average of many points of the formula
// (model/quadratic_map.h), so that a 16-pixel icon still shows the picture's colours and
// shapes rather than noise. The corners are rounded off into transparency.
#pragma once

#include <cstdint>
#include <vector>

#include "model/coefficients.h"

// The table row the program's icon shows: bold shapes and most of the palette's colours, which
// still read at 16 pixels.
constexpr int kIconRow = 44;
// The sizes Windows shows: Explorer's and the taskbar's at 100 % to 200 % display scaling, and
// the large views.
constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

// size × size pixels, row 0 at the top, each 0xAARRGGBB with straight (not premultiplied)
// alpha. Empty for a size below 1.
std::vector<uint32_t> DrawIconPicture(const CoefficientSet& set, int size);
