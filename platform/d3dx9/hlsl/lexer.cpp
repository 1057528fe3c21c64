/*
 * Turns source text into tokens in one forward pass, with a line and column on each token. Run
 * skips blanks and comments, then picks a reader by the next character; the readers consume text
 * through Advance, which keeps the position, line, column and line-start flag in step. A name
 * found in the macro table is replaced by the tokens of its replacement text, which a second Lexer
 * produces. Errors are thrown as CompileError and end the pass.
 */
#include "platform/d3dx9/hlsl/lexer.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

namespace hlsl {
namespace {

// Longest first, so that "+=" wins over "+".
constexpr std::string_view kPunctuators[] = {
    "<<=", ">>=", "++", "--", "+=", "-=", "*=", "/=", "%=", "==", "!=", "<=", ">=", "&&", "||",
    "<<",  ">>",  "&=", "|=", "^=", "::", "{",  "}",  "(",  ")",  "[",  "]",  ";",  ",",  ".",
    ":",   "=",   "+",  "-",  "*",  "/",  "%",  "<",  ">",  "!",  "~",  "?",  "&",  "|",  "^",
};

// Depths 0 to 31 are accepted, which also bounds the recursion of ExpandMacro.
constexpr int kMaxMacroDepth = 32;

class Lexer {
  public:
    // Both the text and the macro table are referenced, not copied, so they must outlive the
    // lexer.
    Lexer(std::string_view source, const MacroTable& macros) : src_(source), macros_(macros) {}

    std::vector<Token> Run() {
        std::vector<Token> out;
        for (;;) {
            SkipSpaceAndComments();
            Token token;
            token.location = {line_, column_};
            // The token is still in its default state here, so the End token has empty text and
            // the location just past the last character.
            if (pos_ >= src_.size()) {
                out.push_back(token);
                return out;
            }
            const char c = src_[pos_];
            // Blanks and comments leave atLineStart_ set, so an indented '#' is reported as a
            // directive. One further along a line reaches ReadPunctuator and is an unexpected
            // character.
            if (c == '#' && atLineStart_) {
                throw CompileError(token.location, "preprocessor directives are not supported");
            }
            atLineStart_ = false;
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                token.kind = TokenKind::Identifier;
                while (
                    pos_ < src_.size() &&
                    (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '_')) {
                    token.text += Advance();
                }
                // The name itself is not pushed: ExpandMacro appends the replacement's tokens to
                // out in its place.
                if (auto it = macros_.find(token.text); it != macros_.end()) {
                    ExpandMacro(token, it->second, out, 0);
                    continue;
                }
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && pos_ + 1 < src_.size() &&
                        std::isdigit(static_cast<unsigned char>(src_[pos_ + 1])))) {
                // A point starts a number only when a digit follows, so ".25" is one token while
                // the point in "a.x" is a punctuator. A sign is not part of the number.
                ReadNumber(token);
            } else {
                ReadPunctuator(token);
            }
            out.push_back(std::move(token));
        }
    }

  private:
    // Characters have to be consumed through here, or later locations would be off. Only '\n' ends
    // a line, so CR LF counts as one line end and the '\r' as a column of the old line.
    char Advance() {
        const char c = src_[pos_++];
        if (c == '\n') {
            ++line_;
            column_ = 1;
            atLineStart_ = true;
        } else {
            ++column_;
        }
        return c;
    }

