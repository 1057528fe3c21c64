// The saver's pixel program written in GLSL and drawn by Mesa's software renderer (OSMesa on
// llvmpipe) into memory: the bar our device is measured against. Same target size, same
// palette texture and sampling, attributes evaluated at the same points as on our device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/coefficients.h"

namespace bench {

class OsmesaFrame {
  public:
    // A context of its own. llvmpipe takes its thread count from LP_NUM_THREADS, set here,
    // only when the process's first context is made: use one process per thread count.
    // ok() is false, with error(), when a context, the program or the texture cannot be made.
    OsmesaFrame(int width, int height, int threads);
    ~OsmesaFrame();
    OsmesaFrame(const OsmesaFrame&) = delete;
    OsmesaFrame& operator=(const OsmesaFrame&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // Clears, draws the quad with these coefficients and waits for the result (glFinish).
    void Draw(const CoefficientSet& coefficients);

    // The last frame, top row first, 0xAARRGGBB.
    std::vector<uint32_t> Pixels() const;

  private:
    struct Gl;
    bool Build();

    int width_;
    int height_;
    std::vector<uint32_t> target_;
    std::unique_ptr<Gl> gl_;
    std::string error_;
};

}  // namespace bench
