/*
 * Turns a constant's value into the block of four-float registers that a device call can upload.
 * FloatRegisters takes values in HLSL order and places each by the constant's class, while
 * DefaultRegisters copies floats already laid out by register. Both refuse constants outside the
 * float register set and return a block that starts at the constant's own register index.
 */
#include "platform/d3dx9/d3dx_constant_registers.h"

#include <algorithm>

namespace d3dx {

std::optional<RegisterBlock> FloatRegisters(const sm2::ConstantDescription& c,
                                            std::span<const float> values) {
    if (c.registerSet != sm2::RegisterSet::Float4 || c.registerCount == 0 ||
        c.registerCount > kMaxFloatRegisters || values.empty())
        return std::nullopt;
    RegisterBlock block;
    block.firstRegister = c.registerIndex;
    block.registerCount = c.registerCount;
    // The storage has no initializer, so the used part is cleared first: the loop below may return
    // early or skip components.
    std::fill_n(block.storage.begin(), size_t{c.registerCount} * 4, 0.0f);
    const size_t rows = std::max<size_t>(c.rows, 1);
    const size_t columns = std::max<size_t>(c.columns, 1);
    const size_t perElement = rows * columns;
    const size_t elements = std::max<size_t>(c.elements, 1);
    // Registers one element of the constant takes.
    const size_t elementRegisters = c.parameterClass == sm2::ParameterClass::MatrixColumns ? columns
                                    : c.parameterClass == sm2::ParameterClass::MatrixRows  ? rows
                                                                                           : 1;
    for (size_t e = 0; e < elements; ++e) {
        for (size_t i = 0; i < perElement; ++i) {
            const size_t k = e * perElement + i;
            if (k >= values.size()) return block;
            const size_t row = i / columns;
            const size_t column = i % columns;
            size_t reg = 0, component = 0;
            switch (c.parameterClass) {
                case sm2::ParameterClass::MatrixColumns:
                    reg = column;
                    component = row;
                    break;
                case sm2::ParameterClass::MatrixRows:
                    reg = row;
                    component = column;
                    break;
                default:
                    component = i;
                    break;
            }
            // Each array element starts on a register of its own: a three-element float array
            // given 1, 2, 3 fills (1 0 0 0), (2 0 0 0), (3 0 0 0).
            reg += e * elementRegisters;
            // A constant may hold fewer registers than its shape needs. A 4x4 MatrixColumns
            // constant with 3 registers drops column 3, but its values still count towards k, so
            // the others keep their places.
            if (reg >= c.registerCount || component >= 4) continue;
            block.storage[reg * 4 + component] = values[k];
        }
    }
    return block;
}

std::optional<RegisterBlock> DefaultRegisters(const sm2::ConstantDescription& c) {
    if (c.registerSet != sm2::RegisterSet::Float4 || c.defaultValue.empty() ||
        c.registerCount > kMaxFloatRegisters)
        return std::nullopt;
    RegisterBlock block;
    block.firstRegister = c.registerIndex;
    block.registerCount = c.registerCount;
    // Stored register by register already; cut or padded with zeros to the registers.
    const size_t count = size_t{c.registerCount} * 4;
    // With 2 registers, 5 default floats are copied and the last 3 of 8 zeroed; of 10 floats only
    // the first 8 are kept.
    const size_t given = std::min(count, c.defaultValue.size());
    std::copy_n(c.defaultValue.begin(), given, block.storage.begin());
    std::fill(block.storage.begin() + static_cast<std::ptrdiff_t>(given),
              block.storage.begin() + static_cast<std::ptrdiff_t>(count), 0.0f);
    return block;
}

}  // namespace d3dx
