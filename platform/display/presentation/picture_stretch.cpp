// Bilinear scaling in two passes. Weights are 7-bit fractions, so that a channel's difference
// times its weight fits a signed 16-bit lane: out = a + ((b - a) * w >> 7), the same formula in
// the portable and the AVX2 code.
#include "platform/display/presentation/picture_stretch.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/cpu/simd_level.h"

namespace display {
namespace {

// Scales a picture by widening source rows into widened_ and then blending two of those rows into
// each target row. Plan gives every target position two source indexes and a weight from 0 to 128;
// PlanFor repeats that work only when a size changes. Scale chooses between portable, gathering
// and permuting row code, which all give the same pixels. The plan and the row buffers are members
// that Scale overwrites, so one object must not scale on two threads at once.
constexpr int kShift = 7;
// A weight of 128 means all of the second pixel. The largest product is 255 * 128 = 32640, just
// under the 16-bit limit of 32767; one more bit of weight would overflow it.
constexpr int kOne = 1 << kShift;
constexpr uint32_t kColorBits = 0x00FFFFFF;

// Blends each of the four bytes on its own. From 10 to 20 at weight 64 gives 10 + (640 >> 7) = 15.
// The shift rounds down for negative differences as well: from 20 to 10 at weight 1 gives 20 - 1 =
// 19. The result stays between the two inputs, so no byte spills into the next.
uint32_t Blend(uint32_t a, uint32_t b, int weight) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xFF);
        const int y = static_cast<int>((b >> shift) & 0xFF);
        out |= static_cast<uint32_t>(x + (((y - x) * weight) >> kShift)) << shift;
    }
    return out;
}

// Starting at `from` lets the AVX2 version hand over the pixels left after its last full block of
// eight.
void WidenRowPortable(const uint32_t* row, const int32_t* first, const int32_t* second,
                      const int32_t* weight, uint32_t* out, int from, int width) {
    for (int x = from; x < width; ++x) out[x] = Blend(row[first[x]], row[second[x]], weight[x]);
}

void BlendRowsPortable(const uint32_t* top, const uint32_t* bottom, int weight, uint32_t* out,
                       int from, int width) {
    // The top byte is blended like the others in the widening pass and cleared only here, in the
    // last one.
    for (int x = from; x < width; ++x) out[x] = Blend(top[x], bottom[x], weight) & kColorBits;
}

// a + ((b - a) * w >> 7) on the bytes of eight pixels, `weightsLow`/`weightsHigh` holding each
// pixel's weight in the 16-bit lanes of its four bytes, as the 8-to-16-bit unpacking lays them.
__attribute__((target("avx2"))) __m256i BlendBytes(__m256i a, __m256i b, __m256i weightsLow,
                                                   __m256i weightsHigh) {
    const __m256i zero = _mm256_setzero_si256();
    // Unpacking works within each 128-bit half: the low part holds pixels 0, 1, 4 and 5, the high
    // part 2, 3, 6 and 7. The weights must arrive in that same order.
    const __m256i aLow = _mm256_unpacklo_epi8(a, zero), aHigh = _mm256_unpackhi_epi8(a, zero);
    const __m256i bLow = _mm256_unpacklo_epi8(b, zero), bHigh = _mm256_unpackhi_epi8(b, zero);
    const __m256i low = _mm256_add_epi16(
        aLow,
        _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(bLow, aLow), weightsLow), kShift));
    const __m256i high = _mm256_add_epi16(
        aHigh,
        _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(bHigh, aHigh), weightsHigh), kShift));
    // Packing also works within each half, so it undoes the unpacking and the pixels come out in
    // order.
    return _mm256_packus_epi16(low, high);
}

__attribute__((target("avx2"))) void WidenRowAvx2(const uint32_t* row, const int32_t* first,
                                                  const int32_t* second, const int32_t* weight,
                                                  uint32_t* out, int width) {
    const auto* pixels = reinterpret_cast<const int*>(row);
    int x = 0;
    // A width of 20 takes two blocks here and leaves pixels 16 to 19 to the portable code.
    for (; x + 8 <= width; x += 8) {
        // The indexes count pixels; the scale of 4 turns them into byte offsets.
        const __m256i a = _mm256_i32gather_epi32(
            pixels, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + x)), 4);
        const __m256i b = _mm256_i32gather_epi32(
            pixels, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second + x)), 4);
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + x));
        w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));  // the weight in both 16-bit halves
        // Doubling each 32-bit weight fills the four 16-bit lanes of one pixel, in the pixel order
        // that BlendBytes unpacks to.
        const __m256i result =
            BlendBytes(a, b, _mm256_unpacklo_epi32(w, w), _mm256_unpackhi_epi32(w, w));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), result);
    }
    WidenRowPortable(row, first, second, weight, out, x, width);
}

