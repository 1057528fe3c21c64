#include "model/quadratic_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

CoefficientSet Only(int k, float value) {
    CoefficientSet set{};
    set.c[k] = value;
    return set;
}

TEST(MapStep, EachCoefficientWeighsItsOwnTerm) {
    // At (3, 5): 1, x², y², x·y, x, y for x' (c0-c5), then the same for y' (c6-c11).
    const float terms[6] = {1, 9, 25, 15, 3, 5};
    for (int k = 0; k < 12; ++k) {
        const PlanePoint p = MapStep(Only(k, 2.0f), {3, 5});
        EXPECT_EQ(p.x, k < 6 ? 2 * terms[k] : 0) << "c" << k;
        EXPECT_EQ(p.y, k < 6 ? 0 : 2 * terms[k - 6]) << "c" << k;
    }
}

TEST(MapStep, AddsTheFirstOrderPairAsOneSum) {
    // 1e8 + 4 rounds back to 1e8 in float, so adding the terms one by one would lose both 4s;
    // the pixel program adds them to each other first.
    CoefficientSet set{};
    set.c[0] = 1e8f;
    set.c[4] = set.c[5] = 4.0f;
    EXPECT_EQ(MapStep(set, {1, 1}).x, 100000008.0f);
}

TEST(IterateMap, TakesFourSteps) {
    CoefficientSet set{};
    set.c[0] = set.c[4] = 1;  // x' = x + 1
    set.c[11] = 2;            // y' = 2y
    const PlanePoint p = IterateMap(set, {0, 1});
    EXPECT_EQ(p.x, 4);
    EXPECT_EQ(p.y, 16);
}

TEST(PaletteCoordinates, AreScaledLogarithmsOfTheMagnitudes) {
    const PlanePoint p = PaletteCoordinates({1, -std::numbers::e_v<float>});
    EXPECT_EQ(p.x, 0);
    EXPECT_NEAR(p.y, 0.07f, 1e-7f);
    const PlanePoint degenerate = PaletteCoordinates({0, NAN});
    EXPECT_EQ(degenerate.x, -INFINITY);
    EXPECT_TRUE(std::isnan(degenerate.y));
}

}  // namespace
