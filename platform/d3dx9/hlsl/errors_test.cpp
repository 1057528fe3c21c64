// Sources the compiler must refuse, each with the place and the words of its error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/d3dx9/hlsl/compiler.h"
#include "platform/testing/case_name.h"

namespace {

// One refused program. `location` is spliced into the expected prefix and must match exactly,
// while `message` may be any part of the error text.
struct BadSource {
    const char* name;
    const char* target;
    std::string source;    // entry point "main"
    const char* location;  // "line,col"
    const char* message;   // part of the message
};

// googletest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of BadSource. Without it a failure would show the bytes of the struct instead
// of the case's name.
void PrintTo(const BadSource& b, std::ostream* out) {
    *out << b.name;
}

#define PS "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n"

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::vector<BadSource>& Cases() {
    // Locations name the token at fault, or for a missing token the one found in its place: the
    // missing semicolon is reported at "return" on the next line, 4,5. Register errors point at
    // the variable's name, as in "sampler2D s", where s is column 11. Cases that test register
    // placement must use their variables in the body, because the emitter checks just the globals
    // that the code reads; for s16 it then finds 16 + 1 > 16.
    static const std::vector<BadSource> kCases = {
        {"undeclared identifier", "ps_2_0", PS "    return missing;\n}", "3,12",
         "undeclared identifier 'missing'"},
        {"unknown character", "ps_2_0", PS "    return uv.x @ 2;\n}", "3,17",
         "unexpected character '@'"},
        {"missing semicolon", "ps_2_0", PS "    float a = 1\n    return a;\n}", "4,5",
         "expected ';'"},
        {"unterminated comment", "ps_2_0", PS "    /* never closed\n    return 1;\n}", "3,5",
         "unterminated comment"},
        {"bad number", "ps_2_0", PS "    return 1.5e;\n}", "3,12", "exponent"},
        {"number beyond float", "ps_2_0", PS "    return uv.x * 1e39;\n}", "3,19",
         "the number 1e39 is beyond the range of float"},
        {"if statement", "ps_2_0", PS "    if (uv.x) return 1;\n    return 0;\n}", "3,5",
         "'if' statements are not supported"},
        {"for loop", "ps_2_0", PS "    for (;;) {}\n}", "3,5",
         "'for' statements are not supported"},
        {"comparison", "ps_2_0", PS "    return uv.x < 1;\n}", "3,17",
         "operator '<' is not supported"},
        {"conditional operator", "ps_2_0", PS "    return uv.x ? 1 : 0;\n}", "3,17",
         "'?:' is not supported"},
        {"array", "ps_2_0", "float4 a[4];\n" PS "    return a;\n}", "1,9",
         "arrays are not supported"},
        {"integer type", "ps_2_0", PS "    int i = 1;\n    return i;\n}", "3,5",
         "type 'int' is not supported"},
        {"preprocessor", "ps_2_0", "#define X 1\n" PS "    return X;\n}", "1,1",
         "preprocessor directives"},
        {"invalid swizzle", "ps_2_0", PS "    return uv.xyz;\n}", "3,15", "invalid swizzle 'xyz'"},
        {"mixed swizzle sets", "ps_2_0", PS "    return uv.xg;\n}", "3,15", "invalid swizzle"},
        {"unknown field", "ps_2_0",
         "struct S { float a; };\n" PS "    S s = (S)0;\n    return s.b;\n}", "5,14",
         "'S' has no field 'b'"},
        {"widening a vector", "ps_2_0", PS "    float4 c = uv;\n    return c;\n}", "3,16",
         "cannot convert from 'float2' to 'float4'"},
        {"constructor size", "ps_2_0", PS "    return float4(uv, 1);\n}", "3,12",
         "needs 4 components, not 3"},
        {"assignment to a global", "ps_2_0", "float4 k;\n" PS "    k = 1;\n    return k;\n}", "4,5",
         "cannot assign to global variable 'k'"},
        {"assignment to a repeated swizzle", "ps_2_0",
         PS "    float2 p = uv;\n    p.xx = 1;\n    return p.x;\n}", "4,7", "cannot be assigned"},
        {"wrong argument count", "ps_2_0", PS "    return dot(uv);\n}", "3,12",
         "'dot' takes 2 arguments"},
        {"unknown function", "ps_2_0", PS "    return sin(uv.x);\n}", "3,12",
         "undeclared function 'sin'"},
        {"recursive function", "ps_2_0",
         "float f(float x) { return f(x); }\n" PS "    return f(1);\n}", "1,27",
         "recursive call to 'f'"},
        {"missing return value", "ps_2_0", "float f(float x) { x = 1; }\n" PS "    return f(1);\n}",
         "1,7", "must return a value"},
        {"missing entry point", "ps_2_0", "float4 other() : COLOR { return 1; }", "1,1",
         "entry point 'main' not found"},
        {"input without a semantic", "ps_2_0",
         "float4 main(float2 uv) : COLOR\n{\n    return 1;\n}", "1,20",
         "parameter 'uv' has no semantic"},
        {"pixel input the target lacks", "ps_2_0",
         "float4 main(float4 p : POSITION) : COLOR\n{\n    return p;\n}", "1,20",
         "'POSITION' is not an input of ps_2_0"},
        {"texture coordinate beyond t7", "ps_2_0",
         "float4 main(float4 p : TEXCOORD8) : COLOR\n{\n    return p;\n}", "1,20",
         "'TEXCOORD8' is not an input"},
        {"colour output of the wrong size", "ps_2_0",
         "float2 main(float2 uv : TEXCOORD0) : COLOR\n{\n    return uv;\n}", "1,8",
         "must be a float4"},
        {"vertex program without a position", "vs_2_0",
         "float4 main(float4 p : POSITION) : TEXCOORD0\n{\n    return p;\n}", "1,8",
         "must write a POSITION output"},
        {"texture look-up in a vertex program", "vs_2_0",
         "sampler2D s;\nfloat4 main(float4 p : POSITION) : POSITION\n{\n    return tex2D(s, "
         "p.xy);\n}",
         "4,12", "'tex2D' is not available in vs_2_0"},
        {"tex2D without a sampler", "ps_2_0", PS "    return tex2D(uv, uv);\n}", "3,18",
         "'tex2D' needs a sampler"},
        {"sampler register out of range", "ps_2_0",
         "sampler2D s : register(s16);\n" PS "    return tex2D(s, uv);\n}", "1,11",
         "does not fit the 16 sampler registers"},
        {"overlapping registers", "ps_2_0",
         "float4 a : register(c1);\nfloat4 b : register(c1);\n" PS "    return a + b;\n}", "2,8",
         "overlaps"},
        {"redefinition", "ps_2_0", PS "    float a = 1;\n    float a = 2;\n    return a;\n}",
         "4,11", "redefinition of 'a'"},
        {"global defined twice", "ps_2_0", "float g;\nfloat h;\nfloat g;\n" PS "    return g;\n}",
         "3,7", "redefinition of 'g'"},
        {"function defined twice", "ps_2_0",
         "float f() { return 1; }\nfloat f() { return 2; }\n" PS "    return f();\n}", "2,7",
         "redefinition of function 'f'"},
        {"function named like a global", "ps_2_0",
         "float f;\nfloat f() { return 2; }\n" PS "    return f();\n}", "2,7",
         "redefinition of 'f'"},
        {"void variable", "ps_2_0", PS "    void v;\n    return 1;\n}", "3,5", "cannot be void"},
        {"matrix product of matrices", "vs_2_0",
         "float4x4 a;\nfloat4 main(float4 p : POSITION) : POSITION\n{\n    return mul(a, a)[0];\n}",
         "4,21", "indexing is not supported"},
        {"local matrix", "vs_2_0",
         "float4x4 a;\nfloat4 main(float4 p : POSITION) : POSITION\n{\n    float4x4 b = a;\n    "
         "return p;\n}",
         "4,14", "matrix variables are not supported"},
    };
    return kCases;
}

// TEST_P needs a fixture class derived from TestWithParam; it has no state of its own, and its
// name ties the test to the instantiation below.
class RefusedSource : public ::testing::TestWithParam<BadSource> {};

// No options are passed, so errors carry the default source name "memory". A refused program must
// also leave the token list empty, not half filled.
TEST_P(RefusedSource, FailsWithItsLocationAndMessage) {
    const BadSource& b = GetParam();
    const auto r = hlsl::Compile(b.source, "main", b.target);
    EXPECT_FALSE(r.succeeded);
    EXPECT_TRUE(r.tokens.empty());
    const std::string prefix = std::string("memory(") + b.location + "): error: ";
    // rfind with position 0 can match at the very start and nowhere else, so this is a "starts
    // with" test: the first error reported has to be the expected one.
    EXPECT_EQ(r.errors.rfind(prefix, 0), 0u) << r.errors;
    EXPECT_NE(r.errors.find(b.message), std::string::npos) << r.errors;
}

// The last argument generates the test names. googletest requires them to be unique within the
// suite and free of spaces, which the `name` texts are not.
INSTANTIATE_TEST_SUITE_P(Sources, RefusedSource, ::testing::ValuesIn(Cases()),
                         testing_names::ByNameField());

// One live value more than the 12 temporary registers. The factors run from 2 to 14, so the
// products all differ and none is simply p or zero.
TEST(CompilerLimits, TooManyLiveTemporaries) {
    std::string source = "float4 main(float4 p : TEXCOORD0) : COLOR\n{\n";
    for (int i = 0; i < 13; ++i) {
        source += "    float4 a" + std::to_string(i) + " = p * " + std::to_string(i + 2) + ";\n";
    }
    // Consumed in reverse order of creation, so that all thirteen are live at once.
    std::string sum = "a12";
    // Grows outwards from the newest value: "(a12 * a11)", then "((a12 * a11) * a10)", and so on
    // down to a0. The first multiplication already needs a12, so no product can be used up before
    // all of them exist.
    for (int i = 11; i >= 0; --i) sum = "(" + sum + " * a" + std::to_string(i) + ")";
    source += "    return " + sum + ";\n}";
    const auto r = hlsl::Compile(source, "main", "ps_2_0");
    EXPECT_FALSE(r.succeeded);
    EXPECT_NE(r.errors.find("more than 12 temporary registers"), std::string::npos) << r.errors;
}

// Refused before any work: the compiler's memory grows with the source.
TEST(CompilerLimits, SourceBeyondTheLimit) {
    // Pads a valid program with leading spaces to exactly kMaxSourceBytes, which must still
    // compile; one more space must not. This pins the limit as inclusive. The number in the
    // expected message is written out, so it has to change together with the constant.
    const std::string body = PS "    return 1;\n}";
    std::string source(hlsl::kMaxSourceBytes - body.size(), ' ');
    source += body;
    EXPECT_TRUE(hlsl::Compile(source, "main", "ps_2_0").succeeded);
    source.insert(0, " ");
    const auto r = hlsl::Compile(source, "main", "ps_2_0");
    EXPECT_FALSE(r.succeeded);
    EXPECT_NE(r.errors.find("the compiler takes at most 1048576"), std::string::npos) << r.errors;
}

// Each of the 70 statements needs at least one arithmetic instruction, which already exceeds 64.
// Even as a separate multiply and add they come to about 140, well under the 256 of a vertex
// program.
TEST(CompilerLimits, TooManyArithmeticSlots) {
    std::string source = "float4 main(float4 p : TEXCOORD0) : COLOR\n{\n    float4 a = p;\n";
    for (int i = 0; i < 70; ++i) source += "    a = a * a + p;\n";
    source += "    return a;\n}";
    const auto r = hlsl::Compile(source, "main", "ps_2_0");
    EXPECT_FALSE(r.succeeded);
    EXPECT_NE(r.errors.find("arithmetic instruction slots; ps_2_0 has 64"), std::string::npos)
        << r.errors;
    // The same program fits a vertex program's 256 slots.
    std::string vertex = source;
    // 18 is the length of "TEXCOORD0) : COLOR". Swapping the two semantics turns the program into
    // a vertex program and leaves its body as it was.
    vertex.replace(vertex.find("TEXCOORD0) : COLOR"), 18, "POSITION) : POSITION");
    const auto v = hlsl::Compile(vertex, "main", "vs_2_0");
    EXPECT_TRUE(v.succeeded) << v.errors;
}

TEST(CompilerLimits, TooManyTextureLookups) {
    std::string source =
        "sampler2D s;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR\n{\n    float4 a = 0;\n";
    // 33 look-ups against a limit of 32, each with its own factor so that no two are alike.
    for (int i = 0; i < 33; ++i)
        source += "    a += tex2D(s, uv * " + std::to_string(i + 1) + ");\n";
    source += "    return a;\n}";
    const auto r = hlsl::Compile(source, "main", "ps_2_0");
    EXPECT_FALSE(r.succeeded);
    // Matches just "slots", because either budget may be reported: a multiply and an add for each
    // look-up can reach 66 arithmetic slots, and the emitter tests the arithmetic limit of 64
    // before the texture limit.
    EXPECT_NE(r.errors.find("slots"), std::string::npos) << r.errors;
}

TEST(CompilerLimits, TooManyPixelConstants) {
    std::string source;
    std::string sum = "0";
    // The sum reads all 33 globals, since one that is not read would take no register. k0 to k31
    // fill c0 to c31; for k32 the search ends at 32, and 32 + 1 > 32 is refused.
    for (int i = 0; i < 33; ++i) {
        source += "float4 k" + std::to_string(i) + ";\n";
        sum += " + k" + std::to_string(i);
    }
    source += "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n    return " + sum + ";\n}";
    const auto r = hlsl::Compile(source, "main", "ps_2_0");
    EXPECT_FALSE(r.succeeded);
    EXPECT_NE(r.errors.find("does not fit the 32 constant registers"), std::string::npos)
        << r.errors;
    // Checks that the pixel limit is not applied to the other target, not that the program
    // compiles: its entry point returns a COLOR, and a vertex program must write a POSITION.
    EXPECT_TRUE(hlsl::Compile(source, "main", "vs_2_0").errors.find("32 constant") ==
                std::string::npos);
}

// Hostile sources end in an error, never in a crash or an exhausted stack.
TEST(CompilerRobustness, DeepNestingAndLongChainsAreRefused) {
    // The five sources here take between about 100,000 and 400,000 bytes, below the limit of
    // 1,048,576, so it is the nesting and length checks that have to refuse them and not the size
    // check.
    const std::string parens = "float4 main() : COLOR { return " + std::string(100000, '(') + "1" +
                               std::string(100000, ')') + "; }";
    EXPECT_NE(hlsl::Compile(parens, "main", "ps_2_0").errors.find("nested too deeply"),
              std::string::npos);
    // A chain of additions has no nesting in the text, yet a left-associative parse makes a tree
    // as deep as the chain is long. Hence a limit on length beside the one on nesting.
    std::string chain = "float4 main() : COLOR { return 1";
    for (int i = 0; i < 100000; ++i) chain += " + 1";
    chain += "; }";
    EXPECT_NE(hlsl::Compile(chain, "main", "ps_2_0").errors.find("too long"), std::string::npos);
    // The same for postfix operators: each ".x" applies to the result of the one before.
    std::string members = "float4 main(float4 p : TEXCOORD0) : COLOR { return p";
    for (int i = 0; i < 100000; ++i) members += ".x";
    members += "; }";
    EXPECT_NE(hlsl::Compile(members, "main", "ps_2_0").errors.find("too long"), std::string::npos);
    // The braces are not closed, so the depth limit has to act before the end of the source is
    // reached and reported.
    std::string blocks = "float4 main() : COLOR { " + std::string(100000, '{');
    EXPECT_NE(hlsl::Compile(blocks, "main", "ps_2_0").errors.find("nested too deeply"),
              std::string::npos);
    // The space after each minus keeps two of them from being read as a "--" token.
    std::string unary = "float4 main() : COLOR { return ";
    for (int i = 0; i < 100000; ++i) unary += "- ";
    unary += "1; }";
    EXPECT_NE(hlsl::Compile(unary, "main", "ps_2_0").errors.find("nested too deeply"),
              std::string::npos);
}

TEST(CompilerRobustness, EveryPrefixOfTheProgramsFailsCleanly) {
    const std::string source =
        "sampler2D s : register(s0);\nfloat4 c;\nstruct O { float4 color : COLOR0; };\n"
        "float h(float2 v) { return dot(v, c.xy) + 1; }\n"
        "O main(float2 uv : TEXCOORD0)\n{\n    O o = (O)0;\n    float2 p = uv;\n    p.y = h(p) / "
        "2;\n"
        "    o.color = tex2D(s, 0.07 * float2(log(p.x), log(p.y)));\n    return o;\n}";
    // The whole program has to compile first; otherwise the failures below would prove nothing
    // about the cut. ASSERT ends the test here if it does not.
    ASSERT_TRUE(hlsl::Compile(source, "main", "ps_2_0").succeeded);
    // Runs from the empty source to the one that lacks just the last character. The source must
    // end in its closing brace: with a newline after it, the longest prefix would be a complete
    // program and compile.
    for (size_t n = 0; n < source.size(); ++n) {
        const auto r = hlsl::Compile(source.substr(0, n), "main", "ps_2_0");
        EXPECT_FALSE(r.succeeded) << n;
        EXPECT_NE(r.errors.find("error: "), std::string::npos) << n;
    }
}

TEST(CompilerRobustness, ErrorsNameTheSource) {
    hlsl::CompileOptions options;
    options.sourceName = "pixel.hlsl";
    const auto r = hlsl::Compile("float4 main() : COLOR { return x; }", "main", "ps_2_0", options);
    // Compares the whole text, so it also fixes that a single error is reported and that it ends
    // in a newline. The x stands at column 32, after 31 characters.
    EXPECT_EQ(r.errors, "pixel.hlsl(1,32): error: undeclared identifier 'x'\n");
}

}  // namespace

