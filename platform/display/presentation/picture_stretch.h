// The picture scaled to fill a monitor without a graphics processor: bilinear filtering, done in
// two passes (each source row widened once, then neighbouring widened rows blended for every
// monitor row), with AVX2 where the processor has it. Both paths give the same bits.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/display/display_backend.h"

namespace display {

class PictureStretch {
  public:
    // Writes `source` scaled to `width` x `height` into `target` (0x00RRGGBB words, `pitch`
    // words per row). Pixel centres line up as a graphics processor's linear filter places them:
    // target pixel x samples the source at (x + 0.5) * sourceWidth / width - 0.5, clamped to the
    // edge. Does nothing for an empty source or target.
    void Scale(const ImageView& source, uint32_t* target, int width, int height, int pitch);

    // Turns the AVX2 path off (tests compare it with the portable one).
    void UsePortablePathOnly(bool portable) { portableOnly_ = portable; }

  private:
    struct Axis {
        std::vector<int32_t> first;   // per target pixel: the first of the two source pixels
        std::vector<int32_t> second;  // the other, one further unless the source is one wide
        std::vector<int32_t> weight;  // the second one's share, in 128ths
    };
    static void Plan(Axis& axis, int sourceSize, int targetSize);
    void PlanFor(const ImageView& source, int width, int height);

    int sourceWidth_ = 0, sourceHeight_ = 0, width_ = 0, height_ = 0;
    Axis across_, down_;
    std::vector<uint32_t> widened_;  // every source row widened to the target's width
    // Widening without gathers (picture_stretch.cpp): per block of eight target pixels its
    // first source pixel, per target pixel its first source pixel from there, and a source row
    // with room to read past its end.
    bool permutable_ = false;
    std::vector<int32_t> blockBase_;
    std::vector<int32_t> blockOffset_;
    std::vector<uint32_t> paddedRow_;
    bool portableOnly_ = false;
};

}  // namespace display
