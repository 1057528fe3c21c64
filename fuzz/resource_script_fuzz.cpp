// The resource-script reader of rc_embed on arbitrary scripts. The script is read from a
// scratch folder laid out like the repository (the saver's headers, the script it includes and
// a few small files it may name), with the stand-in's headers on the include path. A script is
// either read and turned into C++ source, or refused with a ScriptError; nothing else may
// escape.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "tools/rc_embed/rc_error.h"
#include "tools/rc_embed/rc_generator.h"
#include "tools/rc_embed/rc_script.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) FuzzFailure("cannot write the scratch folder");
}

void CopyFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) FuzzFailure("cannot copy a file into the scratch folder");
}

struct ScratchFolder {
    fs::path root;
    fs::path script;

    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "rc-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) FuzzFailure("no scratch folder");
        root = pattern;
        const fs::path source = ALVENOR_SOURCE_DIR;
        fs::create_directories(root / "resources");
        fs::create_directories(root / "shaders");
        CopyFile(source / "resources/resource.h", root / "resources/resource.h");
        CopyFile(source / "resources/runtime.rc", root / "resources/runtime.rc");
        const char version[] =
            "#define ALVENOR_VERSION_MAJOR 1\n#define ALVENOR_VERSION_MINOR 2\n"
            "#define ALVENOR_VERSION_PATCH 3\n#define ALVENOR_VERSION_TEXT \"1.2.3\"\n";
        WriteFile(root / "resources/alvenor_version.h", version, sizeof(version) - 1);
        CopyFile(source / "tools/rc_embed/testdata/fixture_ids.h",
                 root / "resources/fixture_ids.h");
        const char text[] = "float4 main() : COLOR { return 0; }\r\n";
        for (const char* name :
             {"resources/vertex.txt", "shaders/vertex.hlsl", "shaders/pixel.hlsl"})
            WriteFile(root / name, text, sizeof(text) - 1);
        WriteFile(root / "resources/empty.bin", "", 0);
        script = root / "resources/script.rc";
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static ScratchFolder folder;
    static const std::vector<std::string> includeDirectories = {std::string(ALVENOR_SOURCE_DIR) +
                                                                "/platform/include"};
    WriteFile(folder.script, data, size);
    try {
        const rc::ResourceScript resources =
            rc::ReadScript(folder.script.string(), includeDirectories);
        if (resources.dependencies.empty()) FuzzFailure("a read script lists no dependency");
        if (rc::GenerateSource(resources, folder.script.string()).empty())
            FuzzFailure("no source generated");
    } catch (const rc::ScriptError&) {
        // refused with a message naming the file and line: the expected way to fail
    }
    return 0;
}
