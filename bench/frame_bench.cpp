// Time per frame of the saver's pixel program at 640 x 480 with table row 1: on our software
// device (one thread and two), through the saver's own frame with presentation, as the bar
// the same program in GLSL on Mesa's llvmpipe (OSMesa), one thread and two, and as the limit
// the same per-pixel work in one plain vectorised loop. Then the same two frames on our device
// drawing through OpenGL (WINSIM_GPU=opengl), whatever OpenGL the machine has: here, without
// a GPU, that is llvmpipe again, behind our Direct3D 9.
//
// Counters: ms_per_frame and ns_per_pixel from wall-clock time (the work runs on several
// threads); cpu_ms_per_frame, the CPU time of every thread of the drawing process, which
// stays meaningful when other work competes for the cores; allocs_per_frame, operator new
// calls on every thread while frames are drawn; heap_allocs_per_frame, every block taken from
// the C heap (malloc and its kin, operator new's included), which also sees the GL driver's;
// drawing_threads, the threads that draw pixels as the system sees them (ours: this process's
// threads, the caller included; the bar and OpenGL: llvmpipe's rasterizer threads);
// caller_cpu_ms_per_frame, the CPU time of the thread that draws alone (in this process):
// through OpenGL, our device and the GL driver's own work on that thread without llvmpipe's
// rasterizer threads, which on a machine with a GPU are the GPU. Every counter of this
// process's benchmarks is reported by the first one, as the CSV output needs.
#include <benchmark/benchmark.h>
#include <d3d9.h>
#include <epoxy/gl.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/saver_state.h"
#include "bench/allocation_counter.h"
#include "bench/limit_loop.h"
#include "bench/process_threads.h"
#include "bench/saver_session.h"
#include "model/coefficients.h"
#include "platform/gpu/software/tuning.h"
#include "platform/gpu/software/worker_pool.h"
#include "platform/sim.h"
#include "render/device.h"
#include "render/frame.h"

#ifdef ALVENOR_BENCH_OSMESA
#include "bench/osmesa_process.h"
#endif

namespace {

const CoefficientSet& kCoefficients = kCoefficientSets[1];
const double kPixels = static_cast<double>(bench::kFrameWidth) * bench::kFrameHeight;

// CPU time of the whole process, every thread: on a busy machine a frame's wall-clock time
// includes waiting for a core, its CPU time does not.
double CpuSeconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
    return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

void ReportFrames(benchmark::State& state, double seconds, double cpuSeconds, uint64_t allocations,
                  uint64_t heapAllocations) {
    const double frames = static_cast<double>(state.iterations());
    state.counters["ms_per_frame"] = seconds * 1e3 / frames;
    state.counters["ns_per_pixel"] = seconds * 1e9 / (frames * kPixels);
    state.counters["cpu_ms_per_frame"] = cpuSeconds * 1e3 / frames;
    state.counters["allocs_per_frame"] = static_cast<double>(allocations) / frames;
    if (bench::HeapAllocationsCounted())
        state.counters["heap_allocs_per_frame"] = static_cast<double>(heapAllocations) / frames;
}

// Wall-clock time, CPU time and allocations of a run of frames in this process.
class FrameTimer {
  public:
    FrameTimer()
        : allocationsBefore_(bench::AllocationCount()),
          heapAllocationsBefore_(bench::HeapAllocationCount()),
          cpuStart_(ProcessCpuSeconds()),
          callerCpuStart_(CpuSeconds(CLOCK_THREAD_CPUTIME_ID)),
          start_(std::chrono::steady_clock::now()) {}

    void Report(benchmark::State& state) const {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double callerCpuSeconds = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - callerCpuStart_;
        ReportFrames(state, seconds, ProcessCpuSeconds() - cpuStart_,
                     bench::AllocationCount() - allocationsBefore_,
                     bench::HeapAllocationCount() - heapAllocationsBefore_);
        state.counters["caller_cpu_ms_per_frame"] =
            callerCpuSeconds * 1e3 / static_cast<double>(state.iterations());
    }

