#include "tools/render_frame/frame_output.h"

#include <cstdlib>

#include "platform/display/headless/png_file.h"

void UseHeadlessDisplay() {
    setenv("WINSIM_DISPLAY", "headless", 1);
    setenv("WINSIM_VSYNC", "0", 1);
    unsetenv("WINSIM_CAPTURE");
    unsetenv("WINSIM_QUIT_AFTER");
}

bool WriteFramePng(const std::string& path, Frame&& frame, std::string& error) {
    display::Image image;
    image.width = frame.width;
    image.height = frame.height;
    image.pixels = std::move(frame.pixels);
    return display::WritePng(path, image, error);
}
