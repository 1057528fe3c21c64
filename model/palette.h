// The radial colour palette the pixel program samples: bright yellow at the centre through
// orange and red to dark violet at the corners.
#pragma once

#include <cstdint>
#include <vector>

// width × height pixels, row 0 first, each 0x00RRGGBB (in memory B, G, R, 0: the A8R8G8B8
// layout). Empty for a non-positive size.
std::vector<uint32_t> BuildPaletteImage(int width, int height);
