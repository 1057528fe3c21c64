// rc_embed SCRIPT.rc -o OUTPUT.cpp [-I DIR]... [--depfile FILE]
// Builds the resources a resource script names into a C++ source file. Errors in the script
// are reported as "file(line): error: what", with exit status 1; bad usage gives status 2.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/files/output_file.h"
#include "tools/rc_embed/rc_error.h"
#include "tools/rc_embed/rc_generator.h"
#include "tools/rc_embed/rc_script.h"

namespace {

int Usage(const char* why) {
    std::fprintf(
        stderr,
        "rc_embed: %s\nusage: rc_embed SCRIPT.rc -o OUTPUT.cpp [-I DIR]... [--depfile FILE]\n",
        why);
    return 2;
}

// Written whole or not at all (see platform/files/output_file.h).
bool WriteFile(const std::string& path, const std::string& text) {
    std::string error;
    if (files::WriteWholeFile(path, text, error)) return true;
    std::fprintf(stderr, "rc_embed: %s\n", error.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::string script, output, depfile;
    std::vector<std::string> includeDirectories;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "-o" && hasValue)
            output = argv[++i];
        else if (argument == "-I" && hasValue)
            includeDirectories.push_back(argv[++i]);
        else if (argument.rfind("-I", 0) == 0 && argument.size() > 2)
            includeDirectories.push_back(argument.substr(2));
        else if (argument == "--depfile" && hasValue)
            depfile = argv[++i];
        else if (!argument.empty() && argument[0] != '-' && script.empty())
            script = argument;
        else
            return Usage(("unexpected argument '" + argument + "'").c_str());
    }
    if (script.empty() || output.empty()) return Usage("a script and -o OUTPUT are needed");

    try {
        rc::ResourceScript resources = rc::ReadScript(script, includeDirectories);
        if (!WriteFile(output, rc::GenerateSource(resources, script))) return 1;
        if (!depfile.empty() &&
            !WriteFile(depfile, rc::GenerateDepfile(output, resources.dependencies)))
            return 1;
    } catch (const rc::ScriptError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: error: %s\n", script.c_str(), error.what());
        return 1;
    }
    return 0;
}