namespace {

// Two ways to a huge program, each with its own message: a short source that grows when calls are
// inlined, and a source that is long as written.
TEST(CompilerRobustness, ExponentialInliningAndHugeProgramsAreRefused) {
    std::string source = "float f0(float x) { return x * x + 1; }\n";
    // Each function calls the one before twice, so f1 holds 2 copies of f0, f2 holds 4 and f29
    // holds 2^29, over 500 million. The refusal has to come while the calls are being expanded,
    // not after.
    for (int i = 1; i < 30; ++i) {
        source += "float f" + std::to_string(i) + "(float x) { return f" + std::to_string(i - 1) +
                  "(x) + f" + std::to_string(i - 1) + "(x + 1); }\n";
    }
    source += "float4 main(float4 p : TEXCOORD0) : COLOR { return f29(p.x); }";
    const auto r = hlsl::Compile(source, "main", "ps_2_0");
    EXPECT_FALSE(r.succeeded);
    EXPECT_NE(r.errors.find("far too long"), std::string::npos) << r.errors;

    std::string longer = "float4 main(float4 p : POSITION) : POSITION\n{\n    float4 a = p;\n";
    // No calls here, just 3000 statements in a row, over ten times the 256 slots of vs_2_0.
    for (int i = 0; i < 3000; ++i) longer += "    a = a * p + 1;\n";
    longer += "    return a;\n}";
    const auto v = hlsl::Compile(longer, "main", "vs_2_0");
    EXPECT_FALSE(v.succeeded);
    EXPECT_NE(v.errors.find("far more than shader model 2 allows"), std::string::npos) << v.errors;
}

}  // namespace

