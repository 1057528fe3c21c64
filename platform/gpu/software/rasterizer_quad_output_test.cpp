// The batch's colours packed to pixels: the vector code that writes every pixel of the
// target must convert each lane as the scalar rule does and leave none out.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/gpu/software/rasterizer.h"
#include "platform/gpu/software/rasterizer_stages.h"

namespace gpu::software {
namespace {

// Values at the edges of the conversion (NaN, infinities, below 0, above 1, halfway between
// two steps) and, between them, each lane's own step so that a lane written from another
// lane's colour shows.
float LaneValue(int lane, int channel) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    static constexpr std::array<float, 10> kEdges = {std::numeric_limits<float>::quiet_NaN(),
                                                     -kInf,
                                                     kInf,
                                                     -0.25f,
                                                     1.5f,
                                                     -0.0f,
                                                     0.5f / 255.0f,
                                                     127.5f / 255.0f,
                                                     1.0f,
                                                     0.0f};
    if ((lane + channel) % 3 == 0) return kEdges[static_cast<size_t>((lane / 3 + channel) % 10)];
    return static_cast<float>((lane * 7 + channel * 53) % 256) / 255.0f;
}

TEST(PackColors, ConvertsEveryLaneAsTheScalarRuleDoes) {
    alignas(64) std::array<std::array<float, kLanes>, 4> lanes{};
    for (int c = 0; c < 4; ++c)
        for (int l = 0; l < kLanes; ++l) lanes[c][l] = LaneValue(l, c);
    const PixelProgram::ColorLanes color = {lanes[0].data(), lanes[1].data(), lanes[2].data(),
                                            lanes[3].data()};
    for (const bool opaque : {false, true}) {
        for (const int count : {4, 12, kLanes - 4, kLanes}) {  // one quad up to a full batch
            SCOPED_TRACE(testing::Message() << count << " lanes, opaque " << opaque);
            alignas(64) std::array<uint32_t, kLanes> packed;
            packed.fill(0xDEADBEEFu);
            PackColors(color, count, opaque, packed.data());
            for (int l = 0; l < count; ++l) {
                const uint32_t alpha = opaque ? 0xFF000000u : ToUnorm8(lanes[3][l]) << 24;
                const uint32_t expected = alpha | ToUnorm8(lanes[0][l]) << 16 |
                                          ToUnorm8(lanes[1][l]) << 8 | ToUnorm8(lanes[2][l]);
                ASSERT_EQ(packed[static_cast<size_t>(l)], expected) << "lane " << l;
            }
        }
    }
}

}  // namespace
}  // namespace gpu::software
