/*
 * Settles on a GPU by trying OpenGL in stages and turning to software drawing when it cannot be
 * used. The automatic setting first looks for a hardware device in EGL's list; then OpenGL is
 * started, on the display's windows if possible and without a window otherwise; last, the renderer
 * it really got is checked. A reason text travels through the stages so that the line printed can
 * say what stood in the way.
 */
#include "platform/gpu/choice/gpu_choice.h"

#include <cstdio>
#include <string>

#include "platform/display/display_backend.h"
#include "platform/gpu/opengl/opengl_backend.h"
#include "platform/gpu/software/software_backend.h"
#include "platform/settings/settings.h"

namespace gpu {

namespace {

std::unique_ptr<gpu::Backend> Software(int threads, bool report, const std::string& why) {
    if (report) std::fprintf(stderr, "winsim: drawing with the software GPU: %s\n", why.c_str());
    return gpu::software::MakeSoftwareBackend(threads);
}

// OpenGL on the display's own context, where the display has windows for it; null with the
// reason otherwise.
std::unique_ptr<gpu::Backend> OpenGlOnDisplay(gpu::opengl::RendererInfo& renderer,
                                              std::string& reason) {
    display::Backend* shown = display::ActiveBackend();
    if (!shown) {
        reason = "there is no display";
        return nullptr;
    }
    std::unique_ptr<display::OpenGlWindows> windows = shown->OpenGl(reason);
    if (!windows) return nullptr;
    // The windows are handed over with the call, so a failure leaves none to try again with; the
    // caller then starts OpenGL without them.
    return gpu::opengl::MakeOpenGlBackend(std::move(windows), gpu::software::MakeSoftwareBackend(1),
                                          reason, &renderer);
}

}  // namespace

std::unique_ptr<gpu::Backend> MakeGpuBackend(int softwareThreads, bool* showsOnWindows,
                                             const EglDeviceLister& listDevices) {
    const settings::GpuChoice choice = settings::Current().gpu;
    const bool report = settings::Current().gpuReport;
    if (choice == settings::GpuChoice::Software)
        return Software(softwareThreads, report, "WINSIM_GPU=software");

    std::string reason;
    if (choice == settings::GpuChoice::Auto) {
        std::vector<gpu::opengl::EglDevice> devices;
        // The second test runs only on a list that was obtained, so the reason reported belongs to
        // the check that failed.
        if (!listDevices(devices, reason) || !gpu::opengl::HasHardwareDevice(devices, reason))
            return Software(softwareThreads, report, reason);
    }
    gpu::opengl::RendererInfo renderer;
    // Kept apart from `reason`: losing the windows is not fatal, and this text is printed only if
    // OpenGL then starts without them.
    std::string windowlessReason;
    std::unique_ptr<gpu::Backend> opengl = OpenGlOnDisplay(renderer, windowlessReason);
    const bool onWindows = opengl != nullptr;
    if (!opengl)
        opengl = gpu::opengl::MakeOpenGlBackend(gpu::software::MakeSoftwareBackend(1), reason,
                                                &renderer);
    if (!opengl) {
        // OpenGL was expected to work: its failure is said whatever the report setting.
        std::fprintf(stderr, "winsim: OpenGL cannot be used (%s); drawing with the software GPU\n",
                     reason.c_str());
        return gpu::software::MakeSoftwareBackend(softwareThreads);
    }
    // The device list can promise a GPU whose driver still draws on the CPU, which shows only once
    // a context runs. An explicit OpenGL choice keeps such a renderer.
    if (choice == settings::GpuChoice::Auto && !renderer.hardware) {
        opengl.reset();
        return Software(softwareThreads, report,
                        "OpenGL's renderer, " + renderer.renderer + ", draws on the CPU");
    }
    if (report) {
        std::fprintf(stderr, "winsim: drawing with OpenGL: %s (%s)%s\n", renderer.renderer.c_str(),
                     renderer.vendor.c_str(),
                     renderer.hardware ? "" : ", a renderer that draws on the CPU");
        if (onWindows)
            std::fprintf(stderr, "winsim: OpenGL shows its frames on the display's windows\n");
        else
            std::fprintf(stderr, "winsim: OpenGL draws without a window (%s)\n",
                         windowlessReason.c_str());
    }
    // Written only when OpenGL is returned. The software paths leave it as it was, so a caller
    // that reads it must set it to false first.
    if (showsOnWindows) *showsOnWindows = onWindows;
    return opengl;
}

}  // namespace gpu
