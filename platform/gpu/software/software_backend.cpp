// Draws through the rasterizer; fills row by row, a whole area's bands shared by the threads.
#include "platform/gpu/software/software_backend.h"

#include <algorithm>

#include "platform/gpu/software/rasterizer.h"
#include "platform/gpu/software/tuning.h"
#include "platform/gpu/software/worker_pool.h"

namespace gpu {

namespace {

class SoftwareBackend final : public Backend {
  public:
    explicit SoftwareBackend(int threads) : workers_(threads), rasterizer_(workers_) {}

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
            const int bands = static_cast<int>((rows + kClearBandRows - 1) / kClearBandRows);
            auto band = [&](int b, int) {
                const LONG top = area.top + b * kClearBandRows;
                FillRect(fill, area.left, top, area.right,
                         std::min<LONG>(area.bottom, top + kClearBandRows));
            };
            workers_.ParallelFor(bands, band);
            return;
        }
        for (const D3DRECT& r : fill.rects) FillRect(fill, r.x1, r.y1, r.x2, r.y2);
    }

  private:
    static void FillRect(const FillCall& fill, LONG left, LONG top, LONG right, LONG bottom) {
        const RECT& area = fill.area;
        left = std::max(left, area.left);
        top = std::max(top, area.top);
        right = std::min(right, area.right);
        bottom = std::min(bottom, area.bottom);
        const LONG depthRight = std::min<LONG>(right, fill.depth ? fill.depthWidth : 0);
        for (LONG y = top; y < bottom; ++y) {
            if (fill.pixels) {
                uint32_t* row = fill.pixels + static_cast<size_t>(y) * fill.pitch;
                std::fill(row + left, row + std::max(left, right), fill.pixel);
            }
            if (fill.depth && y < fill.depthHeight && depthRight > left) {
                float* row = fill.depth + static_cast<size_t>(y) * fill.depthPitch;
                std::fill(row + left, row + depthRight, fill.depthValue);
            }
        }
    }

    WorkerPool workers_;
    Rasterizer rasterizer_;
};

}  // namespace

std::unique_ptr<Backend> MakeSoftwareBackend(int threads) {
    return std::make_unique<SoftwareBackend>(threads);
}

}  // namespace gpu
