// Checks decoded shader code against the rules of its target, vs_2_0 or ps_2_0: which
// opcodes exist, register types and ranges per operand, write masks, swizzles, modifiers,
// declarations before use, instruction-slot limits and, for vertex shaders, the nesting of
// static flow control. Other versions (1.x, 2.x, 3.0) are refused.
//
// Deliberate leniencies: the saturate result modifier and the abs / abs-negate source
// modifiers are accepted on both targets; vertex shaders may use any swizzle (the scalar
// instructions then read the first swizzled component; replicate swizzles, which pixel
// shaders must use there, put the chosen component everywhere). Tokens after the end token
// are ignored.
#pragma once

#include <string>

#include "platform/bytecode/sm2_reader.h"

namespace sm2 {

// True when `code` is a valid vs_2_0 or ps_2_0 shader; otherwise false with a one-line
// reason naming the offending token.
bool ValidateShader(const ShaderCode& code, std::string& error);

bool IsPixelShader(const ShaderCode& code);

// Instruction slots an instruction takes (macro instructions take several); dcl, def and
// comments take none.
uint32_t InstructionSlots(Opcode opcode);

}  // namespace sm2
