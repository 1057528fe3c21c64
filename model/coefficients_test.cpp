/*
 * Tests the cubic blend, the sliding window of rows and the stored table. The window tests depend
 * on rand() being repeatable: ReplayDraws seeds it and records the rows to come, then the test
 * seeds it again and lets the morph draw the same ones. Blended sets are compared bit for bit,
 * since identical results in every build are part of the contract.
 */
#include "model/coefficients.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/fixed_table_rows.h"

namespace {

constexpr unsigned kSeed = 2024;

// The rows rand() yields after srand(kSeed): what the morph must have drawn, in order.
std::vector<int> ReplayDraws(int count) {
    // Reseeds the global generator and uses up `count` draws, so a caller must seed again before
    // it creates a window.
    std::srand(kSeed);
    std::vector<int> rows;
    for (int i = 0; i < count; ++i) rows.push_back(std::rand() % kSetCount);
    return rows;
}

// Stricter than comparing floats, as 0 and -0 differ here. It relies on the set having no padding.
bool SameBits(const CoefficientSet& a, const CoefficientSet& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The expected blend for rows and a time chosen by the test, without a window.
CoefficientSet BlendRows(int p0, int p1, int p2, int p3, float t) {
    CoefficientSet blended;
    for (int k = 0; k < 12; ++k) {
        blended.c[k] = CubicBlend(kCoefficientSets[p0].c[k], kCoefficientSets[p1].c[k],
                                  kCoefficientSets[p2].c[k], kCoefficientSets[p3].c[k], t);
    }
    return blended;
}

// For 0, 1, 2, 3 the coefficients are a0 = 2, a1 = -3 and a2 = 2. At t = 0.25 that gives 0.03125 -
// 0.1875 + 0.5 + 1 = 1.34375, exact in binary, so equality is fair.
TEST(CubicBlend, EvenlySpacedInputsBendBecauseOfTheEndSlopes) {
    EXPECT_EQ(CubicBlend(0, 1, 2, 3, 0.25f), 1.34375f);
    EXPECT_EQ(CubicBlend(0, 1, 2, 3, 0.5f), 1.5f);
    EXPECT_EQ(CubicBlend(0, 1, 2, 3, 0.75f), 1.65625f);
}

TEST(CubicBlend, PassesThroughTheMiddlePointsWithSlopesOfTheOuterDifferences) {
    const float y0 = 1, y1 = 4, y2 = 2, y3 = 7;
    EXPECT_EQ(CubicBlend(y0, y1, y2, y3, 0.0f), y1);
    EXPECT_EQ(CubicBlend(y0, y1, y2, y3, 1.0f), y2);
    // The slopes are measured over a step of 1/1024. Curvature adds an error of about 0.011 at the
    // start and 0.013 at the end, hence the tolerance of 0.02.
    const float h = 1.0f / 1024;
    const float startSlope = (CubicBlend(y0, y1, y2, y3, h) - y1) / h;
    const float endSlope = (y2 - CubicBlend(y0, y1, y2, y3, 1.0f - h)) / h;
    EXPECT_NEAR(startSlope, y2 - y0, 0.02);
    EXPECT_NEAR(endSlope, y3 - y1, 0.02);
}

// The blend's evaluation order is part of its definition: every step is rounded to float in
// this order, so that every build shows the same bits.
float BlendInStatedOrder(float y0, float y1, float y2, float y3, float t) {
    // One operation on two floats, done in double and then rounded, gives the correctly rounded
    // float result, so this reference holds even where the compiler would fuse or widen float
    // steps.
    const auto round = [](double value) { return static_cast<float>(value); };
    const float a0 = round(round(round(double(y3) - y2) + y1) - y0);
    const float a1 = round(round(double(y0) - y1) - a0);
    const float a2 = round(double(y2) - y0);
    const float t2 = round(double(t) * t);
    const float cubic = round(round(double(a0) * t) * t2);
    const float sum = round(round(double(cubic) + round(double(a1) * t2)) + round(double(a2) * t));
    return round(double(sum) + y1);
}

TEST(CubicBlend, RoundsEachStepInTheStatedOrder) {
    int mismatches = 0;
    // Takes every run of four neighbouring rows: 81 runs, 12 coefficients and 5 frames make 4860
    // blends, counted into one check.
    for (int row = 0; row + 3 < kSetCount; ++row) {
        for (int k = 0; k < 12; ++k) {
            for (int frame : {1, 137, 400, 555, 799}) {
                const float t = frame / 800.0f;
                const float y[4] = {kCoefficientSets[row].c[k], kCoefficientSets[row + 1].c[k],
                                    kCoefficientSets[row + 2].c[k], kCoefficientSets[row + 3].c[k]};
                const float expected = BlendInStatedOrder(y[0], y[1], y[2], y[3], t);
                mismatches += !(CubicBlend(y[0], y[1], y[2], y[3], t) == expected);
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(MorphWindow, FirstFrameIsAlreadyOneStepIntoTheSegment) {
    const std::vector<int> draws = ReplayDraws(4);
    std::srand(kSeed);
    MorphWindow window = CreateMorphWindow();
    EXPECT_EQ(window.p0, draws[0]);
    EXPECT_EQ(window.p1, draws[1]);
    EXPECT_EQ(window.p2, draws[2]);
    EXPECT_EQ(window.p3, draws[3]);
    EXPECT_EQ(window.frame, 0);
    // A condition on the seed, not on the morph: the segment must lead to a different row.
    ASSERT_NE(window.p1, window.p2) << "pick a seed whose segment moves";

    const CoefficientSet first = MorphStep(window);
    EXPECT_EQ(window.frame, 1);
    EXPECT_TRUE(SameBits(first, BlendRows(draws[0], draws[1], draws[2], draws[3], 1.0f / 800)));
    // The untouched row p1 would appear only at t = 0, that is, if the counter advanced after use.
    EXPECT_FALSE(SameBits(first, kCoefficientSets[draws[1]]));
}

// Needs five draws: four at creation and one when the window slides.
TEST(MorphWindow, SlideFrameShowsTheOldSecondRowExactly) {
    const std::vector<int> draws = ReplayDraws(5);
    std::srand(kSeed);
    MorphWindow window = CreateMorphWindow();
    // Takes 799 steps; the next one slides the window and blends at t = 0, which yields the new
    // p1, formerly p2.
    for (int frame = 1; frame < kFramesPerSegment; ++frame) MorphStep(window);
    ASSERT_EQ(window.frame, kFramesPerSegment - 1);

    const CoefficientSet slid = MorphStep(window);
    EXPECT_TRUE(SameBits(slid, kCoefficientSets[draws[2]]));
    EXPECT_EQ(window.p0, draws[1]);
    EXPECT_EQ(window.p1, draws[2]);
    EXPECT_EQ(window.p2, draws[3]);
    EXPECT_EQ(window.p3, draws[4]);
    EXPECT_EQ(window.frame, 0);
}

TEST(MorphWindow, EqualRowsGiveThatRowExactly) {
    for (int row = 0; row < kSetCount; ++row) {
        // With four equal rows all three coefficients are zero, leaving y1. Frame 799 also covers
        // the slide, where the new random p3 has no effect at t = 0.
        for (int frame : {0, 1, 400, 799}) {
            MorphWindow window{row, row, row, row, frame};
            const CoefficientSet blended = MorphStep(window);
            EXPECT_TRUE(SameBits(blended, kCoefficientSets[row]))
                << "row " << row << " frame " << frame;
        }
    }
}

TEST(MorphWindow, DrawsOneRowPerSegmentAfterTheFirstFour) {
    for (int segments : {1, 3}) {
        // Four draws at creation, one for each segment, and one more to compare with the
        // generator's next value.
        const std::vector<int> draws = ReplayDraws(segments + 5);
        std::srand(kSeed);
        MorphWindow window = CreateMorphWindow();
        for (int frame = 0; frame < segments * kFramesPerSegment; ++frame) MorphStep(window);
        EXPECT_EQ(window.p3, draws[segments + 3]) << segments << " segments";
        // Shows that the morph drew nothing extra: after 3 segments seven draws are used, so the
        // next is draws[7].
        EXPECT_EQ(std::rand() % kSetCount, draws[segments + 4]) << segments << " segments";
    }
}

TEST(CoefficientTable, HoldsTheFixedRowsAsStored) {
    // 84 rows of 48 bytes.
    static_assert(sizeof(kCoefficientSets) == 4032);
    for (const FixedTableRow& row : kFixedTableRows) {
        CoefficientSet values;
        for (int k = 0; k < 12; ++k) values.c[k] = std::strtof(row.text[k], nullptr);
        EXPECT_TRUE(SameBits(kCoefficientSets[row.index], values)) << "row " << row.index;
    }
}

TEST(CoefficientTable, EveryValueLiesInTheTableRange) {
    for (int row = 0; row < kSetCount; ++row) {
        for (int k = 0; k < 12; ++k) {
            const float value = kCoefficientSets[row].c[k];
            // The limits are rounded to float like the table's values, so a value stored from the
            // limit itself still passes.
            EXPECT_GE(value, static_cast<float>(kLowestTableValue)) << "row " << row << " c" << k;
            EXPECT_LE(value, static_cast<float>(kHighestTableValue)) << "row " << row << " c" << k;
        }
    }
}

}  // namespace
