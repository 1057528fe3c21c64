// Integer expressions of resource scripts and of #if lines, with C's operators and
// precedence, over the #define'd names.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/rc_embed/rc_tokens.h"

namespace rc {

struct Definition {
    std::vector<Token> body;
    std::string unusable;  // why the body is no expression, when it is not
};
using Definitions = std::map<std::string, Definition>;

enum class UnknownNames {
    AreZero,   // as in #if lines
    AreErrors  // as in resource identifiers
};

// Evaluates the longest expression starting at tokens[pos] and moves `pos` past it.
// Throws ScriptError when there is none or it cannot be evaluated.
int64_t EvaluateExpression(const std::vector<Token>& tokens, size_t& pos,
                           const Definitions& definitions, UnknownNames unknown);

}  // namespace rc
