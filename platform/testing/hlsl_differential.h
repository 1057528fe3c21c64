// The optimiser checked against the program it optimises: programs of expressions are
// generated from a string of choices (a seeded generator's, or a fuzzer's input), compiled
// optimised and as written, and both run on the software GPU's shader VM over many inputs.
// Whatever the optimiser folds, fuses, coalesces or removes, the two must compute the same.
// Shared by the compiler's tests and its fuzz target.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bytecode/sm2_constant_table.h"
#include "platform/d3dx9/hlsl/compiler.h"
#include "platform/gpu/software/shader_vm.h"

namespace hlsl::testing {

// Choices read from bytes: each a byte modulo the count; 0 once the bytes run out, so that
// every string of bytes makes a program and a short one a small program.
class Choices {
  public:
    explicit Choices(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    int Below(int n) { return pos_ < bytes_.size() ? bytes_[pos_++] % n : 0; }
    bool OneIn(int n) { return Below(n) == 0; }

  private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

template <typename... Parts>
std::string Join(const Parts&... parts) {
    std::string s;
    (s.append(std::string_view(parts)), ...);
    return s;
}

// Literals as written in the source: exact ones, inexact ones, and ones near float's ends
// (products of which overflow or fall to denormals).
constexpr std::array<const char*, 16> kLiteralTexts = {
    "0",     "1",    "2",    "0.5",   "3.0",   "0.1", "10", "1e-3",
    "255.0", "7.25", "1e30", "1e-30", "0.333", "1.5", "4",  "0.7",
};

// The program the generator writes: a pixel program reads texture coordinates p and q, a
// vertex program a position p and a coordinate q; both a constant k. Locals are declared
// from expressions, then assigned in part or with an operator, and a float4 is returned.
class ExpressionProgramWriter {
  public:
    // Pixel programs nest less deeply: ps_2_0 has a quarter of vs_2_0's instruction slots.
    ExpressionProgramWriter(Choices& choices, bool pixel)
        : c_(choices), pixel_(pixel), depth_(pixel ? 2 : 3) {}

    std::string Write() {
        std::string body;
        const int locals = 1 + c_.Below(5);
        for (int i = 0; i < locals; ++i) {
            const int width = 1 + c_.Below(4);
            const std::string name = Join("v", std::to_string(i));
            body += Join("    ", TypeName(width), " ", name, " = ", Expr(width, depth_), ";\n");
            locals_.push_back({name, width});
            if (c_.OneIn(2)) body += Assignment();
        }
        body += Join("    return ", Expr(4, depth_), ";\n");
        const char* signature =
            pixel_ ? "float4 main(float4 p : TEXCOORD0, float4 q : TEXCOORD1) : COLOR\n"
                   : "float4 main(float4 p : POSITION, float4 q : TEXCOORD0) : POSITION\n";
        return Join("float4 k;\n", signature, "{\n", body, "}\n");
    }

  private:
    struct Local {
        std::string name;
        int width;
    };

    static std::string TypeName(int width) {
        return width == 1 ? "float" : Join("float", std::to_string(width));
    }

    // `n` components read from a value of `from` (repeats allowed), or with `distinct`, `n`
    // different ones (what an assignment's target needs).
    std::string Swizzle(int n, int from, bool distinct = false) {
        std::string letters = std::string("xyzw").substr(0, static_cast<size_t>(from));
        std::string s;
        for (int i = 0; i < n; ++i) {
            const size_t pick = static_cast<size_t>(c_.Below(static_cast<int>(letters.size())));
            s += letters[pick];
            if (distinct) letters.erase(pick, 1);
        }
        return s;
    }

    std::string Literal(int width) {
        if (width == 1) return kLiteralTexts[static_cast<size_t>(c_.Below(16))];
        std::string parts;
        for (int i = 0; i < width; ++i)
            parts += Join(i ? ", " : "", kLiteralTexts[static_cast<size_t>(c_.Below(16))]);
        return Join(TypeName(width), "(", parts, ")");
    }

    std::string Leaf(int width) {
        switch (c_.Below(4)) {
            case 0:
                return Literal(width);
            case 1: {
                std::vector<const Local*> wide;
                for (const Local& l : locals_) {
                    if (l.width >= width) wide.push_back(&l);
                }
                if (!wide.empty()) {
                    const Local& l =
                        *wide[static_cast<size_t>(c_.Below(static_cast<int>(wide.size())))];
                    if (l.width == width && c_.OneIn(2)) return l.name;
                    return Join(l.name, ".", Swizzle(width, l.width));
                }
                return Literal(width);
            }
            default: {
                const char* inputs[] = {"p", "q", "k"};
                return Join(inputs[c_.Below(3)], ".", Swizzle(width, 4));
            }
        }
    }

    // An operand of an element-wise operation of `width`: sometimes a scalar that widens.
    std::string Operand(int width, int depth, bool mayBeScalar) {
        if (mayBeScalar && width > 1 && c_.OneIn(4)) return Expr(1, depth);
        return Expr(width, depth);
    }

    std::string Expr(int width, int depth) {
        if (depth <= 0) return Leaf(width);
        const int next = depth - 1;
        switch (c_.Below(10)) {
            case 0:
                return Leaf(width);
            case 1:
                return Join("-(", Expr(width, next), ")");
            case 2:
            case 3: {
                const char* ops[] = {" + ", " - ", " * ", " / "};
                const bool scalarLeft = c_.OneIn(2);
                return Join("(", Operand(width, next, scalarLeft), ops[c_.Below(4)],
                            Operand(width, next, !scalarLeft), ")");
            }
            case 4: {
                // Shapes the compiler fuses into one mad.
                std::string a = Operand(width, next, true), b = Expr(width, next),
                            x = Expr(width, next);
                switch (c_.Below(4)) {
                    case 0:
                        return Join("(", a, " * ", b, " + ", x, ")");
                    case 1:
                        return Join("(", x, " + ", a, " * ", b, ")");
                    case 2:
                        return Join("(", a, " * ", b, " - ", x, ")");
                    default:
                        return Join("(", x, " - ", a, " * ", b, ")");
                }
            }
            case 5: {
                if (width == 1) return Dot(next);
                std::string parts;
                for (int left = width; left > 0;) {
                    const int part = 1 + c_.Below(left);
                    parts += Join(left == width ? "" : ", ", Expr(part, next));
                    left -= part;
                }
                return Join(TypeName(width), "(", parts, ")");
            }
            case 6: {
                const int from = width + c_.Below(5 - width);
                return Join("(", Expr(from, next), ").", Swizzle(width, from));
            }
            case 7:
            case 8:
                return Intrinsic(width, next);
            default:
                return width == 1 ? Dot(next) : Leaf(width);
        }
    }

    // dot, and the sums of a two-component dot and a scalar that a pixel program fuses.
    std::string Dot(int depth) {
        const int n = 2 + c_.Below(3);
        const std::string dot = Join("dot(", Expr(n, depth), ", ", Expr(n, depth), ")");
        switch (c_.Below(4)) {
            case 0:
                return Join("(", dot, " + ", Expr(1, depth), ")");
            case 1:
                return Join("(", Expr(1, depth), " + ", dot, ")");
            case 2:
                return Join("(", dot, " - ", Expr(1, depth), ")");
            default:
                return dot;
        }
    }

    std::string Intrinsic(int width, int depth) {
        const std::string x = Expr(width, depth);
        switch (c_.Below(11)) {
            case 0:
                return Join("min(", x, ", ", Operand(width, depth, true), ")");
            case 1:
                return Join("max(", x, ", ", Operand(width, depth, true), ")");
            case 2:
                return Join("abs(", x, ")");
            case 3:
                return Join("frac(", x, ")");
            case 4:
                return Join("saturate(", x, ")");
            case 5:
                return Join("lerp(", x, ", ", Expr(width, depth), ", ", Operand(width, depth, true),
                            ")");
            case 6:
                return Join("exp2(", x, ")");
            case 7:
                return Join("log2(abs(", x, ") + 1)");
            case 8:
                return Join("sqrt(abs(", x, "))");
            case 9:
                return Join("rsqrt(abs(", x, ") + 0.5)");
            default:
                return Join("pow(abs(", x, "), ", Operand(width, depth, true), ")");
        }
    }

    // Part of a local written again, or the whole of it with an operator.
    std::string Assignment() {
        const Local& l = locals_[static_cast<size_t>(c_.Below(static_cast<int>(locals_.size())))];
        if (c_.OneIn(2)) {
            const char* ops[] = {" += ", " -= ", " *= ", " /= "};
            return Join("    ", l.name, ops[c_.Below(4)], Operand(l.width, depth_ - 1, true),
                        ";\n");
        }
        const int n = 1 + c_.Below(l.width);
        return Join("    ", l.name, ".", Swizzle(n, l.width, true), " = ", Expr(n, depth_ - 1),
                    ";\n");
    }

    Choices& c_;
    bool pixel_;
    int depth_;
    std::vector<Local> locals_;
};

inline std::string GenerateExpressionProgram(Choices& choices, bool pixel) {
    return ExpressionProgramWriter(choices, pixel).Write();
}

// Input values, ordinary and awkward (zeros of both signs, tiny, huge), spread over the
// lanes so that each lane meets another mixture.
constexpr std::array<float, 19> kInputValues = {
    0.0f,  -0.0f, 1.0f,  -1.0f,   0.5f,   -0.25f,     2.0f,    3.0f,   -7.5f,   0.1f,
    100.f, 1e-3f, -1e4f, 1.5e20f, 3e-20f, 0.3333333f, 65504.f, -2.75f, 12.125f,
};
constexpr std::array<float, 4> kConstantK = {0.75f, -2.0f, 10.0f, 1e-2f};

// A float in as few digits as give it back exactly.
inline std::string FloatText(float f) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
    return text;
}

inline float InputValue(int lane, int reg, int component) {
    const int i = lane * 13 + reg * 5 + component * 3 + lane / 7;
    return kInputValues[static_cast<size_t>(i) % kInputValues.size()];
}

// Lanes a program runs over: one batch of pixels, or as many vertices.
constexpr int kDifferentialLanes = 64;

// What a compiled program writes (oC0 or oPos) for each lane, four floats a lane; empty with
// `error` set when the VM refuses the program.
inline std::vector<float> RunOnVm(std::span<const uint32_t> tokens, bool pixel,
                                  std::string& error) {
    std::array<std::array<float, 4>, 256> constants{};
    const auto table = sm2::FindConstantTable(tokens, error);
    if (!table) return {};
    for (const auto& constant : table->constants) {
        if (constant.name == "k" && constant.registerIndex < constants.size())
            constants[constant.registerIndex] = kConstantK;
    }
    std::vector<float> results;
    if (pixel) {
        auto program = gpu::software::PixelProgram::Translate(tokens, error);
        if (!program) return {};
        auto in = std::make_unique<gpu::software::PixelBatchInput>();
        for (int reg = 0; reg < 2; ++reg) {
            for (int c = 0; c < 4; ++c) {
                for (int lane = 0; lane < gpu::software::kLanes; ++lane)
                    in->texCoord[static_cast<size_t>(reg)][static_cast<size_t>(c)]
                                [static_cast<size_t>(lane)] = InputValue(lane, reg, c);
            }
        }
        in->activeQuads.set();
        std::array<gpu::SamplerBinding, 16> samplers{};
        auto out = std::make_unique<gpu::software::PixelBatchOutput>();
        program->Shade(*in, constants.data(), samplers.data(), *out);
        for (int lane = 0; lane < kDifferentialLanes; ++lane) {
            for (int c = 0; c < 4; ++c)
                results.push_back(out->color[0][static_cast<size_t>(c)][static_cast<size_t>(lane)]);
        }
        return results;
    }
    auto program = gpu::VertexProgram::Translate(tokens, error);
    if (!program) return {};
    std::array<std::array<int, 4>, 16> ints{};
    bool bools[16] = {};
    for (int lane = 0; lane < kDifferentialLanes; ++lane) {
        std::array<std::array<float, 4>, 16> inputs{};
        for (const auto& binding : program->inputs()) {
            const int reg = binding.usage == sm2::DeclUsage::Position ? 0 : 1;
            for (int c = 0; c < 4; ++c)
                inputs[binding.inputRegister][static_cast<size_t>(c)] = InputValue(lane, reg, c);
        }
        gpu::VertexOutput out{};
        program->Run(inputs.data(), constants.data(), ints.data(), bools, out);
        results.insert(results.end(), out.position.begin(), out.position.end());
    }
    return results;
}

struct DifferentialOutcome {
    bool compared = false;   // both versions compiled and ran
    std::string difference;  // where they differ; empty when they agree (or were not compared)
    std::string skipped;     // why they were not compared
};

// Compiles `source` optimised and as written, runs both, and compares them: equal values
// (zeros of either sign alike), or NaN on both sides.
inline DifferentialOutcome CompileAndCompare(const std::string& source, bool pixel) {
    DifferentialOutcome outcome;
    const char* target = pixel ? "ps_2_0" : "vs_2_0";
    CompileOptions asWritten;
    asWritten.optimize = false;
    const CompileResult reference = Compile(source, "main", target, asWritten);
    const CompileResult optimized = Compile(source, "main", target);
    if (!reference.succeeded || !optimized.succeeded) {
        outcome.skipped = reference.succeeded ? optimized.errors : reference.errors;
        return outcome;
    }
    std::string error;
    const std::vector<float> expected = RunOnVm(reference.tokens, pixel, error);
    if (expected.empty()) {
        outcome.difference = Join("the VM refuses the program as written: ", error);
        return outcome;
    }
    const std::vector<float> got = RunOnVm(optimized.tokens, pixel, error);
    if (got.empty()) {
        outcome.difference = Join("the VM refuses the optimised program: ", error);
        return outcome;
    }
    outcome.compared = true;
    for (size_t i = 0; i < expected.size(); ++i) {
        const float e = expected[i], g = got[i];
        if (e == g || (std::isnan(e) && std::isnan(g))) continue;
        const int lane = static_cast<int>(i / 4);
        std::string inputs;
        for (int reg = 0; reg < 2; ++reg) {
            inputs += Join(reg ? " q = (" : "p = (", "");
            for (int c = 0; c < 4; ++c)
                inputs += Join(c ? ", " : "", FloatText(InputValue(lane, reg, c)));
            inputs += ")";
        }
        outcome.difference =
            Join("lane ", std::to_string(lane), " (", inputs, ") component ", std::to_string(i % 4),
                 ": as written ", FloatText(e), ", optimised ", FloatText(g));
        return outcome;
    }
    return outcome;
}

}  // namespace hlsl::testing
