// The HLSL compiler's time against the number of declarations in a source: locals in one
// body, globals, and parameters. Each doubling of the count should roughly double the time; a
// scan per declaration over all the others shows as a fourfold step. And structures that
// double at each level of nesting: a few bytes a level must cost a few bytes' time, not
// 2^levels.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/d3dx9/hlsl/compiler.h"

namespace {

std::string ManyLocals(int count) {
    std::string source = "float4 main(float2 t : TEXCOORD0) : COLOR\n{\n";
    for (int i = 0; i < count; ++i)
        source += "    float v" + std::to_string(i) + " = " + std::to_string(i) + ".0;\n";
    return source + "    return float4(t, 0, 1);\n}\n";
}

std::string ManyGlobals(int count) {
    std::string source;
    for (int i = 0; i < count; ++i) source += "float g" + std::to_string(i) + ";\n";
    return source +
           "float4 main(float2 t : TEXCOORD0) : COLOR\n{\n    return float4(t, 0, 1);\n}\n";
}

// A function of `count` parameters, each a structure of two float4s.
std::string ManyParameters(int count) {
    std::string source = "struct P { float4 a; float4 b; };\nfloat4 f(";
    for (int i = 0; i < count; ++i) source += "P p" + std::to_string(i) + ", ";
    return source + "float x) { return x; }\n" +
           "float4 main(float2 t : TEXCOORD0) : COLOR\n{\n    return float4(t, 0, 1);\n}\n";
}

// "struct S0 { float4 a; };" and each further level two of the one before, one local of the
// deepest, assigned and passed: refused once a level passes what any register file holds.
std::string DoublingStructures(int depth) {
    // Appended piece by piece: GCC 12 warns falsely about long chains of + on strings.
    std::string source = "struct S0 { float4 a; };\n";
    for (int i = 1; i <= depth; ++i) {
        const std::string inner = std::to_string(i - 1);
        source.append("struct S").append(std::to_string(i)).append(" { S").append(inner);
        source.append(" a; S").append(inner).append(" b; };\n");
    }
    const std::string s = std::string("S").append(std::to_string(depth));
    std::string first = "p";
    for (int i = 0; i <= depth; ++i) first.append(".a");  // down to S0's float4
    source.append("float4 f(").append(s).append(" p) { return ").append(first).append("; }\n");
    source.append("float4 main(float2 t : TEXCOORD0) : COLOR\n{\n    ").append(s);
    return source.append(" s, u;\n    u = s;\n    return f(u);\n}\n");
}

void Compile(benchmark::State& state, const std::string& source, bool mustSucceed = true) {
    for (auto _ : state) {
        hlsl::CompileResult result = hlsl::Compile(source, "main", "ps_2_0");
        if (result.succeeded != mustSucceed)
            state.SkipWithError(mustSucceed ? result.errors.c_str() : "accepted");
        benchmark::DoNotOptimize(result.tokens.data());
    }
    state.SetComplexityN(state.range(0));
    state.counters["bytes"] = static_cast<double>(source.size());
}

void BM_CompileLocals(benchmark::State& state) {
    Compile(state, ManyLocals(static_cast<int>(state.range(0))));
}
void BM_CompileGlobals(benchmark::State& state) {
    Compile(state, ManyGlobals(static_cast<int>(state.range(0))));
}
void BM_CompileParameters(benchmark::State& state) {
    Compile(state, ManyParameters(static_cast<int>(state.range(0))));
}
// Up to 8 levels (256 registers) the program compiles; deeper ones are refused.
void BM_CompileDoublingStructures(benchmark::State& state) {
    const int depth = static_cast<int>(state.range(0));
    Compile(state, DoublingStructures(depth), depth <= 8);
}

// Up to sources near the compiler's one-megabyte limit.
BENCHMARK(BM_CompileLocals)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_CompileGlobals)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_CompileParameters)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_CompileDoublingStructures)
    ->Arg(4)
    ->Arg(8)
    ->Arg(9)
    ->Arg(20)
    ->Arg(29)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
