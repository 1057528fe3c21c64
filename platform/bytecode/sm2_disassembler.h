// Turns a shader-model-2 token stream into assembly text, one instruction per line, with
// the constant table rendered as comments. Malformed streams give the text up to the fault
// and a comment naming it; any span of tokens is safe to pass.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace sm2 {

std::string Disassemble(std::span<const uint32_t> tokens);

}  // namespace sm2
