// Draws through the rasterizer; fills a whole area in bands of rows shared by the threads;
// copies in memory.
#include "platform/gpu/software/software_backend.h"

#include <algorithm>
#include <cmath>

#include "platform/gpu/memory_operations.h"
#include "platform/gpu/software/rasterizer.h"
#include "platform/gpu/software/tuning.h"
#include "platform/gpu/software/worker_pool.h"

namespace gpu::software {

namespace {

// Hands each kind of work to the code that does it. Triangles go to the rasterizer and copies to
// CopyInMemory, while fills reach FillRectangle, either in bands on the workers or rectangle by
// rectangle on the calling thread. The rasterizer is built on the same worker pool that runs the
// bands.
class SoftwareBackend final : public Backend {
  public:
    explicit SoftwareBackend(int threads) : workers_(threads), rasterizer_(workers_) {}

    const char* Name() const override { return "software"; }

    void Draw(const RenderTargetView& target, const RasterStates& states, const PixelStage& stage,
              std::span<const VertexOutput> vertices,
              std::span<const uint32_t> triangles) override {
        rasterizer_.Draw(target, states, stage, vertices, triangles);
    }

    void Fill(const FillCall& fill) override {
        const RECT& area = fill.area;
        if (fill.rects.empty()) {
            // The whole area in bands of rows, one per worker at a time.
            const LONG rows = area.bottom - area.top;
            // Rounds up so that a short last band is kept: 70 rows give (70 + 31) / 32 = 3 bands,
            // and the last one stops at area.bottom after 6 rows.
            const int bands = static_cast<int>((rows + kClearBandRows - 1) / kClearBandRows);
            auto band = [&](int b, int) {
                const LONG top = area.top + b * kClearBandRows;
                FillRectangle(fill, area.left, top, area.right,
                              std::min<LONG>(area.bottom, top + kClearBandRows));
            };
            workers_.ParallelFor(bands, band);
            return;
        }
        for (const D3DRECT& r : fill.rects) FillRectangle(fill, r.x1, r.y1, r.x2, r.y2);
    }

    void Copy(const CopyCall& copy) override { CopyInMemory(copy); }

  private:
    // Must stay declared before the rasterizer, which is constructed from it: members are built in
    // this order and destroyed in reverse.
    WorkerPool workers_;
    Rasterizer rasterizer_;
};

}  // namespace

std::unique_ptr<Backend> MakeSoftwareBackend(int threads) {
    return std::make_unique<SoftwareBackend>(threads);
}

}  // namespace gpu::software
