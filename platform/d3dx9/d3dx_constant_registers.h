// How a value given as floats lands in the registers of one constant of a constant table:
// the work of ID3DXConstantTable's setters apart from the device call. Registers are written
// whole; components the value does not reach are zero.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/bytecode/sm2_constant_table.h"

namespace d3dx {

// The most float registers a constant can take: the largest register file either target
// has (vs_2_0's 256).
constexpr uint32_t kMaxFloatRegisters = 256;

// Held in place rather than on the heap: the saver sets its constants every frame.
struct RegisterBlock {
    uint32_t firstRegister = 0;
    uint32_t registerCount = 0;
    std::array<float, 4 * kMaxFloatRegisters> storage;  // the first 4 * registerCount are used
    std::span<const float> Values() const { return {storage.data(), size_t{registerCount} * 4}; }
};

// The registers `values` fill, read in HLSL order (a matrix row by row). Values beyond the
// constant's size are ignored; nothing when the constant is not made of float registers, no
// value is given, or the constant claims more registers than any register file has.
std::optional<RegisterBlock> FloatRegisters(const sm2::ConstantDescription& c,
                                            std::span<const float> values);

// The registers of the constant's default value, when it has one.
std::optional<RegisterBlock> DefaultRegisters(const sm2::ConstantDescription& c);

}  // namespace d3dx
