// hlslc: compiles one HLSL file to shader-model-2 bytecode with the platform's compiler.
//   hlslc -T ps_2_0 -E PS_SimpleShader -Fo out.bin [-Fc listing.txt] [-D NAME[=VALUE]] file.hlsl
// Writes the bytecode (little-endian tokens) and optionally a disassembly listing; prints
// the compiler's errors and exits non-zero when compilation fails. Each output is written
// whole or not at all under its name, and never over the source or the other output.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytecode/sm2_disassembler.h"
#include "platform/d3dx9/hlsl/compiler.h"
#include "platform/files/output_file.h"
#include "platform/files/standard_output.h"

namespace {

constexpr const char* kUsage =
    "usage: hlslc -T <vs_2_0|ps_2_0> -E <entry point> -Fo <bytecode file> [-Fc <listing file>]\n"
    "             [-D NAME[=VALUE]]... <source file>\n";

constexpr const char* kHelp =
    "Compiles one HLSL source (a regular file of at most 1 MB) to shader-model-2 bytecode.\n"
    "  -T <target>      vs_2_0 or ps_2_0\n"
    "  -E <name>        the entry point\n"
    "  -Fo <file>       the bytecode, little-endian 32-bit tokens\n"
    "  -Fc <file>       also a disassembly listing\n"
    "  -D NAME[=VALUE]  defines a macro (VALUE 1 when left out)\n"
    "  --help           this text\n"
    "Outputs replace what is at their names whole, never written through a link.\n"
    "Exit status: 0 compiled, 1 not compiled or not written, 2 bad arguments.\n";

// The parsed command line. An empty string means "not given"; the check for repeated options and
// the final check for missing ones both rely on that. Only the listing may stay empty.
struct Options {
    std::string target, entry, output, listing, source;
    hlsl::MacroTable macros;
};

// Goes through the arguments once. A bad argument returns at once, while missing or clashing files
// are found by the chain after the loop. That chain signals failure only through `error`, so the
// caller must pass it in empty.
std::optional<Options> ParseArguments(int argc, char** argv, std::string& error) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            // Help ends the program here, without looking at later arguments; an earlier bad
            // argument has already returned its error.
            std::cout << kUsage << kHelp;
            std::exit(files::FinishStandardOutput("hlslc"));
        }
        // Takes the next argument as the option's value and moves `i` past it, even if it starts
        // with a dash: "-E -Fo" makes "-Fo" the entry point. A target that is already filled means
        // the option was repeated, which is also why an empty value is refused: it would look like
        // an option never given.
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
            // A fresh string each time, so -D passes the "given twice" check and can be repeated.
            std::string definition;
            if (!value(definition)) return std::nullopt;
            // Splits at the first '=' only: "A=B=C" defines A as "B=C", "A=" defines A as empty,
            // and plain "A" defines it as 1.
            const size_t eq = definition.find('=');
            const std::string name = definition.substr(0, eq);
            if (name.empty()) {
                error = "-D needs a macro name";
                return std::nullopt;
            }
            o.macros[name] = eq == std::string::npos ? "1" : definition.substr(eq + 1);
        } else if (!arg.empty() && arg[0] == '-') {
            // A lone "-" ends up here too, so standard input cannot be named as the source; a file
            // whose name starts with a dash needs a path such as "./-name".
            error = "unknown option " + arg;
            return std::nullopt;
        } else if (o.source.empty()) {
            o.source = arg;
        } else {
            error = "more than one source file given";
            return std::nullopt;
        }
    }
    // Reports the first problem only. The emptiness checks come first so that SameFile compares
    // names that were really given, and all of this happens before any file is written.
    if (o.target.empty())
        error = "no target given (-T)";
    else if (o.entry.empty())
        error = "no entry point given (-E)";
    else if (o.output.empty())
        error = "no output file given (-Fo)";
    else if (o.source.empty())
        error = "no source file given";
    else if (files::SameFile(o.output, o.source) ||
             (!o.listing.empty() && files::SameFile(o.listing, o.source)))
        error = "an output would overwrite the source " + o.source;
    else if (!o.listing.empty() && files::SameFile(o.output, o.listing))
        error = "-Fo and -Fc name the same file " + o.output;
    if (!error.empty()) return std::nullopt;
    return o;
}

// The whole source, or false with a one-line reason: it must be a regular file (a FIFO is
// not waited on, a device not read) of at most the compiler's limit.
bool ReadSource(const std::string& path, std::string& text, std::string& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // The type is checked on the open descriptor, not on the path, so it describes the very file
    // that is read below. If fstat fails, `info` is still zeroed and the message says "not a
    // regular file".
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "cannot read " + path + ": " +
                (S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file");
        ::close(fd);
        return false;
    }
    // Read up to one byte past the limit: never more, whatever the file claims or becomes.
    const size_t limit = hlsl::kMaxSourceBytes;
    text.resize(limit + 1);
    size_t got = 0;
    // A read may return fewer bytes than asked for, so the loop goes on until the end of the file
    // or a full buffer. An interrupted read is simply tried again.
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    // A file of exactly `limit` bytes leaves the spare byte unused and passes; one byte more fills
    // the buffer and is refused.
    if (got > limit) {
        error = "cannot read " + path + ": larger than " + std::to_string(limit) + " bytes";
        return false;
    }
    // Cuts off the unused zero bytes, which would otherwise reach the compiler as part of the
    // source.
    text.resize(got);
    text.shrink_to_fit();
    return true;
}

// Reads, compiles and writes in that order and returns the exit status. Nothing is written unless
// compilation succeeds, so a failed compile leaves earlier outputs as they were.
int Run(const Options& options) {
    std::string source, error;
    if (!ReadSource(options.source, source, error)) {
        std::cerr << "hlslc: " << error << "\n";
        return 1;
    }
    hlsl::CompileOptions compileOptions;
    compileOptions.sourceName = options.source;
    compileOptions.macros = options.macros;
    const auto result = hlsl::Compile(source, options.entry, options.target, compileOptions);
    if (!result.succeeded) {
        // The compiler's messages are printed as they come, without the "hlslc: " prefix of the
        // tool's own errors.
        std::cerr << result.errors;
        return 1;
    }
    // Bytes are taken out by shifting, so the file is little-endian whatever the machine's byte
    // order: token 0xFFFF0200 becomes 00 02 FF FF.
    std::string bytes(result.tokens.size() * 4, '\0');
    for (size_t i = 0; i < result.tokens.size(); ++i) {
        for (int b = 0; b < 4; ++b)
            bytes[4 * i + b] = static_cast<char>((result.tokens[i] >> (8 * b)) & 0xFF);
    }
    if (!files::WriteWholeFile(options.output, bytes, error)) {
        std::cerr << "hlslc: " << error << "\n";
        return 1;
    }
    // The bytecode is already in place by now; if the listing fails, the status is 1 but the
    // bytecode file stays.
    if (!options.listing.empty() &&
        !files::WriteWholeFile(options.listing, sm2::Disassemble(result.tokens), error)) {
        std::cerr << "hlslc: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

// Keeps the two kinds of failure apart for build scripts: status 2 with the usage text for bad
// arguments, status 1 for whatever goes wrong in Run.
int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseArguments(argc, argv, error);
    if (!options) {
        std::cerr << "hlslc: " << error << "\n" << kUsage;
        return 2;
    }
    try {
        // An exception such as running out of memory ends as a one-line message and status 1, like
        // an ordinary failure.
        return Run(*options);
    } catch (const std::exception& e) {
        std::cerr << "hlslc: " << e.what() << "\n";
        return 1;
    }
}
