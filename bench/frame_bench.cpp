// Time per frame of the saver's pixel program at 640 x 480 with table row 1: on our software
// device (one thread and two), through the saver's own frame with presentation, and, as the
// bar, the same program in GLSL on Mesa's llvmpipe (OSMesa), one thread and two.
//
// Counters: ms_per_frame and ns_per_pixel from wall-clock time (the work runs on several
// threads); allocs_per_frame counts operator new calls on every thread while frames are drawn.
#include <benchmark/benchmark.h>

#include <d3d9.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/allocation_counter.h"
#include "bench/saver_session.h"
#include "model/coefficients.h"
#include "platform/d3d9/d3d9_inspect.h"
#include "render/device.h"
#include "render/frame.h"
#include "render/scene.h"
#include "render/screen_quad.h"

#ifdef ALVENOR_BENCH_OSMESA
#include "bench/osmesa_frame.h"
#endif

namespace {

const CoefficientSet& kCoefficients = kCoefficientSets[1];
const double kPixels = static_cast<double>(bench::kFrameWidth) * bench::kFrameHeight;

void SetFrameCounters(benchmark::State& state, uint64_t allocations) {
    const double frames = static_cast<double>(state.iterations());
    using benchmark::Counter;
    state.counters["ms_per_frame"] = Counter(frames / 1e3, Counter::kIsRate | Counter::kInvert);
    state.counters["ns_per_pixel"] = Counter(frames * kPixels / 1e9, Counter::kIsRate | Counter::kInvert);
    state.counters["allocs_per_frame"] = Counter(static_cast<double>(allocations) / frames);
}

// The saver's draw call sequence, as its frame makes it: samplers, coefficients, stream,
// declaration, programs, palette, one strip of two triangles.
void DrawSaverQuad() {
    UINT sampler = gPixelConstantTable->GetSamplerIndex("psAlbedo");
    gDevice->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    gDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    gDevice->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    gPixelConstantTable->SetFloatArray(gDevice, "cx1", &kCoefficients.c[0], 4);
    gPixelConstantTable->SetFloatArray(gDevice, "cx2", &kCoefficients.c[4], 2);
    gPixelConstantTable->SetFloatArray(gDevice, "cy1", &kCoefficients.c[6], 4);
    gPixelConstantTable->SetFloatArray(gDevice, "cy2", &kCoefficients.c[10], 2);
    gDevice->SetStreamSource(0, gVertexBuffer, 0, sizeof(ScreenVertex));
    gDevice->SetVertexDeclaration(gVertexDeclaration);
    gDevice->SetVertexShader(gVertexShader);
    gDevice->SetPixelShader(gPixelShader);
    gDevice->SetTexture(sampler, gPaletteTexture);
    gDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
}

// One frame on our device without presentation: clear, scene, the saver's draw.
void DrawDeviceFrame() {
    gDevice->Clear(0, NULL, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClearColor, 1.0f, 0);
    if (SUCCEEDED(gDevice->BeginScene())) {
        DrawSaverQuad();
        gDevice->EndScene();
    }
}

// Our device; the argument is its thread count.
void BM_DeviceFrame(benchmark::State& state) {
    bench::SaverSession session(static_cast<int>(state.range(0)));
    if (!session.ok()) {
        state.SkipWithError("the saver did not start");
        return;
    }
    DrawDeviceFrame();  // first use of every object outside the timing
    const uint64_t allocationsBefore = bench::AllocationCount();
    for (auto _ : state) DrawDeviceFrame();
    SetFrameCounters(state, bench::AllocationCount() - allocationsBefore);
}
BENCHMARK(BM_DeviceFrame)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The saver's whole frame (RenderFrame): the same drawing plus back-buffer references and
// presentation on a headless head with no retrace pacing (WINSIM_VSYNC=0).
void BM_SaverRenderFrame(benchmark::State& state) {
    bench::SaverSession session(static_cast<int>(state.range(0)));
    if (!session.ok()) {
        state.SkipWithError("the saver did not start");
        return;
    }
    RenderFrame(kCoefficients);
    const uint64_t allocationsBefore = bench::AllocationCount();
    for (auto _ : state) RenderFrame(kCoefficients);
    SetFrameCounters(state, bench::AllocationCount() - allocationsBefore);
}
BENCHMARK(BM_SaverRenderFrame)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

#ifdef ALVENOR_BENCH_OSMESA

// The bar: the same program in GLSL on llvmpipe; the argument is LP_NUM_THREADS.
void BM_OsmesaFrame(benchmark::State& state) {
    bench::OsmesaFrame frame(bench::kFrameWidth, bench::kFrameHeight, static_cast<int>(state.range(0)));
    if (!frame.ok()) {
        state.SkipWithError(frame.error().c_str());
        return;
    }
    frame.Draw(kCoefficients);  // compiles the program's variant for this state
    const uint64_t allocationsBefore = bench::AllocationCount();
    for (auto _ : state) frame.Draw(kCoefficients);
    SetFrameCounters(state, bench::AllocationCount() - allocationsBefore);
}
BENCHMARK(BM_OsmesaFrame)->ArgName("threads")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// How many pixels of one frame agree between our device and the bar (each channel within
// 2 of 255), so the comparison is known to be of the same picture.
std::string AgreementWithBar() {
    std::vector<uint32_t> ours;
    {
        bench::SaverSession session(1);
        if (!session.ok()) return "the saver did not start";
        DrawDeviceFrame();
        IDirect3DSurface9* backBuffer = NULL;
        gDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer);
        ours = d3d9::inspect::SurfacePixels(backBuffer);
        if (backBuffer) backBuffer->Release();
    }
    bench::OsmesaFrame frame(bench::kFrameWidth, bench::kFrameHeight, 1);
    if (!frame.ok()) return frame.error();
    frame.Draw(kCoefficients);
    std::vector<uint32_t> bar = frame.Pixels();
    if (ours.size() != bar.size()) return "the two frames differ in size";
    size_t close = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        bool same = true;
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = static_cast<int>((ours[i] >> shift) & 0xFF);
            const int b = static_cast<int>((bar[i] >> shift) & 0xFF);
            same = same && (a - b <= 2 && b - a <= 2);
        }
        close += same ? 1 : 0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f%% of pixels", 100.0 * static_cast<double>(close) / kPixels);
    return text;
}

#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
#ifdef ALVENOR_BENCH_OSMESA
    benchmark::AddCustomContext("osmesa_bar", "llvmpipe through OSMesa, LP_NUM_THREADS = threads");
    benchmark::AddCustomContext("agreement_with_bar", AgreementWithBar());
#else
    benchmark::AddCustomContext("osmesa_bar", "not built: OSMesa (libosmesa6-dev) was not found");
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