  private:
    uint64_t allocationsBefore_;
    uint64_t heapAllocationsBefore_;
    double cpuStart_;
    double callerCpuStart_;
    std::chrono::steady_clock::time_point start_;
};

// One frame on our device without presentation: the saver's own clear and draw.
void DrawDeviceFrame() {
    DrawScene(kCoefficients);
}

// Our device; the argument is its thread count.
void BM_DeviceFrame(benchmark::State& state) {
    bench::SaverSession session(static_cast<int>(state.range(0)));
    if (!session.ok()) {
        state.SkipWithError("the saver did not start");
        return;
    }
    DrawDeviceFrame();  // first use of every object outside the timing
    const FrameTimer timer;
    for (auto _ : state) DrawDeviceFrame();
    timer.Report(state);
    state.counters["drawing_threads"] = bench::ProcessThreadCount();
}
BENCHMARK(BM_DeviceFrame)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The saver's whole frame (RenderFrame): the same drawing plus back-buffer references and
// presentation on a headless head with no retrace pacing (WINSIM_VSYNC=0).
void BM_SaverRenderFrame(benchmark::State& state) {
    bench::SaverSession session(static_cast<int>(state.range(0)));
    if (!session.ok()) {
        state.SkipWithError("the saver did not start");
        return;
    }
    RenderFrame(kCoefficients);
    const FrameTimer timer;
    for (auto _ : state) RenderFrame(kCoefficients);
    timer.Report(state);
    state.counters["drawing_threads"] = bench::ProcessThreadCount();
}
BENCHMARK(BM_SaverRenderFrame)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Our device's frame on a GPU, read back; empty when that GPU cannot be had.
std::vector<uint32_t> FramePixels(const char* gpu) {
    bench::SaverSession session(1, gpu);
    if (!session.ok() || std::string(session.gpuName()) != gpu) return {};
    DrawDeviceFrame();
    IDirect3DSurface9* backBuffer = NULL;
    gDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
    std::vector<uint32_t> pixels = sim::SurfacePixels(backBuffer);
    if (backBuffer) backBuffer->Release();
    return pixels;
}

// How many pixels of another drawing of the frame agree with our device's (each channel
// within 2 of 255), so a comparison is known to be of the same picture.
std::string AgreementWithOurs(const std::vector<uint32_t>& other) {
    const std::vector<uint32_t> ours = FramePixels("software");
    if (ours.empty()) return "the saver did not start";
    if (ours.size() != other.size()) return "the two frames differ in size";
    size_t close = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        bool same = true;
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = static_cast<int>((ours[i] >> shift) & 0xFF);
            const int b = static_cast<int>((other[i] >> shift) & 0xFF);
            same = same && (a - b <= 2 && b - a <= 2);
        }
        close += same ? 1 : 0;
    }
    // A picture of one colour would agree trivially: say how varied ours is.
    std::vector<uint32_t> colors = ours;
    for (uint32_t& color : colors) color &= 0xFFFFFFu;
    std::sort(colors.begin(), colors.end());
    const auto distinct = std::unique(colors.begin(), colors.end()) - colors.begin();
    char text[96];
    std::snprintf(text, sizeof text, "%.2f%% of pixels (our frame has %ld colours)",
                  100.0 * static_cast<double>(close) / kPixels, static_cast<long>(distinct));
    return text;
}

// The limit loop's frame against ours.
std::string LimitAgreement() {
    bench::LimitLoop limit(bench::kFrameWidth, bench::kFrameHeight, kCoefficients);
    limit.DrawRows(0, limit.height());
    std::vector<uint32_t> pixels;
    for (int y = 0; y < limit.height(); ++y) {
        const uint32_t* row = limit.pixels().data() + static_cast<size_t>(y) * limit.stride();
        pixels.insert(pixels.end(), row, row + bench::kFrameWidth);
    }
    return AgreementWithOurs(pixels);
}

// The limit: the same per-pixel work as one plain vectorised loop (bench/limit_loop.h), the
// frame's bands of rows shared by the argument's number of threads as the device shares them.
void BM_LimitLoop(benchmark::State& state) {
    bench::LimitLoop limit(bench::kFrameWidth, bench::kFrameHeight, kCoefficients);
    gpu::software::WorkerPool pool(static_cast<int>(state.range(0)));
    constexpr int kBandRows = gpu::software::kBandRows;
    const int bands = (limit.height() + kBandRows - 1) / kBandRows;
    auto band = [&](int item, int) {
        limit.DrawRows(item * kBandRows, std::min(limit.height(), (item + 1) * kBandRows));
    };
    pool.ParallelFor(bands, band);
    const FrameTimer timer;
    for (auto _ : state) {
        pool.ParallelFor(bands, band);
        benchmark::DoNotOptimize(limit.pixels().data());
    }
    timer.Report(state);
}
BENCHMARK(BM_LimitLoop)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#ifdef ALVENOR_BENCH_OSMESA

