// Precedence climbing over the tokens; names expand to their definitions, evaluated alone.
#include "tools/rc_embed/rc_expression.h"

#include <cerrno>
#include <cstdlib>

#include "tools/rc_embed/rc_error.h"

namespace rc {
namespace {

// Stops definitions that refer to themselves, such as A defined as A + 1, which would otherwise
// recurse without end. A chain of more than 64 definitions is refused as well, with the same
// message.
constexpr int kMaxExpansionDepth = 64;
// Parentheses and prefix operators each take a level of recursion: far more than any script
// writes, far less than the stack holds.
constexpr int kMaxNesting = 256;

// A higher number binds tighter. 0 means "not a binary operator", so a comma or a closing
// parenthesis ends the expression.
int Precedence(const std::string& op) {
    static const std::map<std::string, int> kPrecedence = {
        {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4},  {"&", 5},  {"==", 6},
        {"!=", 6}, {"<", 7},  {">", 7}, {"<=", 7}, {">=", 7}, {"<<", 8},
        {">>", 8}, {"+", 9},  {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
    };
    auto it = kPrecedence.find(op);
    return it == kPrecedence.end() ? 0 : it->second;
}

// Evaluates one list of tokens. The position belongs to the caller and is moved along by
// reference, so on return it shows where the expression ended. A name's definition gets an
// Evaluator of its own, with its own position and one more level of depth.
class Evaluator {
  public:
    Evaluator(const std::vector<Token>& tokens, size_t& pos, const Definitions& definitions,
              UnknownNames unknown, int depth, const Token* origin)
        : tokens_(tokens),
          pos_(pos),
          definitions_(definitions),
          unknown_(unknown),
          depth_(depth),
          origin_(origin) {}

    // Reads one operand, then takes in operators as long as they bind at least as tightly as
    // `minimum`. In 10 - 4 * 2 - 1 the first minus asks for a right side of precedence 10, gets 4
    // * 2 = 8 and leaves 2; the second minus then gives 1.
    int64_t Expression(int minimum = 1) {
        int64_t left = Unary();
        while (pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Punctuation) {
            const Token& op = tokens_[pos_];
            const int precedence = Precedence(op.text);
            if (precedence < minimum || precedence == 0) break;
            ++pos_;
            // The + 1 makes operators of equal precedence group from the left. The right side is
            // evaluated whatever the left one is, so a division by zero after "0 &&" is still an
            // error.
            const int64_t right = Expression(precedence + 1);
            left = Apply(op, left, right);
            // Keeping results within 32 bits and a sign means that a later sum or difference
            // cannot overflow 64 bits; only products need a check of their own in Apply.
            if (left > 0xFFFFFFFFll || left < -0xFFFFFFFFll)
                throw ScriptError(*op.file, op.line, "value out of range");
        }
        return left;
    }

  private:
    const Token& Current(const char* expected) {
        if (pos_ >= tokens_.size()) {
            // Past the end there is no token to blame, so the error names the place of the last
            // one, or "<input>" when the list is empty.
            const Token& last = tokens_.empty() ? Missing() : tokens_.back();
            throw ScriptError(*last.file, last.line,
                              std::string("expected ") + expected + " at the end of the line");
        }
        return tokens_[pos_];
    }

    static const Token& Missing() {
        static const Token none{Token::Kind::Punctuation, "",
                                std::make_shared<const std::string>("<input>"), 0};
        return none;
    }

    // Reads one operand with its prefix operators. These recurse into Unary and not Expression, so
    // they bind tighter than the binary ones: -1 + 2 is 1.
    int64_t Unary() {
        const Token& token = Current("a number or a name");
        if (token.kind == Token::Kind::Punctuation) {
            ++pos_;
            if (++nesting_ > kMaxNesting)
                throw ScriptError(*token.file, token.line, "expression nested too deeply");
            // Lowers the count on every way out, so only nesting adds up: (1) + (1) reaches level
            // 1, not 2.
            struct Leave {
                int& nesting;
                ~Leave() { --nesting; }
            } leave{nesting_};
            if (token.text == "-") return -Unary();
            if (token.text == "+") return Unary();
            if (token.text == "~") return ~Unary();
            if (token.text == "!") return !Unary();
            if (token.text == "(") {
                // Starts again at the lowest precedence, so the parentheses can hold any operator.
                int64_t value = Expression();
                const Token& close = Current("')'");
                if (close.text != ")") throw ScriptError(*close.file, close.line, "expected ')'");
                ++pos_;
                return value;
            }
            throw ScriptError(*token.file, token.line,
                              "expected a number or a name, found '" + token.text + "'");
        }
        if (token.kind == Token::Kind::Number) {
            ++pos_;
            return Number(token);
        }
        if (token.kind == Token::Kind::String)
            throw ScriptError(*token.file, token.line,
                              "expected a number or a name, found a string");
        ++pos_;
        // "defined" is an operator only under the rules of #if lines; elsewhere it is looked up
        // like other names.
        if (token.text == "defined" && unknown_ == UnknownNames::AreZero) return Defined();
        return Name(token);
    }

    // Accepts both "defined X" and "defined(X)". The name is looked up but not expanded, so one
    // defined as nothing, or as something that is no number, still gives 1.
    int64_t Defined() {
        bool parenthesised = pos_ < tokens_.size() && tokens_[pos_].text == "(";
        if (parenthesised) ++pos_;
        const Token& name = Current("a name after 'defined'");
        if (name.kind != Token::Kind::Identifier)
            throw ScriptError(*name.file, name.line, "expected a name after 'defined'");
        ++pos_;
        if (parenthesised) {
            const Token& close = Current("')'");
            if (close.text != ")") throw ScriptError(*close.file, close.line, "expected ')'");
            ++pos_;
        }
        return definitions_.count(name.text) ? 1 : 0;
    }

    static int64_t Number(const Token& token) {
        // Drops the suffixes L and U in either case and any number: "16UL" is read as "16".
        std::string digits = token.text;
        while (!digits.empty() && (digits.back() == 'L' || digits.back() == 'l' ||
                                   digits.back() == 'U' || digits.back() == 'u'))
            digits.pop_back();
        char* end = nullptr;
        errno = 0;
        // Base 0 follows C's prefixes: 0x10 is 16 and 010 is 8. "08" stops at the 8 and is refused
        // because text is left over. errno is cleared beforehand because strtoull sets it only on
        // failure.
        unsigned long long value = std::strtoull(digits.c_str(), &end, 0);
        if (digits.empty() || *end != '\0' || errno == ERANGE || value > 0xFFFFFFFFull)
            throw ScriptError(*token.file, token.line, "bad number '" + token.text + "'");
        return static_cast<int64_t>(value);
    }

    int64_t Name(const Token& token) {
        auto it = definitions_.find(token.text);
        if (it == definitions_.end()) {
            if (unknown_ == UnknownNames::AreZero) return 0;
            throw ScriptError(*token.file, token.line, "unknown identifier '" + token.text + "'");
        }
        // Depth is above 0 only in a nested Evaluator, which always gets an origin, so `origin_`
        // is not null here. The error points to the name as first used, not to a place deep in the
        // definitions.
        if (depth_ >= kMaxExpansionDepth)
            throw ScriptError(*origin_->file, origin_->line,
                              "the definition of '" + origin_->text + "' refers to itself");
        if (!it->second.unusable.empty())
            throw ScriptError(*token.file, token.line,
                              "'" + token.text + "' is not a number: " + it->second.unusable);
        const std::vector<Token>& body = it->second.body;
        if (body.empty())
            throw ScriptError(*token.file, token.line,
                              "'" + token.text + "' is defined as nothing");
        size_t inner = 0;
        // The definition is computed as a value of its own, as if in parentheses: with A defined
        // as 1 + 2, A * 2 is 6, where C's text replacement would give 5.
        Evaluator nested(body, inner, definitions_, unknown_, depth_ + 1,
                         origin_ ? origin_ : &token);
        int64_t value = nested.Expression();
        // A definition such as "1 2" stops after its first token; what is left over shows that it
        // is no single expression.
        if (inner != body.size())
            throw ScriptError(*token.file, token.line,
                              "the definition of '" + token.text + "' is not a number");
        return value;
    }

    // Rules out the operand values for which C++ leaves division and shifts undefined before
    // computing anything.
    static int64_t Apply(const Token& op, int64_t a, int64_t b) {
        const std::string& o = op.text;
        if ((o == "/" || o == "%") && b == 0)
            throw ScriptError(*op.file, op.line, "division by zero");
        if ((o == "<<" || o == ">>") && (b < 0 || b > 62))
            throw ScriptError(*op.file, op.line, "shift out of range");
        if (o == "||") return a || b;
        if (o == "&&") return a && b;
        if (o == "|") return a | b;
        if (o == "^") return a ^ b;
        if (o == "&") return a & b;
        if (o == "==") return a == b;
        if (o == "!=") return a != b;
        if (o == "<") return a < b;
        if (o == ">") return a > b;
        if (o == "<=") return a <= b;
        if (o == ">=") return a >= b;
        // Shifts as unsigned, because shifting a negative value left is undefined before C++20.
        if (o == "<<") return static_cast<int64_t>(static_cast<uint64_t>(a) << b);
        if (o == ">>") return a >> b;
        if (o == "+") return a + b;
        if (o == "-") return a - b;
        if (o == "*") {
            // Two operands of 32 bits can already exceed a signed 64-bit product: 0xFFFFFFFF times
            // itself does.
            int64_t product = 0;
            if (__builtin_mul_overflow(a, b, &product))
                throw ScriptError(*op.file, op.line, "value out of range");
            return product;
        }
        if (o == "/") return a / b;
        // Only "%" is left here, since Precedence lets no operator through that is not handled in
        // this function.
        return a % b;
    }

    const std::vector<Token>& tokens_;
    size_t& pos_;
    const Definitions& definitions_;
    UnknownNames unknown_;
    int depth_;
    const Token* origin_;  // the name whose expansion this is, as written where it is used
    // Starts at 0 in each nested Evaluator, so the limit applies to each definition separately.
    int nesting_ = 0;
};

}  // namespace

int64_t EvaluateExpression(const std::vector<Token>& tokens, size_t& pos,
                           const Definitions& definitions, UnknownNames unknown) {
    // Depth 0 and no origin mark the outermost level. Tokens after the expression are not an error
    // here; the caller has to look at `pos`.
    Evaluator evaluator(tokens, pos, definitions, unknown, 0, nullptr);
    return evaluator.Expression();
}

}  // namespace rc