    void SkipSpaceAndComments() {
        while (pos_ < src_.size()) {
            const char c = src_[pos_];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                Advance();
            } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/') {
                while (pos_ < src_.size() && src_[pos_] != '\n') Advance();
            } else if (c == '/' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '*') {
                // Kept because an unterminated comment is found at the end of the text but
                // reported where it opens.
                const SourceLocation start{line_, column_};
                Advance();
                Advance();
                for (;;) {
                    if (pos_ >= src_.size()) throw CompileError(start, "unterminated comment");
                    if (src_[pos_] == '*' && pos_ + 1 < src_.size() && src_[pos_ + 1] == '/') {
                        Advance();
                        Advance();
                        break;
                    }
                    Advance();
                }
            } else {
                return;
            }
        }
    }

    // Reads a hexadecimal or decimal number, then an optional suffix, and checks what follows. The
    // value is kept as a double, while the range check is made for float.
    void ReadNumber(Token& token) {
        token.kind = TokenKind::Number;
        const size_t start = pos_;
        bool integer = true;
        if (src_[pos_] == '0' && pos_ + 1 < src_.size() &&
            (src_[pos_ + 1] == 'x' || src_[pos_ + 1] == 'X')) {
            Advance();
            Advance();
            std::string digits;
            while (pos_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[pos_]))) {
                digits += Advance();
            }
            // Eight digits are 32 bits, which fit unsigned long on any platform, so strtoul cannot
            // overflow.
            if (digits.empty() || digits.size() > 8) {
                throw CompileError(token.location, "malformed hexadecimal number");
            }
            token.number = static_cast<double>(std::strtoul(digits.c_str(), nullptr, 16));
        } else {
            while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_])))
                Advance();
            if (pos_ < src_.size() && src_[pos_] == '.') {
                integer = false;
                Advance();
                while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_])))
                    Advance();
            }
            if (pos_ < src_.size() && (src_[pos_] == 'e' || src_[pos_] == 'E')) {
                integer = false;
                Advance();
                if (pos_ < src_.size() && (src_[pos_] == '+' || src_[pos_] == '-')) Advance();
                // In "1e+" the sign is consumed and no digit follows, which is an error; strtod
                // would quietly stop after the 1.
                if (pos_ >= src_.size() || !std::isdigit(static_cast<unsigned char>(src_[pos_]))) {
                    throw CompileError(token.location, "malformed number: exponent has no digits");
                }
                while (pos_ < src_.size() && std::isdigit(static_cast<unsigned char>(src_[pos_])))
                    Advance();
            }
            const std::string digits(src_.substr(start, pos_ - start));
            token.number = std::strtod(digits.c_str(), nullptr);
        }
        // Suffixes: f/F and h/H mark float or half, l/L, u/U integers.
        if (pos_ < src_.size()) {
            const char s = src_[pos_];
            // A float suffix makes even "7h" a non-integer. Integer suffixes are taken only after
            // a number without point or exponent, so "2.5u" fails the check below.
            if (s == 'f' || s == 'F' || s == 'h' || s == 'H') {
                integer = false;
                Advance();
            } else if (integer && (s == 'u' || s == 'U' || s == 'l' || s == 'L')) {
                Advance();
            }
        }
        // Without this check "1.5x" would fall apart into a number and an identifier.
        if (pos_ < src_.size() &&
            (std::isalnum(static_cast<unsigned char>(src_[pos_])) || src_[pos_] == '_')) {
            throw CompileError(token.location, "malformed number");
        }
        token.isInteger = integer;
        // The text includes any prefix and suffix, so "0.5f" keeps its f.
        token.text = std::string(src_.substr(start, pos_ - start));
        // Every number becomes a float: one beyond float's range would become an infinity
        // that nobody wrote.
        if (std::isinf(static_cast<float>(token.number))) {
            // Long numbers are cut to 20 characters plus dots, so that a number of a million
            // digits does not fill the message.
            const std::string shown =
                token.text.size() <= 24 ? token.text : token.text.substr(0, 20) + "...";
            throw CompileError(token.location, "the number " + shown +
                                                   " is beyond the range of float (about 3.4e38)");
        }
    }

    void ReadPunctuator(Token& token) {
        token.kind = TokenKind::Punctuator;
        // The first match wins, so a new punctuator must stand before any shorter one that begins
        // it.
        for (std::string_view p : kPunctuators) {
            if (src_.substr(pos_, p.size()) == p) {
                for (size_t i = 0; i < p.size(); ++i) Advance();
                token.text = std::string(p);
                return;
            }
        }
        const unsigned char c = static_cast<unsigned char>(src_[pos_]);
        // A control character is shown by its code, for example \x01, to keep the message
        // readable.
        std::string shown = std::isprint(c) ? std::string(1, static_cast<char>(c)) : "\\x" + Hex(c);
        throw CompileError(token.location, "unexpected character '" + shown + "'");
    }

    static std::string Hex(unsigned char c) {
        const char* digits = "0123456789abcdef";
        return {digits[c >> 4], digits[c & 15]};
    }

    // The replacement is lexed on its own and its tokens take the place of the macro name,
    // all at the name's location so that errors point at the use.
    void ExpandMacro(const Token& name, const std::string& replacement, std::vector<Token>& out,
                     int depth) {
        // The set catches a macro met again inside its own expansion, directly or through others.
        if (depth >= kMaxMacroDepth || expanding_.count(name.text)) {
            throw CompileError(name.location, "macro '" + name.text + "' expands into itself");
        }
        expanding_.insert(name.text);
        std::vector<Token> tokens;
        try {
            // The inner lexer gets an empty table, so macro names come back as plain identifiers.
            // They are expanded below, where expanding_ can see the whole chain.
            tokens = Lexer(replacement, {}).Run();
        } catch (const CompileError& e) {
            // The inner location counts within the replacement text, so the error is thrown again
            // at the place of use.
            throw CompileError(name.location, "in macro '" + name.text + "': " + e.what());
        }
        // Dropped because an End token in the middle would finish the stream early for its reader.
        tokens.pop_back();  // End
        for (Token& t : tokens) {
            t.location = name.location;
            if (t.kind == TokenKind::Identifier) {
                if (auto it = macros_.find(t.text); it != macros_.end()) {
                    ExpandMacro(t, it->second, out, depth + 1);
                    continue;
                }
            }
            out.push_back(std::move(t));
        }
        // Removed once done, so that the same macro may be used again later, as in "ONE + ONE".
        expanding_.erase(name.text);
    }

    std::string_view src_;
    const MacroTable& macros_;
    size_t pos_ = 0;
    int line_ = 1;
    int column_ = 1;
    bool atLineStart_ = true;
    std::set<std::string> expanding_;
};

}  // namespace

std::vector<Token> Tokenize(std::string_view source, const MacroTable& macros) {
    return Lexer(source, macros).Run();
}

}  // namespace hlsl
