/*
 * Checks the register layout without a device, by building constant descriptions by hand and
 * comparing whole registers, padding included. The cases cover short, exact and overlong vector
 * values, both matrix packings, and the refusals for samplers, empty input and missing defaults.
 * Expected vectors list four floats for each register, in register order.
 */
#include "platform/d3dx9/d3dx_constant_registers.h"

#include <gtest/gtest.h>

namespace {

// An empty result becomes an empty vector, so a comparison fails with a readable message instead
// of dereferencing nothing.
std::vector<float> Registers(const std::optional<d3dx::RegisterBlock>& block) {
    return block ? std::vector<float>(block->Values().begin(), block->Values().end())
                 : std::vector<float>{};
}

// The register set and element count are left at the description's own defaults; the float cases
// need that default set to be Float4, and the sampler case overrides it.
sm2::ConstantDescription Constant(sm2::ParameterClass cls, uint16_t rows, uint16_t columns,
                                  uint16_t first, uint16_t count) {
    sm2::ConstantDescription c;
    c.name = "c";
    c.parameterClass = cls;
    c.rows = rows;
    c.columns = columns;
    c.registerIndex = first;
    c.registerCount = count;
    return c;
}

TEST(ConstantRegisters, VectorsFillOneRegisterAndZeroTheRest) {
    const auto c = Constant(sm2::ParameterClass::Vector, 1, 2, 3, 1);
    const float two[] = {1.5f, -2};
    auto block = d3dx::FloatRegisters(c, two);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->firstRegister, 3u);
    EXPECT_EQ(Registers(block), (std::vector<float>{1.5f, -2, 0, 0}));
    const float four[] = {1, 2, 3, 4};  // more than the constant holds: the rest is ignored
    EXPECT_EQ(Registers(d3dx::FloatRegisters(c, four)), (std::vector<float>{1, 2, 0, 0}));
    const float one[] = {7};
    EXPECT_EQ(Registers(d3dx::FloatRegisters(c, one)), (std::vector<float>{7, 0, 0, 0}));
    EXPECT_FALSE(d3dx::FloatRegisters(c, {}));
}

TEST(ConstantRegisters, MatricesArriveRowByRowAndArePackedByColumn) {
    const float m[] = {1, 2, 3, 4, 5, 6};  // a 2x3 matrix: rows (1 2 3) and (4 5 6)
    const auto columns = Constant(sm2::ParameterClass::MatrixColumns, 2, 3, 0, 3);
    // Each register holds one column: (1 4), (2 5) and (3 6), with two zeros after each pair.
    // Packed by rows, the same six floats need only two registers.
    EXPECT_EQ(Registers(d3dx::FloatRegisters(columns, m)),
              (std::vector<float>{1, 4, 0, 0, 2, 5, 0, 0, 3, 6, 0, 0}));
    const auto rows = Constant(sm2::ParameterClass::MatrixRows, 2, 3, 0, 2);
    EXPECT_EQ(Registers(d3dx::FloatRegisters(rows, m)),
              (std::vector<float>{1, 2, 3, 0, 4, 5, 6, 0}));
}

TEST(ConstantRegisters, SamplersTakeNoFloatsAndDefaultsFillTheirRegisters) {
    auto sampler = Constant(sm2::ParameterClass::Object, 1, 1, 0, 1);
    sampler.registerSet = sm2::RegisterSet::Sampler;
    const float v[] = {1};
    EXPECT_FALSE(d3dx::FloatRegisters(sampler, v));
    auto withDefault = Constant(sm2::ParameterClass::Vector, 1, 3, 5, 1);
    // No default has been given yet, so there is nothing to load.
    EXPECT_FALSE(d3dx::DefaultRegisters(withDefault));
    withDefault.defaultValue = {1, 2, 3, 0};
    auto block = d3dx::DefaultRegisters(withDefault);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->firstRegister, 5u);
    EXPECT_EQ(Registers(block), (std::vector<float>{1, 2, 3, 0}));
}

}  // namespace
