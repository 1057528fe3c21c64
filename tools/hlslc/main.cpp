// hlslc: compiles one HLSL file to shader-model-2 bytecode with the platform's compiler.
//   hlslc -T ps_2_0 -E PS_SimpleShader -Fo out.bin [-Fc listing.txt] [-D NAME[=VALUE]] file.hlsl
// Writes the bytecode (little-endian tokens) and optionally a disassembly listing; prints
// the compiler's errors and exits non-zero when compilation fails.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/bytecode/sm2_disassembler.h"
#include "platform/d3dx9/hlsl_compiler.h"

namespace {

constexpr const char* kUsage =
    "usage: hlslc -T <vs_2_0|ps_2_0> -E <entry point> -Fo <bytecode file> [-Fc <listing file>]\n"
    "             [-D NAME[=VALUE]]... <source file>\n";

struct Options {
    std::string target, entry, output, listing, source;
    hlsl::MacroTable macros;
};

std::optional<Options> ParseArguments(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            if (!into.empty()) {
                error = "option " + arg + " given twice";
                return false;
            }
            into = argv[++i];
            if (into.empty()) {
                error = "option " + arg + " needs a non-empty value";
                return false;
            }
            return true;
        };
        if (arg == "-T") {
            if (!value(o.target)) return std::nullopt;
        } else if (arg == "-E") {
            if (!value(o.entry)) return std::nullopt;
        } else if (arg == "-Fo") {
            if (!value(o.output)) return std::nullopt;
        } else if (arg == "-Fc") {
            if (!value(o.listing)) return std::nullopt;
        } else if (arg == "-D") {
            std::string definition;
            if (!value(definition)) return std::nullopt;
            const size_t eq = definition.find('=');
            const std::string name = definition.substr(0, eq);
            if (name.empty()) {
                error = "-D needs a macro name";
                return std::nullopt;
            }
            o.macros[name] = eq == std::string::npos ? "1" : definition.substr(eq + 1);
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (o.source.empty()) {
            o.source = arg;
        } else {
            error = "more than one source file given";
            return std::nullopt;
        }
    }
    if (o.target.empty())
        error = "no target given (-T)";
    else if (o.entry.empty())
        error = "no entry point given (-E)";
    else if (o.output.empty())
        error = "no output file given (-Fo)";
    else if (o.source.empty())
        error = "no source file given";
    if (!error.empty()) return std::nullopt;
    return o;
}

bool WriteFile(const std::string& path, const char* data, size_t size) {
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    f.write(data, static_cast<std::streamsize>(size));
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseArguments(argc, argv, error);
    if (!options) {
        std::cerr << "hlslc: " << error << "\n" << kUsage;
        return 2;
    }
    std::ifstream in(options->source, std::ios::binary);
    if (!in) {
        std::cerr << "hlslc: cannot read " << options->source << "\n";
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    hlsl::CompileOptions compileOptions;
    compileOptions.sourceName = options->source;
    compileOptions.macros = options->macros;
    const auto result = hlsl::Compile(source, options->entry, options->target, compileOptions);
    if (!result.succeeded) {
        std::cerr << result.errors;
        return 1;
    }
    std::vector<char> bytes(result.tokens.size() * 4);
    for (size_t i = 0; i < result.tokens.size(); ++i) {
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<char>((result.tokens[i] >> (8 * b)) & 0xFF);
    }
    if (!WriteFile(options->output, bytes.data(), bytes.size())) {
        std::cerr << "hlslc: cannot write " << options->output << "\n";
        return 1;
    }
    if (!options->listing.empty()) {
        const std::string listing = sm2::Disassemble(result.tokens);
        if (!WriteFile(options->listing, listing.data(), listing.size())) {
            std::cerr << "hlslc: cannot write " << options->listing << "\n";
            return 1;
        }
    }
    return 0;
}
