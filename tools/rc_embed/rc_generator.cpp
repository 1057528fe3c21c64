// Writing the generated source: plain arrays, so the compiler needs no help from us.
#include "tools/rc_embed/rc_generator.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace rc {
namespace {

// A C string literal, every byte outside letters and digits written in octal.
std::string Literal(const std::string& text) {
    // Octal escapes end after three digits, so a digit that follows stays separate: "%1" becomes
    // \0451, read as \045 and then 1. A hexadecimal escape would swallow such a digit.
    std::string out = "\"";
    // Unsigned, because isalnum is undefined for negative values and a byte above 127 must print
    // as three octal digits, such as \377.
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '_' || c == ' ') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", c);
            out += escaped;
        }
    }
    return out + "\"";
}

// A comment line safe whatever the file name holds.
std::string CommentText(const std::string& text) {
    std::string out;
    // A line break in the name would end the comment and turn the rest into code, so control
    // characters become '?'.
    for (unsigned char c : text) out += (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    return out;
}

std::string EscapeForMake(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') out += '\\';
        if (c == '$') out += '$';
        out += c;
    }
    return out;
}

}  // namespace

// Writes the data arrays first, then the tables that point to them, and last the set that points
// to the tables, since C++ needs each name declared before its use. The loops over the same list
// must number alike: the index `i` ties kData0 to its row in kResources.
std::string GenerateSource(const ResourceScript& script, const std::string& scriptName) {
    std::ostringstream out;
    out << "// Made by rc_embed from " << CommentText(scriptName)
        << "; edit the script, not this file.\n"
        << "#include \"platform/win32/embedded_resources.h\"\n\n";
    if (!script.passedOver.empty()) {
        out << "// Read from the script but not built in:\n";
        for (const PassedOver& skipped : script.passedOver)
            out << "//   " << CommentText(skipped.where) << ": " << skipped.what << ": "
                << skipped.reason << "\n";
        out << "\n";
    }
    out << "namespace {\n\n";
    for (size_t i = 0; i < script.resources.size(); ++i) {
        const FileResource& resource = script.resources[i];
        out << "// " << CommentText(resource.path) << "\n";
        // One byte more than the file, so that an empty file still makes an array.
        out << "const unsigned char kData" << i << "[" << resource.data.size() + 1 << "] = {";
        for (size_t b = 0; b < resource.data.size(); ++b) {
            if (b % 16 == 0) out << "\n    ";
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x,", resource.data[b]);
            out << hex;
        }
        // This closing zero is the extra byte. It is not part of the resource: kResources gives
        // the size without it, so an empty file has an array of one byte and size 0.
        out << "\n    0x00};\n\n";
    }
    for (size_t i = 0; i < script.acceleratorTables.size(); ++i) {
        const AcceleratorTable& table = script.acceleratorTables[i];
        // An array without elements is not valid C++. Skipping leaves a gap in the numbering,
        // which does no harm: the table row below says nullptr for this index.
        if (table.entries.empty()) continue;
        out << "const ACCEL kAccelerators" << i << "[] = {\n";
        // The cast makes byte-sized flags print as a number and not as a character.
        for (const AcceleratorEntry& entry : table.entries)
            out << "    {" << static_cast<int>(entry.flags) << ", " << entry.key << ", "
                << entry.command << "},\n";
        out << "};\n\n";
    }
    if (!script.resources.empty()) {
        out << "const winsim::EmbeddedResource kResources[] = {\n";
        for (size_t i = 0; i < script.resources.size(); ++i) {
            const FileResource& resource = script.resources[i];
            // A type is given either by number or by name; nullptr in the name's place says that
            // the number counts.
            out << "    {" << resource.id << ", " << resource.typeId << ", "
                << (resource.typeName.empty() ? std::string("nullptr") : Literal(resource.typeName))
                << ", kData" << i << ", " << resource.data.size() << "},\n";
        }
        out << "};\n\n";
    }
    if (!script.acceleratorTables.empty()) {
        out << "const winsim::EmbeddedAcceleratorTable kAcceleratorTables[] = {\n";
        for (size_t i = 0; i < script.acceleratorTables.size(); ++i) {
            const AcceleratorTable& table = script.acceleratorTables[i];
            out << "    {" << table.id << ", "
                << (table.entries.empty() ? std::string("nullptr")
                                          : "kAccelerators" + std::to_string(i))
                << ", " << table.entries.size() << "},\n";
        }
        out << "};\n\n";
    }
    if (!script.strings.empty()) {
        out << "const winsim::EmbeddedString kStrings[] = {\n";
        // The length is that of the text itself, not of its escaped form: "%a" counts 2, though
        // its literal holds five characters between the quotes.
        for (const StringEntry& entry : script.strings)
            out << "    {" << entry.id << ", " << Literal(entry.text) << ", " << entry.text.size()
                << "},\n";
        out << "};\n\n";
    }
    // Three pairs of pointer and count, in the order the set's fields expect. An empty list gets
    // nullptr and 0, because its array was not written above.
    out << "const winsim::EmbeddedResourceSet kSet{"
        << (script.resources.empty() ? "nullptr" : "kResources") << ", " << script.resources.size()
        << ", " << (script.acceleratorTables.empty() ? "nullptr" : "kAcceleratorTables") << ", "
        << script.acceleratorTables.size() << ", "
        << (script.strings.empty() ? "nullptr" : "kStrings") << ", " << script.strings.size()
        << "};\n"
        << "const winsim::EmbeddedResourceRegistration kRegistration(kSet);\n\n"
        << "}  // namespace\n";
    return out.str();
}

// Makes one rule with the target before the colon and each dependency on its own line, joined by a
// backslash at the line's end. Without dependencies just "target:" remains.
std::string GenerateDepfile(const std::string& target,
                            const std::vector<std::string>& dependencies) {
    std::string out = EscapeForMake(target) + ":";
    for (const std::string& dependency : dependencies) out += " \\\n  " + EscapeForMake(dependency);
    return out + "\n";
}

}  // namespace rc
