// Presented frames as PNG files (8-bit RGB), through libpng.
#pragma once

#include <string>

#include "platform/display/display_backend.h"

namespace display {

// Writes `image` to `path`; on failure returns false with the reason in `error`.
bool WritePng(const std::string& path, const Image& image, std::string& error);

// Reads an 8-bit RGB(A) PNG back as 0x00RRGGBB pixels (alpha dropped).
bool ReadPng(const std::string& path, Image& image, std::string& error);

}  // namespace display
