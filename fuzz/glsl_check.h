// Checks GLSL the way a driver's compiler would, in process, through glslang: each stage
// parsed as GLSL 330 core, then the two linked as one program.
#pragma once

#include <string>

// True when `vertex` and `pixel` compile and link; otherwise false with glslang's words.
bool GlslCompilesAndLinks(const std::string& vertex, const std::string& pixel, std::string& log);
