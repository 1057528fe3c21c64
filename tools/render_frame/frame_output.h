// What render_frame does differently on the stand-in and on Windows: the display it draws on
// and how it writes PNG (libpng here, WIC on Windows: windows/frame_output.cpp).
#pragma once

#include <string>

#include "tools/render_frame/frame_readback.h"

// Makes the display the device goes full screen on have a mode of the frame's size: on the
// stand-in one headless monitor of that size, without retrace pacing or capture. On Windows
// the screen must offer the mode itself.
void UseFrameSizedDisplay(int width, int height);

// Writes the frame as an 8-bit RGB PNG, whole or not at all; on failure returns false with a
// one-line reason naming the file in `error`.
bool WriteFramePng(const std::string& path, const Frame& frame, std::string& error);
