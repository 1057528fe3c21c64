// Presented frames as PNG files (8-bit RGB), through libpng.
#pragma once

#include <string>

#include "platform/display/display_backend.h"
#include "platform/files/output_file.h"

namespace display {

// Writes `image` to `path`, whole or not at all (see output_file.h); on failure returns false
// with a one-line reason naming the file and the cause in `error`.
bool WritePng(const std::string& path, const Image& image, std::string& error,
              files::Durability durability = files::Durability::kFlushed);

// Reads an 8-bit RGB(A) PNG back as 0x00RRGGBB pixels (alpha dropped).
bool ReadPng(const std::string& path, Image& image, std::string& error);

}  // namespace display
