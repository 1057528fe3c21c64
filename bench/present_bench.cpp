// Presentation on the desktop: a 640 x 480 picture shown full screen on a virtual X server
// (Xvfb) of each monitor size, through each way the desktop display can show it, and the
// processor's scaling alone. "ms per present" is the wall time from handing a picture over to
// its being on the screen; the CPU columns count this process (every thread) and, as
// server_cpu_ms, the X server's own work per present.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/display/desktop/desktop_backend.h"
#include "platform/display/presentation/picture_stretch.h"
#include "platform/testing/xvfb_server.h"

namespace {

constexpr int kPictureWidth = 640;
constexpr int kPictureHeight = 480;

std::vector<uint32_t> Picture() {
    std::vector<uint32_t> words(size_t(kPictureWidth) * kPictureHeight);
    for (int y = 0; y < kPictureHeight; ++y)
        for (int x = 0; x < kPictureWidth; ++x)
            words[size_t(y) * kPictureWidth + x] = uint32_t(x * 0x10101 ^ y * 0x30201);
    return words;
}

// User plus system time of a process, in milliseconds.
double ProcessCpuMilliseconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;  // state .. cmajflt
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void Stretch(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const std::vector<uint32_t> picture = Picture();
    std::vector<uint32_t> target(size_t(width) * height);
    display::PictureStretch stretch;
    const display::ImageView view{picture.data(), kPictureWidth, kPictureHeight, kPictureWidth};
    for (auto _ : state) {
        stretch.Scale(view, target.data(), width, height, width);
        benchmark::DoNotOptimize(target.data());
    }
}

void Present(benchmark::State& state, display::DesktopOptions::Presentation way) {
    const int width = int(state.range(0)), height = int(state.range(1));
    if (!testing_x::ProgramInstalled("Xvfb")) {
        state.SkipWithError("Xvfb is not installed");
        return;
    }
    testing_x::XvfbServer server;
    std::string error;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    if (!server.start({"-screen", "0", screen}, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    setenv("DISPLAY", server.display().c_str(), 1);
    display::DesktopOptions options;
    options.vsync = false;  // the time of the presentation itself, not of a retrace
    options.presentation = way;
    std::unique_ptr<display::DesktopBackend> backend =
        display::DesktopBackend::Open(options, error);
    if (!backend) {
        state.SkipWithError(error.c_str());
        return;
    }
    const display::NativeWindowId window = backend->CreateWindow("bench", 0, 0, 640, 480);
    backend->ShowWindow(window, true);
    backend->MakeFullScreen(window, 0);
    const std::vector<uint32_t> picture = Picture();
    const display::ImageView view{picture.data(), kPictureWidth, kPictureHeight, kPictureWidth};
    // The first picture sets everything up.
    backend->Present(0, view);
    backend->FinishPresenting();
    const double serverBefore = ProcessCpuMilliseconds(server.pid());
    for (auto _ : state) {
        backend->Present(0, view);
        backend->FinishPresenting();
    }
    state.counters["server_cpu_ms"] = benchmark::Counter(
        ProcessCpuMilliseconds(server.pid()) - serverBefore, benchmark::Counter::kAvgIterations);
    state.SetLabel(backend->PresentationName(0));
    backend.reset();
}

void Sizes(benchmark::internal::Benchmark* bench) {
    bench->Args({1280, 1024})->Args({1920, 1080})->Args({3840, 2160});
    bench->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(Stretch)->Apply(Sizes);
BENCHMARK_CAPTURE(Present, processor, display::DesktopOptions::Presentation::Processor)
    ->Apply(Sizes)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(Present, toolkit, display::DesktopOptions::Presentation::Toolkit)
    ->Apply(Sizes)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

BENCHMARK_MAIN();
