/*
 * Picks the backend that a new device draws with. The environment's choice is read first: software
 * returns at once, otherwise OpenGL is tried, and each way it drops out ends in a software backend
 * with the given thread count. The probe and the OpenGL start-up share one reason string, which
 * supplies the text printed on stderr.
 */
#include "platform/d3d9/gpu_choice.h"

#include <cstdio>
#include <string>

#include "platform/gpu/opengl/opengl_backend.h"
#include "platform/gpu/software/software_backend.h"
#include "platform/sim.h"

namespace d3d9 {

namespace {

std::unique_ptr<gpu::Backend> Software(int threads, bool report, const std::string& why) {
    if (report) std::fprintf(stderr, "winsim: drawing with the software GPU: %s\n", why.c_str());
    return gpu::MakeSoftwareBackend(threads);
}

}  // namespace

std::unique_ptr<gpu::Backend> MakeGpuBackend(int softwareThreads) {
    const sim::GpuChoice choice = sim::EnvironmentGpuChoice();
    const bool report = sim::EnvironmentGpuReport();
    if (choice == sim::GpuChoice::Software)
        return Software(softwareThreads, report, "WINSIM_GPU=software");

    std::string reason;
    // Only Auto probes first; any other choice left here goes straight to the OpenGL start-up.
    if (choice == sim::GpuChoice::Auto && !gpu::opengl::HasHardwareDevice(reason))
        return Software(softwareThreads, report, reason);
    gpu::opengl::RendererInfo renderer;
    std::unique_ptr<gpu::Backend> opengl = gpu::opengl::MakeOpenGlBackend(reason, &renderer);
    if (!opengl) {
        // OpenGL was expected to work: its failure is said whatever the report setting.
        std::fprintf(stderr, "winsim: OpenGL cannot be used (%s); drawing with the software GPU\n",
                     reason.c_str());
        return gpu::MakeSoftwareBackend(softwareThreads);
    }
    if (choice == sim::GpuChoice::Auto && !renderer.hardware) {
        // The OpenGL backend is let go before its replacement is made; renderer is a separate
        // structure, so its name can still be printed.
        opengl.reset();
        return Software(softwareThreads, report,
                        "OpenGL's renderer, " + renderer.renderer + ", draws on the CPU");
    }
    if (report)
        std::fprintf(stderr, "winsim: drawing with OpenGL: %s (%s)%s\n", renderer.renderer.c_str(),
                     renderer.vendor.c_str(),
                     renderer.hardware ? "" : ", a renderer that draws on the CPU");
    return opengl;
}

}  // namespace d3d9
