/*
 * Parses the two stages one after the other and links them only when both pass. The first failure
 * ends the check, and glslang's log for it is appended to the caller's string.
 */
#include "fuzz/glsl_check.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>

namespace {

constexpr int kGlslVersion = 330;

// glslang's tables are made once per process.
struct Process {
    Process() { glslang::InitializeProcess(); }
    ~Process() { glslang::FinalizeProcess(); }
};

bool Parse(glslang::TShader& shader, const std::string& source, std::string& log) {
    const char* text = source.c_str();
    shader.setStrings(&text, 1);
    if (shader.parse(GetDefaultResources(), kGlslVersion, ECoreProfile, false, true, EShMsgDefault))
        return true;
    log += shader.getInfoLog();
    return false;
}

}  // namespace

bool GlslCompilesAndLinks(const std::string& vertex, const std::string& pixel, std::string& log) {
    // Made on the first call, so glslang is initialised before any shader object exists, and later
    // calls reuse it.
    static Process process;
    glslang::TShader vertexShader(EShLangVertex);
    glslang::TShader pixelShader(EShLangFragment);
    if (!Parse(vertexShader, vertex, log) || !Parse(pixelShader, pixel, log)) return false;
    // Declared after the shaders so that it is destroyed before them: it refers to them by
    // pointer.
    glslang::TProgram program;
    program.addShader(&vertexShader);
    program.addShader(&pixelShader);
    if (program.link(EShMsgDefault)) return true;
    log += program.getInfoLog();
    return false;
}
