// First stage of the HLSL compiler: source text to tokens. Comments and white space go,
// numbers are read as floats, and object-like macros given by the caller are expanded.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3dx9/hlsl/diagnostics.h"

namespace hlsl {

enum class TokenKind { Identifier, Number, Punctuator, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;        // identifier name, punctuator, or the number as written
    double number = 0.0;     // for numbers
    bool isInteger = false;  // a number written without point or exponent
    SourceLocation location;
};

// Macro name -> replacement text, as a caller's list of definitions gives them.
using MacroTable = std::map<std::string, std::string, std::less<>>;

// Splits `source` into tokens ending with one End token. Throws CompileError on characters
// outside the language, unterminated comments, malformed numbers and preprocessor lines.
std::vector<Token> Tokenize(std::string_view source, const MacroTable& macros = {});

}  // namespace hlsl
