// What render_frame does differently on the stand-in and on Windows: the display it runs on
// and how it encodes PNG (libpng here, WIC on Windows: windows/frame_output.cpp). Both write
// the file through platform/files.
#pragma once

#include <string>

#include "tools/render_frame/frame_readback.h"

// On the stand-in: one headless monitor, without retrace pacing or capture, whatever the
// user's environment says; the frame never reaches a screen. On Windows the screen as it is.
void UseHeadlessDisplay();

// Writes the frame as an 8-bit RGB PNG, whole or not at all, taking its pixels; on failure
// returns false with a one-line reason naming the file in `error`.
bool WriteFramePng(const std::string& path, Frame&& frame, std::string& error);