// The bar: the same program in GLSL on llvmpipe with LP_NUM_THREADS = the argument, in a
// process of its own that times each frame (clear, draw, glFinish) itself.
void BM_OsmesaFrame(benchmark::State& state) {
    bench::OsmesaProcess bar(bench::kFrameWidth, bench::kFrameHeight,
                             static_cast<int>(state.range(0)));
    if (!bar.ok()) {
        state.SkipWithError(bar.error().c_str());
        return;
    }
    double seconds = 0;
    double cpuSeconds = 0;
    uint64_t allocations = 0;
    uint64_t heapAllocations = 0;
    for (auto _ : state) {
        bench::OsmesaProcess::FrameResult frame;
        if (!bar.Draw(frame)) {
            state.SkipWithError("the OSMesa process ended");
            return;
        }
        state.SetIterationTime(frame.seconds);
        seconds += frame.seconds;
        cpuSeconds += frame.cpuSeconds;
        allocations += frame.allocations;
        heapAllocations += frame.heapAllocations;
    }
    ReportFrames(state, seconds, cpuSeconds, allocations, heapAllocations);
    state.counters["drawing_threads"] = bar.rasterizerThreads();
}
BENCHMARK(BM_OsmesaFrame)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

std::string AgreementWithBar() {
    bench::OsmesaProcess process(bench::kFrameWidth, bench::kFrameHeight, 1);
    if (!process.ok()) return process.error();
    return AgreementWithOurs(process.Pixels());
}

#endif

// Our device drawing through OpenGL (WINSIM_GPU=opengl), with llvmpipe's own thread count.

// Why the session's device does not draw through OpenGL; empty when it does.
std::string OpenGlMissing(const bench::SaverSession& session) {
    if (!session.ok()) return "the saver did not start";
    if (std::string(session.gpuName()) != "opengl")
        return "OpenGL cannot be used here: the device draws with the software GPU (standard "
               "error says why)";
    return {};
}

// BM_DeviceFrame's frame drawn through OpenGL: the device's clear and draw, then glFinish, so
// that each frame is finished before the next begins, as the bar's is (clear, draw,
// glFinish). Like the software device's frame and the bar's, the picture stays where it was
// drawn: nothing is read back to memory.
void BM_OpenGlDeviceFrame(benchmark::State& state) {
    bench::SaverSession session(1, "opengl");
    if (const std::string missing = OpenGlMissing(session); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    DrawDeviceFrame();  // translation, linking and the driver's own compilation outside the timing
    glFinish();
    const FrameTimer timer;
    for (auto _ : state) {
        DrawDeviceFrame();
        glFinish();
    }
    timer.Report(state);
    state.counters["drawing_threads"] = bench::LlvmpipeThreadCount();
}
BENCHMARK(BM_OpenGlDeviceFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

// BM_SaverRenderFrame's frame drawn through OpenGL: drawing and presentation on a headless
// head without retrace pacing. The headless display keeps a presented OpenGL frame where it
// was drawn (read back only when someone asks for the picture) and the device lets at most
// one frame queue, so this is the pace of frames drawn back to back, each one's drawing
// overlapping the next one's submission.
void BM_OpenGlSaverRenderFrame(benchmark::State& state) {
    bench::SaverSession session(1, "opengl");
    if (const std::string missing = OpenGlMissing(session); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    RenderFrame(kCoefficients);
    const FrameTimer timer;
    for (auto _ : state) RenderFrame(kCoefficients);
    timer.Report(state);
    state.counters["drawing_threads"] = bench::LlvmpipeThreadCount();
}
BENCHMARK(BM_OpenGlSaverRenderFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

std::string OpenGlAgreement() {
    const std::vector<uint32_t> pixels = FramePixels("opengl");
    if (pixels.empty()) return "OpenGL cannot be used here";
    return AgreementWithOurs(pixels);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    signal(SIGPIPE, SIG_IGN);  // a lost OSMesa process shows as a failed write, not our end
#ifdef ALVENOR_BENCH_OSMESA
    benchmark::AddCustomContext("osmesa_bar", "llvmpipe through OSMesa, LP_NUM_THREADS = threads");
    benchmark::AddCustomContext("agreement_with_bar", AgreementWithBar());
#else
    benchmark::AddCustomContext("osmesa_bar", "not built: OSMesa (libosmesa6-dev) was not found");
#endif
    benchmark::AddCustomContext("limit_agreement", LimitAgreement());
    benchmark::AddCustomContext("opengl_agreement", OpenGlAgreement());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
