/*
 * Takes source text through a fixed chain of stages: tokens, syntax tree, analysis, lowered code,
 * optional optimisation, operand legalisation and the final token stream. The passes rework one
 * lowered program in place, and the tree stays alive beside it because legalisation and emission
 * still need it. Bad targets and oversized sources return early; errors thrown by the stages end
 * up as text in the result.
 */
#include "platform/d3dx9/hlsl/compiler.h"

#include <new>

#include "platform/d3dx9/hlsl/emit.h"
#include "platform/d3dx9/hlsl/lower.h"
#include "platform/d3dx9/hlsl/optimize.h"
#include "platform/d3dx9/hlsl/parser.h"
#include "platform/d3dx9/hlsl/sema.h"

namespace hlsl {

namespace {
// Live instructions beyond which no program can fit the targets' slots (vs_2_0 has 256);
// refused before the quadratic passes run over them.
constexpr size_t kMaxOptimizedInstructions = 2048;
}  // namespace

CompileResult Compile(std::string_view source, std::string_view entryPoint, std::string_view target,
                      const CompileOptions& options) {
    CompileResult result;
    ir::ShaderStage stage;
    if (target == "vs_2_0") {
        stage = ir::ShaderStage::Vertex;
    } else if (target == "ps_2_0") {
        stage = ir::ShaderStage::Pixel;
    } else {
        result.errors = options.sourceName + ": error: unsupported target '" + std::string(target) +
                        "'; the compiler emits vs_2_0 and ps_2_0\n";
        return result;
    }
    if (source.size() > kMaxSourceBytes) {
        result.errors = options.sourceName + ": error: the source is " +
                        std::to_string(source.size()) + " bytes; the compiler takes at most " +
                        std::to_string(kMaxSourceBytes) + "\n";
        return result;
    }
    try {
        Program program = Parse(Tokenize(source, options.macros));
        const FunctionDecl& entry = Analyze(program, std::string(entryPoint));
        LoweredProgram lowered = Lower(program, entry, stage);
        if (options.optimize) {
            FoldKnownValues(lowered);
            FuseInstructions(lowered);
            RemoveDeadCode(lowered);
        }
        // This check also runs with optimisation off. With it on, dead code has already been
        // removed and does not count towards the limit.
        if (lowered.code.size() > kMaxOptimizedInstructions) {
            throw CompileError(entry.location,
                               "the program needs " + std::to_string(lowered.code.size()) +
                                   " instructions, far more than shader model 2 allows");
        }
        if (options.optimize) {
            CoalesceCopies(lowered);
            RemoveDeadCode(lowered);
            RepackLiterals(lowered);
        }
        // Runs whether or not optimisation is on, and after the last optimising pass, so no later
        // rewrite can undo the operand forms it sets up.
        LegalizeOperands(lowered, program);
        EmittedShader shader = EmitShader(program, lowered, entry.location);
        // The result is filled only once emission has returned, so a failed compile leaves the
        // tokens empty and the counts at 0.
        result.tokens = std::move(shader.tokens);
        result.arithmeticSlots = shader.arithmeticSlots;
        result.textureSlots = shader.textureSlots;
        result.temporaries = shader.temporaries;
        result.succeeded = true;
    } catch (const CompileError& e) {
        result.errors = options.sourceName + "(" + std::to_string(e.location.line) + "," +
                        std::to_string(e.location.column) + "): error: " + e.what() + "\n";
    } catch (const std::bad_alloc&) {
        result.errors = options.sourceName + ": error: out of memory\n";
    } catch (const std::exception& e) {
        result.errors = options.sourceName + ": error: internal compiler error: " + e.what() + "\n";
    }
    return result;
}

}  // namespace hlsl
