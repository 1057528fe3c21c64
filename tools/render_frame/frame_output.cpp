#include "tools/render_frame/frame_output.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/display/headless/png_file.h"
#include "platform/settings/settings.h"

void UseHeadlessDisplay() {
    // The process's settings with the display headless and unpaced, nothing captured and no
    // quit-after, whatever the environment says of those.
    const settings::Environment process = settings::ProcessEnvironment();
    settings::Install(settings::Checked(
        settings::Read([&](std::string_view variable) -> std::optional<std::string> {
            if (variable == "WINSIM_DISPLAY") return "headless";
            if (variable == "WINSIM_VSYNC") return "0";
            if (variable == "WINSIM_CAPTURE" || variable == "WINSIM_QUIT_AFTER") return {};
            return process(variable);
        })));
}

bool WriteFramePng(const std::string& path, Frame&& frame, std::string& error) {
    display::Image image;
    image.width = frame.width;
    image.height = frame.height;
    image.pixels = std::move(frame.pixels);
    return display::WritePng(path, image, error);
}
