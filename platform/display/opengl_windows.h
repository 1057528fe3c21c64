// OpenGL that draws straight into the display's own windows, as the display offers it to a GPU
// of the caller's. Only this header crosses from the display to the GPU that draws there: the
// GPU includes it and links nothing of the display's.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace display {

// The display makes the context (on the toolkit that owns its windows), the caller draws with
// it, and shows a head's frame by drawing into the window covering that head and ending the
// frame. Used from the thread that opened the display. The context ends with this object, or
// with the display if that closes first (every call fails from then on).
class OpenGlWindows {
  public:
    virtual ~OpenGlWindows() = default;
    // Makes the context current on the calling thread; drawing then goes to framebuffer objects.
    virtual bool MakeCurrent() = 0;
    virtual bool IsCurrent() const = 0;
    // Makes the context draw into the window covering the monitor (its default framebuffer)
    // and gives that window's size in pixels. False when there is no such window or OpenGL
    // cannot draw into it: the head's pictures then go through Backend::Present.
    virtual bool BeginFrame(int monitorIndex, int& width, int& height) = 0;
    // Shows what was drawn since BeginFrame. `paced`: at the monitor's retrace, which the
    // display waits for itself (or makes WaitForRetrace wait for) where it can.
    virtual void EndFrame(int monitorIndex, bool paced) = 0;
};

// Whether a GL_RENDERER string names one of Mesa's renderers that draw on the processor
// (llvmpipe, softpipe, the classic software rasteriser): slower than our own software GPU, so
// neither the display's presenter nor the choice of GPU takes them for a graphics processor.
inline bool IsSoftwareRenderer(std::string_view renderer) {
    std::string lower(renderer);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* name : {"llvmpipe", "softpipe", "swrast", "software rasterizer"}) {
        if (lower.find(name) != std::string::npos) return true;
    }
    return false;
}

}  // namespace display