// Widening (the target at least as wide as the source): the eight pixels of a block read from
// at most nine neighbouring source pixels, so two plain loads and a permutation stand in for
// the gathers. `padded` holds the row with eight spare words after it; `base` is each block's
// first source pixel and `offsets` each target pixel's first source pixel from that base.
__attribute__((target("avx2"))) void WidenRowByPermutingAvx2(const uint32_t* padded,
                                                             const int32_t* base,
                                                             const int32_t* offsets,
                                                             const int32_t* weight, uint32_t* out,
                                                             int width) {
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const uint32_t* from = padded + base[x / 8];
        const __m256i near = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        // Reaches up to base + 8. As the base is at most the source width minus 2, this can run
        // past the row's pixels into the spare words, but the offsets never select one of those.
        const __m256i far = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1));
        const __m256i lanes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + x));
        // One lane number serves both loads: offset 2 picks from[2] as the first pixel and from[3]
        // as its right neighbour.
        const __m256i a = _mm256_permutevar8x32_epi32(near, lanes);
        const __m256i b = _mm256_permutevar8x32_epi32(far, lanes);
        __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight + x));
        w = _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + x),
            BlendBytes(a, b, _mm256_unpacklo_epi32(w, w), _mm256_unpackhi_epi32(w, w)));
    }
    // The last, partial block has its own entry in base, so the same offsets work one pixel at a
    // time.
    for (; x < width; ++x) {
        const uint32_t* from = padded + base[x / 8] + offsets[x];
        out[x] = Blend(from[0], from[1], weight[x]);
    }
}

__attribute__((target("avx2"))) void BlendRowsAvx2(const uint32_t* top, const uint32_t* bottom,
                                                   int weight, uint32_t* out, int width) {
    // A whole row shares one vertical weight, so it is spread over all lanes and needs no
    // unpacking order.
    const __m256i w = _mm256_set1_epi16(static_cast<int16_t>(weight));
    const __m256i color = _mm256_set1_epi32(static_cast<int>(kColorBits));
    int x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                            _mm256_and_si256(BlendBytes(a, b, w, w), color));
    }
    BlendRowsPortable(top, bottom, weight, out, x, width);
}

}  // namespace

void PictureStretch::Plan(Axis& axis, int sourceSize, int targetSize) {
    axis.first.resize(static_cast<size_t>(targetSize));
    axis.second.resize(static_cast<size_t>(targetSize));
    axis.weight.resize(static_cast<size_t>(targetSize));
    const double step = static_cast<double>(sourceSize) / targetSize;
    for (int i = 0; i < targetSize; ++i) {
        // Maps pixel centre to pixel centre and clamps to the source. Going from 2 to 4 pixels,
        // the positions are 0, 0.25, 0.75 and 1, which end up as first index 0 with weights 0, 32,
        // 96 and 128.
        const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, sourceSize - 1.0);
        int first = static_cast<int>(at);
        int weight = static_cast<int>(std::lround((at - first) * kOne));
        // A fraction close to 1 can round up to 128; it becomes the next pixel at weight 0. This
        // comes before the edge test because the step can land on the last pixel.
        if (weight == kOne) {
            ++first;
            weight = 0;
        }
        if (first == sourceSize - 1 && sourceSize > 1) {
            // At the right or bottom edge: all of the last pixel, whose left neighbour exists.
            first = sourceSize - 2;
            weight = kOne;
        }
        axis.first[static_cast<size_t>(i)] = first;
        // The minimum matters only for a source of one pixel, where both indexes are 0. Otherwise
        // second is always first + 1, which the permuting code relies on.
        axis.second[static_cast<size_t>(i)] = std::min(first + 1, sourceSize - 1);
        axis.weight[static_cast<size_t>(i)] = weight;
    }
}

