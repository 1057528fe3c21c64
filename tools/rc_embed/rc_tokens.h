// Tokens of a resource script and of the C headers it includes.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace rc {

struct Token {
    enum class Kind { Identifier, Number, String, Punctuation };
    Kind kind;
    std::string text;  // a string's contents without the quotes
    std::shared_ptr<const std::string> file;
    int line = 0;
};

// Splits one line (comments already removed) into tokens. Throws ScriptError on a bad
// character or an unterminated string.
std::vector<Token> Tokenize(const std::string& line, const std::shared_ptr<const std::string>& file,
                            int lineNumber);

}  // namespace rc
