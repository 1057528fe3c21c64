// How a value given as floats lands in the registers of one constant of a constant table:
// the work of ID3DXConstantTable's setters apart from the device call. Registers are written
// whole; components the value does not reach are zero.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/bytecode/sm2_constant_table.h"

namespace d3dx {

struct RegisterBlock {
    uint32_t firstRegister = 0;
    std::vector<float> values;  // four per register
    uint32_t RegisterCount() const { return static_cast<uint32_t>(values.size() / 4); }
};

// The registers `values` fill, read in HLSL order (a matrix row by row). Values beyond the
// constant's size are ignored; nothing when the constant is not made of float registers or
// no value is given.
std::optional<RegisterBlock> FloatRegisters(const sm2::ConstantDescription& c,
                                            std::span<const float> values);

// The registers of the constant's default value, when it has one.
std::optional<RegisterBlock> DefaultRegisters(const sm2::ConstantDescription& c);

}  // namespace d3dx