void PictureStretch::PlanFor(const ImageView& source, int width, int height) {
    // Only sizes are compared: pitches and pixel addresses are not part of the plan, so they may
    // change from call to call.
    if (source.width == sourceWidth_ && source.height == sourceHeight_ && width == width_ &&
        height == height_)
        return;
    Plan(across_, source.width, width);
    Plan(down_, source.height, height);
    // Blocks of eight target pixels, each from at most nine source pixels when widening.
    permutable_ = width >= source.width && source.width > 1;
    // Rounded up, so a width of 20 has three blocks, the last one partial.
    blockBase_.assign(static_cast<size_t>(width + 7) / 8, 0);
    blockOffset_.assign(static_cast<size_t>(width), 0);
    for (int x = 0; x < width; ++x) {
        const size_t block = static_cast<size_t>(x / 8);
        if (x % 8 == 0) blockBase_[block] = across_.first[static_cast<size_t>(x)];
        // Going from 16 to 32 pixels, block 1 starts at source pixel 3 and its last target pixel
        // reads from 7, an offset of 4.
        blockOffset_[static_cast<size_t>(x)] =
            across_.first[static_cast<size_t>(x)] - blockBase_[block];
        // The permutation uses only the low three bits of an index, so an offset of 8 would wrap
        // to 0. One such pixel rules the method out for the whole plan.
        permutable_ = permutable_ && blockOffset_[static_cast<size_t>(x)] < 8;
    }
    paddedRow_.assign(static_cast<size_t>(source.width) + 9, 0);
    // Rows are stored by source row number, so neighbouring target rows can share a widened row.
    widened_.assign(static_cast<size_t>(width) * static_cast<size_t>(source.height), 0);
    sourceWidth_ = source.width;
    sourceHeight_ = source.height;
    width_ = width;
    height_ = height;
}

void PictureStretch::Scale(const ImageView& source, uint32_t* target, int width, int height,
                           int pitch) {
    if (!source.pixels || source.width <= 0 || source.height <= 0 || source.pitch < source.width ||
        !target || width <= 0 || height <= 0 || pitch < width)
        return;
    PlanFor(source, width, height);
    // The AVX2 functions are compiled by attribute whatever the build targets, so the processor is
    // asked before one of them is called.
    const bool avx2 = !portableOnly_ && cpu::ProcessorSimdLevel() >= cpu::SimdLevel::Avx2;
    const int32_t* first = across_.first.data();
    const int32_t* second = across_.second.data();
    const int32_t* share = across_.weight.data();

    // Widen only the source rows some target row reads.
    int lastWidened = -1;
    for (int y = 0; y < height; ++y) {
        const int top = down_.first[static_cast<size_t>(y)];
        const int bottom = down_.second[static_cast<size_t>(y)];
        // The first index never decreases down the picture, so remembering the last widened row is
        // enough to do each row once. Shrinking 9 rows to 3 reads rows 1 and 2, 4 and 5, 7 and 8,
        // and skips 0, 3 and 6.
        for (int row = std::max(top, lastWidened + 1); row <= bottom; ++row) {
            const uint32_t* in = source.pixels + static_cast<size_t>(row) * source.pitch;
            uint32_t* out = widened_.data() + static_cast<size_t>(row) * width;
            if (avx2 && permutable_) {
                // The copy lets the eight-pixel loads run past the row's end into spare words
                // instead of beyond the source's memory.
                std::memcpy(paddedRow_.data(), in, static_cast<size_t>(source.width) * 4);
                WidenRowByPermutingAvx2(paddedRow_.data(), blockBase_.data(), blockOffset_.data(),
                                        share, out, width);
            } else if (avx2)
                WidenRowAvx2(in, first, second, share, out, width);
            else
                WidenRowPortable(in, first, second, share, out, 0, width);
            lastWidened = row;
        }
        // Both rows were widened during this call, since lastWidened starts at -1 each time; rows
        // left from an earlier picture are not read.
        const uint32_t* upper = widened_.data() + static_cast<size_t>(top) * width;
        const uint32_t* lower = widened_.data() + static_cast<size_t>(bottom) * width;
        uint32_t* out = target + static_cast<size_t>(y) * pitch;
        const int weight = down_.weight[static_cast<size_t>(y)];
        if (avx2)
            BlendRowsAvx2(upper, lower, weight, out, width);
        else
            BlendRowsPortable(upper, lower, weight, out, 0, width);
    }
}

}  // namespace display