namespace {

// "struct S0 { float4 a; };" then each structure two of the one before: 2^depth registers
// written in a few bytes a level.
std::string DoublingStructures(int depth) {
    std::string source = "struct S0 { float4 a; };\n";
    for (int i = 1; i <= depth; ++i) {
        const std::string inner = "S" + std::to_string(i - 1);
        source += "struct S" + std::to_string(i) + " { " + inner + " a; " + inner + " b; };\n";
    }
    return source;
}

// Every way a value of a structure comes to be, for a structure of `depth` levels.
std::vector<std::string> StructureUses(int depth) {
    const std::string s = "S" + std::to_string(depth);
    const std::string declarations = DoublingStructures(depth) + "float4 byValue(" + s +
                                     " p) { return 1; }\nvoid byOut(out " + s +
                                     " p) { p = p; }\nvoid byInOut(inout " + s + " p) { }\n";
    const std::string entry = "float4 main(float2 uv : TEXCOORD0) : COLOR\n{\n";
    // Each body follows the structure's name, so " s;" becomes "S8 s;" at depth 8. In order:
    // declaration alone, passing by value, assignment, an out parameter, an inout parameter, and
    // initialisation followed by assignment.
    const std::string bodies[] = {
        " s;\n    return 1;\n",
        " s;\n    return byValue(s);\n",
        " s, t;\n    s = t;\n    return 1;\n",
        " s;\n    byOut(s);\n    return 1;\n",
        " s;\n    byInOut(s);\n    return 1;\n",
        " s;\n    " + s + " t = s;\n    t = s;\n    return 1;\n",
    };
    std::vector<std::string> sources;
    for (const std::string& body : bodies)
        sources.push_back(declarations + entry + "    " + s + body + "}\n");
    return sources;
}

// A structure larger than any register file is refused where it is declared, at once, however
// it is used; the largest that fits compiles in each use.
TEST(CompilerRobustness, StructuresNoRegisterFileHoldsAreRefusedWhereDeclared) {
    // Depth 9 is the first that is too large; depth 29 would need 2^29 registers. Both must give
    // the same error at S9, which shows that the compiler stops there and does not go on to the
    // larger structures.
    for (int depth : {9, 29}) {
        for (const std::string& source : StructureUses(depth)) {
            const auto r = hlsl::Compile(source, "main", "ps_2_0");
            EXPECT_FALSE(r.succeeded) << source;
            // At field b of "struct S9 { S8 a; S8 b; };", the first structure too large.
            EXPECT_EQ(r.errors.rfind("memory(10,22): error: structure 'S9' takes 512 registers", 0),
                      0u)
                << r.errors;
        }
    }
    // S8 takes 256 registers and must pass, which puts the limit between 256 and 512. Each of
    // these programs returns 1, so its result does not depend on the contents of the structure.
    for (const std::string& source : StructureUses(8)) {
        const auto r = hlsl::Compile(source, "main", "ps_2_0");
        EXPECT_TRUE(r.succeeded) << r.errors << source;
    }
}

TEST(CompilerRobustness, StructuresNestedTooDeepOrBuiltTooOftenAreRefused) {
    std::string chain = "struct S0 { float a; };\n";
    // Each level wraps a single float, so the size stays at one register and depth alone can be
    // the cause of a refusal.
    for (int i = 1; i < 128; ++i)  // 128 levels, S0 to S127
        chain += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " a; };\n";
    const std::string entry = "float4 main(float2 uv : TEXCOORD0) : COLOR { S127 s; return 1; }";
    EXPECT_TRUE(hlsl::Compile(chain + entry, "main", "ps_2_0").succeeded);
    const auto deep = hlsl::Compile(chain + "struct S128 { S127 a; };\n" + entry, "main", "ps_2_0");
    EXPECT_EQ(deep.errors.rfind("memory(129,"), 0u) << deep.errors;
    EXPECT_NE(deep.errors.find("nests structures more than 128 deep"), std::string::npos);

    // A structure as large as may be, cast again and again: each cast builds all its fields.
    std::string wide = "struct W {";
    // 256 fields of one register each, the largest size allowed, so the declaration passes and the
    // casts are what is tested.
    for (int i = 0; i < 256; ++i) wide += " float4 f" + std::to_string(i) + ";";
    wide += " };\nfloat4 main(float2 uv : TEXCOORD0) : COLOR\n{\n";
    for (int i = 0; i < 300; ++i) wide += "    W w" + std::to_string(i) + " = (W)uv.x;\n";
    const auto r = hlsl::Compile(wide + "    return w7.f3;\n}", "main", "ps_2_0");
    EXPECT_EQ(r.errors.rfind("memory(260,"), 0u) << r.errors;
    EXPECT_NE(r.errors.find("structures are far too large"), std::string::npos);
}

}  // namespace
