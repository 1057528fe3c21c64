// The preprocessing of a resource script: comments, #include, #define, #undef, #if and
// friends, #pragma. The script's own lines become tokens; included C headers give only
// their #define'd names, as rc does with headers. RC_INVOKED is defined, as rc defines it.
#pragma once

#include <string>
#include <vector>

#include "tools/rc_embed/rc_expression.h"
#include "tools/rc_embed/rc_tokens.h"

namespace rc {

struct PreprocessedScript {
    std::vector<Token> tokens;
    Definitions definitions;
    std::vector<std::string> filesRead;  // the script and every header, for build dependencies
};

// `includeDirectories` are searched for <file> includes, and after the including file's own
// folder for "file" includes. Throws ScriptError.
PreprocessedScript Preprocess(const std::string& scriptPath,
                              const std::vector<std::string>& includeDirectories);

}  // namespace rc
