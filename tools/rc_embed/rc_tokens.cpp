// The lexer: identifiers, numbers, quoted strings ("" stands for a quote, as rc has it) and
// punctuation.
#include "tools/rc_embed/rc_tokens.h"

#include <cctype>
#include <cstdio>
#include <string_view>

#include "tools/rc_embed/rc_error.h"

namespace rc {

// The first character of each token picks the branch, and each branch either moves i forward or
// throws, so the loop ends. An empty or blank line gives no tokens.
std::vector<Token> Tokenize(const std::string& line, const std::shared_ptr<const std::string>& file,
                            int lineNumber) {
    std::vector<Token> tokens;
    size_t i = 0;
    auto add = [&](Token::Kind kind, std::string text) {
        // Tokens share ownership of the file name, so it is stored once and outlives this call.
        tokens.push_back(Token{kind, std::move(text), file, lineNumber});
    };
    while (i < line.size()) {
        // The cctype functions are undefined for negative values, which a plain char may give for
        // bytes from 0x80 up.
        const unsigned char c = static_cast<unsigned char>(line[i]);
        if (std::isspace(c)) {
            ++i;
        } else if (std::isalpha(c) || c == '_') {
            size_t start = i;
            while (i < line.size() &&
                   (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
                ++i;
            add(Token::Kind::Identifier, line.substr(start, i - start));
        } else if (std::isdigit(c)) {
            // Letters are taken in too, so 0x1B is one token, but so is 12ab: the value is not
            // checked here. A sign is a separate token.
            size_t start = i;
            while (i < line.size() && std::isalnum(static_cast<unsigned char>(line[i]))) ++i;
            add(Token::Kind::Number, line.substr(start, i - start));
        } else if (c == '"') {
            std::string text;
            ++i;
            while (true) {
                if (i >= line.size())
                    throw ScriptError(*file, lineNumber, "string not closed on its line");
                if (line[i] == '"') {
                    // A doubled quote adds one quote and the string goes on; a single one ends it.
                    // Backslashes are ordinary characters.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        text += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += line[i++];
            }
            add(Token::Kind::String, std::move(text));
        } else {
            static const char* const kTwoCharacter[] = {
                "<<", ">>", "==", "!=", "<=", ">=", "&&", "||"};
            std::string text(1, static_cast<char>(c));
            // At the end of the line compare sees only the one character left, so a final < stays
            // single.
            for (const char* pair : kTwoCharacter)
                if (line.compare(i, 2, pair) == 0) text = pair;
            if (text.size() == 1 &&
                std::string_view(",{}()|&+-*/~!^<>=%.").find(static_cast<char>(c)) ==
                    std::string_view::npos) {
                char shown[8];
                std::snprintf(shown, sizeof shown, std::isprint(c) ? "'%c'" : "0x%02X", c);
                throw ScriptError(*file, lineNumber, std::string("unexpected character ") + shown);
            }
            // The length, 1 or 2, has to be read before text is moved away.
            i += text.size();
            add(Token::Kind::Punctuation, std::move(text));
        }
    }
    return tokens;
}

}  // namespace rc
