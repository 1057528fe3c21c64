#include "tools/render_frame/frame_output.h"

#include <cstdlib>

#include "platform/display/png_file.h"

void UseFrameSizedDisplay(int width, int height) {
    const std::string display = "headless:" + std::to_string(width) + "x" + std::to_string(height);
    setenv("WINSIM_DISPLAY", display.c_str(), 1);
    setenv("WINSIM_VSYNC", "0", 1);
    unsetenv("WINSIM_CAPTURE");
    unsetenv("WINSIM_QUIT_AFTER");
}

bool WriteFramePng(const std::string& path, const Frame& frame, std::string& error) {
    display::Image image;
    image.width = frame.width;
    image.height = frame.height;
    image.pixels = frame.pixels;
    return display::WritePng(path, image, error);
}
