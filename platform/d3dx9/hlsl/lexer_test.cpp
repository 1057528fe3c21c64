/*
 * Checks the tokenizer through its public function: locations, number forms, errors and macros.
 * The tests compare against hand-counted tables, in which the closing End token counts as a token.
 * Error cases check both the place and the start of the message, since both are shown to the user
 * of the compiler.
 */
#include "platform/d3dx9/hlsl/lexer.h"

#include <gtest/gtest.h>

namespace {

using hlsl::TokenKind;

TEST(Lexer, TokensCarryLineAndColumnAcrossCrLfLinesAndComments) {
    const auto tokens = hlsl::Tokenize("float4 a;\r\n  // note\r\n  b += 0.5f; /* x\r\n y */ c");
    // A fatal check, because the loop below indexes expected by the number of tokens.
    ASSERT_EQ(tokens.size(), 9u);
    struct Expected {
        TokenKind kind;
        const char* text;
        int line, column;
    };
    const Expected expected[] = {
        {TokenKind::Identifier, "float4", 1, 1},
        {TokenKind::Identifier, "a", 1, 8},
        {TokenKind::Punctuator, ";", 1, 9},
        {TokenKind::Identifier, "b", 3, 3},
        {TokenKind::Punctuator, "+=", 3, 5},
        {TokenKind::Number, "0.5f", 3, 8},
        {TokenKind::Punctuator, ";", 3, 12},
        {TokenKind::Identifier, "c", 4, 7},
        {TokenKind::End, "", 4, 8},
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i].kind, expected[i].kind) << i;
        EXPECT_EQ(tokens[i].text, expected[i].text) << i;
        EXPECT_EQ(tokens[i].location.line, expected[i].line) << i;
        EXPECT_EQ(tokens[i].location.column, expected[i].column) << i;
    }
}

// Covers a missing digit on either side of the point, exponents, suffixes and hexadecimal. "7h" is
// whole but not an integer because of its suffix, while "4u" stays one.
TEST(Lexer, ReadsNumbersInTheirForms) {
    const auto tokens = hlsl::Tokenize("1 2.5 .25 3. 1e3 2.5E-1 7h 0x10 4u");
    const double values[] = {1, 2.5, 0.25, 3, 1000, 0.25, 7, 16, 4};
    const bool integers[] = {true, false, false, false, false, false, false, true, true};
    // Nine numbers and the End token, which the loop leaves out.
    ASSERT_EQ(tokens.size(), 10u);
    for (size_t i = 0; i < 9; ++i) {
        EXPECT_EQ(tokens[i].kind, TokenKind::Number) << i;
        EXPECT_DOUBLE_EQ(tokens[i].number, values[i]) << i;
        EXPECT_EQ(tokens[i].isInteger, integers[i]) << i;
    }
    // The largest float, and a number too small for one (it reads as 0), are not errors.
    EXPECT_NO_THROW(hlsl::Tokenize("3.4028234e38 1e-50"));
}

TEST(Lexer, MalformedInputIsAnErrorAtItsPlace) {
    // A named string, because the table below keeps only a pointer to its characters. The two
    // spaces put the number at column 3.
    const std::string huge = "  " + std::string(1000000, '9');
    struct Case {
        const char* source;
        int line, column;
        const char* message;
    };
    // In the "-3.5e38f" case the minus is a token of its own at column 3, so the error points at
    // column 4.
    const Case cases[] = {
        {"a\n  $", 2, 3, "unexpected character '$'"},
        {"a\x01", 1, 2, "unexpected character '\\x01'"},
        {"1.5x", 1, 1, "malformed number"},
        {"0x", 1, 1, "malformed hexadecimal"},
        {"a /* b", 1, 3, "unterminated comment"},
        {"  #include \"x\"", 1, 3, "preprocessor directives are not supported"},
        {"x = 1e39;", 1, 5, "the number 1e39 is beyond the range of float"},
        {"\n  -3.5e38f", 2, 4, "the number 3.5e38f is beyond"},
        {"1e400", 1, 1, "the number 1e400 is beyond"},
        {huge.c_str(), 1, 3, "the number 99999999999999999999... is beyond"},
    };
    for (const auto& c : cases) {
        try {
            hlsl::Tokenize(c.source);
            // Without this, input that is wrongly accepted would pass the test unnoticed.
            ADD_FAILURE() << c.source << " was accepted";
        } catch (const hlsl::CompileError& e) {
            EXPECT_EQ(e.location.line, c.line) << c.source;
            EXPECT_EQ(e.location.column, c.column) << c.source;
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// TWO becomes 1 + ONE and then 1 + 1, so "a = TWO;" gives six tokens and End. LOOP names itself in
// its replacement and must be refused rather than expanded without end.
TEST(Lexer, MacrosExpandInPlaceAndMayNotRecurse) {
    const hlsl::MacroTable macros = {{"TWO", "1 + ONE"}, {"ONE", "1"}, {"LOOP", "x LOOP"}};
    const auto tokens = hlsl::Tokenize("a = TWO;", macros);
    ASSERT_EQ(tokens.size(), 7u);
    EXPECT_EQ(tokens[2].text, "1");
    EXPECT_EQ(tokens[3].text, "+");
    EXPECT_EQ(tokens[4].text, "1");
    EXPECT_EQ(tokens[4].location.column, 5);  // where the macro was used
    EXPECT_THROW(hlsl::Tokenize("LOOP", macros), hlsl::CompileError);
}

}  // namespace
