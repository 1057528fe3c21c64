// The HLSL compiler's time against the number of declarations in a source: locals in one
// body, and globals. Each doubling of the count should roughly double the time; a scan per
// declaration over all the others shows as a fourfold step.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/d3dx9/hlsl_compiler.h"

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

void Compile(benchmark::State& state, const std::string& source) {
    for (auto _ : state) {
        hlsl::CompileResult result = hlsl::Compile(source, "main", "ps_2_0");
        if (!result.succeeded) state.SkipWithError(result.errors.c_str());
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

}  // namespace

BENCHMARK_MAIN();
