// What a resource script defines: resources read from files, accelerator tables and string
// tables. Resource identifiers are numbers (1 to 65535) or #define'd names for numbers; file
// names are quoted and relative to the script's folder. The statements that only Windows'
// shell and loader read (icons, version information, the application manifest) are checked
// and listed as passed over, with the reason, but not built in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rc {

struct FileResource {
    uint16_t id = 0;
    uint16_t typeId = 0;   // integer type (RCDATA is 10), 0 when named
    std::string typeName;  // upper case, empty for integer types
    std::string path;      // as resolved
    std::vector<unsigned char> data;
};

struct AcceleratorEntry {
    uint8_t flags = 0;  // FVIRTKEY 0x01, FNOINVERT 0x02, FSHIFT 0x04, FCONTROL 0x08, FALT 0x10
    uint16_t key = 0;
    uint16_t command = 0;
};

struct AcceleratorTable {
    uint16_t id = 0;
    std::vector<AcceleratorEntry> entries;
};

struct StringEntry {
    uint16_t id = 0;
    std::string text;  // ASCII, as LoadStringA gives it
};

// A statement read and checked, but not built into the program.
struct PassedOver {
    std::string where;   // "file(line)"
    std::string what;    // "ICON 1"
    std::string reason;  // why the program does without it
};

struct ResourceScript {
    std::vector<FileResource> resources;
    std::vector<AcceleratorTable> acceleratorTables;
    std::vector<StringEntry> strings;  // in the order of the script
    std::vector<PassedOver> passedOver;
    std::vector<std::string> dependencies;  // every file read: script, headers, resources
};

// Reads and checks a script. Throws ScriptError ("file(line): error: what").
ResourceScript ReadScript(const std::string& scriptPath,
                          const std::vector<std::string>& includeDirectories);

}  // namespace rc
