// Which GPU a new device draws with. WINSIM_GPU=auto (the default) takes the machine's GPU
// through OpenGL where there is one, and the software GPU where OpenGL would draw on the CPU
// (Mesa's llvmpipe or softpipe) or is missing; =opengl takes OpenGL whatever draws it;
// =software the software GPU. When OpenGL cannot be had, the software GPU draws and one line
// on standard error says why; WINSIM_GPU_REPORT=1 says what was chosen for every device.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpu/backend.h"
#include "platform/gpu/opengl/gl_context.h"

namespace gpu {

// How the choice learns which devices EGL lists: EGL itself, or a list a test offers.
using EglDeviceLister =
    std::function<bool(std::vector<opengl::EglDevice>& devices, std::string& reason)>;

// `softwareThreads`: how many threads the software GPU draws with, where it is chosen. On a
// display with windows OpenGL can draw into (the desktop), OpenGL draws with the display's
// context and `*showsOnWindows` is set: the GPU shows the frames there itself. Elsewhere, and where
// that context cannot be had, it draws without a window and frames are shown from memory.
std::unique_ptr<Backend> MakeGpuBackend(
    int softwareThreads, bool* showsOnWindows = nullptr,
    const EglDeviceLister& listDevices = opengl::ListEglDevices);

}  // namespace gpu
