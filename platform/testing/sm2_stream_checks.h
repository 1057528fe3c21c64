// Helpers shared by the compiler's tests: walking a compiled token stream, and checking the
// rules every stream the compiler writes must keep (temporaries written before they are
// read, ps_2_0 swizzles, one constant register per instruction).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "platform/bytecode/sm2_tokens.h"

namespace hlsl::testing {

// Splits a compiled shader token stream into instructions and replays them in order to find the
// first broken rule. Instructions does the splitting, and both OpcodeCounts and CheckStreamRules
// work from its result. CheckStreamRules keeps a mask of written components per temporary, asks
// ReadComponents what each source needs, and returns a message naming the instruction, or an empty
// string when no rule is broken. The checks take params[0] as the destination and the words after
// it as sources, so source s is params[s + 1].
struct DecodedInstruction {
    sm2::Opcode op;
    uint32_t token;
    std::vector<uint32_t> params;
};

inline std::vector<DecodedInstruction> Instructions(std::span<const uint32_t> tokens) {
    std::vector<DecodedInstruction> out;
    // Token 0 is the version token, which CheckStreamRules reads for itself.
    size_t i = 1;
    while (i < tokens.size() && tokens[i] != sm2::kEndToken) {
        const uint32_t t = tokens[i];
        if (sm2::IsCommentToken(t)) {
            // Comment data could look like instructions, so it is jumped over whole: a comment of
            // length 3 at index 5 continues at index 9.
            i += 1 + sm2::CommentLength(t);
            continue;
        }
        const size_t n = sm2::InstructionLength(t);
        // A cut-off instruction discards everything decoded before it too, so CheckStreamRules
        // reports such a stream as having no instructions.
        if (i + 1 + n > tokens.size()) return {};
        out.push_back({sm2::InstructionOpcode(t), t,
                       std::vector<uint32_t>(tokens.begin() + i + 1, tokens.begin() + i + 1 + n)});
        i += 1 + n;
    }
    return out;
}

inline std::map<sm2::Opcode, int> OpcodeCounts(std::span<const uint32_t> tokens) {
    std::map<sm2::Opcode, int> counts;
    for (const auto& inst : Instructions(tokens)) ++counts[inst.op];
    return counts;
}

namespace detail {

inline bool IsScalar(sm2::Opcode op) {
    using sm2::Opcode;
    return op == Opcode::Rcp || op == Opcode::Rsq || op == Opcode::Log || op == Opcode::Exp ||
           op == Opcode::Pow;
}

// Components of source parameter `s` (0-based among the sources) the instruction reads.
inline uint32_t ReadComponents(const DecodedInstruction& inst, size_t s, uint32_t writeMask) {
    const uint32_t swizzle = sm2::SourceSwizzle(inst.params[s + 1]);
    auto first = [&](int n) {
        uint32_t m = 0;
        // Swizzle(1, 2, 0, 3) with n = 2 selects components 1 and 2, which gives the mask 0x6.
        for (int c = 0; c < n; ++c) m |= 1u << sm2::SwizzleComponent(swizzle, c);
        return m;
    };
    using sm2::Opcode;
    if (inst.op == Opcode::Dp3) return first(3);
    if (inst.op == Opcode::Dp4) return first(4);
    if (inst.op == Opcode::Dp2Add) return s < 2 ? first(2) : first(1);
    // The second source of a texture load is the sampler, which has no components to track.
    if (inst.op == Opcode::Tex) return s == 0 ? first(2) : 0;
    if (detail::IsScalar(inst.op)) return first(1);
    // The rest work per component: a written component c reads what the swizzle puts at c. Mask
    // 0x5 with Swizzle(1, 2, 0, 3) reads components 1 and 0, giving 0x3.
    uint32_t m = 0;
    for (int c = 0; c < 4; ++c) {
        if (writeMask & (1u << c)) m |= 1u << sm2::SwizzleComponent(swizzle, c);
    }
    return m;
}

}  // namespace detail

inline std::string CheckStreamRules(std::span<const uint32_t> tokens) {
    if (tokens.empty()) return "empty stream";
    const bool pixel = (tokens[0] & sm2::kVersionTypeMask) == sm2::kPixelShaderType;
    const auto instructions = Instructions(tokens);
    if (instructions.empty()) return "no instructions";
    // Swizzles are compared whole, so a source is refused even if only a component the instruction
    // ignores differs.
    static const std::set<uint32_t> kPixelSwizzles = {
        sm2::Swizzle(0, 1, 2, 3), sm2::Swizzle(0, 0, 0, 0), sm2::Swizzle(1, 1, 1, 1),
        sm2::Swizzle(2, 2, 2, 2), sm2::Swizzle(3, 3, 3, 3), sm2::Swizzle(1, 2, 0, 3),
        sm2::Swizzle(2, 0, 1, 3), sm2::Swizzle(3, 2, 1, 0),
    };
    std::map<uint32_t, uint32_t> written;  // temp register -> components written so far
    int index = 0;
    for (const auto& inst : instructions) {
        const std::string where = "instruction " + std::to_string(index++) + ": ";
        // Declarations have no sources to check, but the index has already advanced, so they count
        // in the numbering of the messages.
        if (inst.op == sm2::Opcode::Dcl || inst.op == sm2::Opcode::Def) continue;
        if (inst.params.empty()) return where + "no parameters";
        const uint32_t dst = inst.params[0];
        const uint32_t mask = sm2::DestinationWriteMask(dst);
        // Being a set, it lets one constant register serve several sources; only a second,
        // different register breaks the rule.
        std::set<uint32_t> constants;
        for (size_t s = 0; s + 1 < inst.params.size(); ++s) {
            const uint32_t src = inst.params[s + 1];
            const auto type = sm2::ParameterRegisterType(src);
            const uint32_t number = sm2::ParameterRegisterNumber(src);
            if (type == sm2::RegisterType::Temp) {
                const uint32_t reads = detail::ReadComponents(inst, s, mask);
                // A temporary not seen before starts with mask 0, so any read of it fails. With
                // 0x3 written, reading 0x4 leaves 0x4 and fails too.
                if ((reads & ~written[number]) != 0)
                    return where + "reads r" + std::to_string(number) + " before writing it";
            }
            if (type == sm2::RegisterType::Const) constants.insert(number);
            if (detail::IsScalar(inst.op) &&
                sm2::SourceSwizzle(src) !=
                    sm2::Swizzle(sm2::SwizzleComponent(sm2::SourceSwizzle(src), 0),
                                 sm2::SwizzleComponent(sm2::SourceSwizzle(src), 0),
                                 sm2::SwizzleComponent(sm2::SourceSwizzle(src), 0),
                                 sm2::SwizzleComponent(sm2::SourceSwizzle(src), 0))) {
                return where + "a scalar instruction without a replicate swizzle";
            }
            if (pixel && !kPixelSwizzles.count(sm2::SourceSwizzle(src)))
                return where + "a swizzle ps_2_0 does not accept";
        }
        if (constants.size() > 1) return where + "reads more than one constant register";
        // Recorded after the sources were checked, so an instruction cannot satisfy its own reads.
        // Partial writes add up: 0x3 and then 0xC make 0xF.
        if (sm2::ParameterRegisterType(dst) == sm2::RegisterType::Temp)
            written[sm2::ParameterRegisterNumber(dst)] |= mask;
        if (pixel && inst.op == sm2::Opcode::Tex && mask != 0xF)
            return where + "texld with a write mask";
        if (pixel && sm2::ParameterRegisterType(dst) == sm2::RegisterType::ColorOut &&
            (inst.op != sm2::Opcode::Mov || mask != 0xF)) {
            return where + "oC written other than by a whole mov";
        }
    }
    return "";
}

}  // namespace hlsl::testing
