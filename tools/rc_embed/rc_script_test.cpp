/*
 * Scripts written as string literals go into a temporary folder, ReadScript reads them from there,
 * and the result, or the text of the ScriptError, is compared with what is expected. ScriptFolder
 * is the shared fixture: its constructor lays out two shader files and two headers, Script adds
 * test.rc and returns its path, and its destructor deletes everything, so it has to live until the
 * read is over. One test also passes the result on to GenerateSource. The last test runs the built
 * tool through the shell instead and looks at its exit status, error output and output file.
 */
#include "tools/rc_embed/rc_script.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tools/rc_embed/rc_error.h"
#include "tools/rc_embed/rc_generator.h"

namespace rc {
namespace {

namespace fs = std::filesystem;

// A folder holding a script and the files it names.
class ScriptFolder {
  public:
    // The process id keeps apart test processes that run at the same time, and the counter keeps
    // apart the folders of one process, since the loops below make a new one on each pass.
    ScriptFolder() {
        static int count = 0;
        dir_ = fs::temp_directory_path() /
               ("rc-embed-" + std::to_string(getpid()) + "-" + std::to_string(count++));
        // A folder left behind by an earlier process with the same id would mix its files into
        // this test, so it is cleared first.
        fs::remove_all(dir_);
        // This creates dir_ as well. It has to come before the writes, because Write does not
        // create folders.
        fs::create_directories(dir_ / "shaders");
        // The carriage return shows whether resource bytes arrive unchanged: the first test
        // compares all four of them.
        Write("shaders/vertex.hlsl", "vs\r\n");
        Write("shaders/pixel.hlsl", "ps");
        Write("resource.h",
              "#define IDR_VERTEX_SHADER 103\n#define IDR_PIXEL_SHADER 104\n#define "
              "IDR_ACCELERATOR 101\n"
              "#define ID_TOGGLE_FULLSCREEN 101\n");
        // The lexer has no token for #, ' or ;, so the PASTE, TEXT and declaration lines check
        // that a header may hold C which the script never uses. TEXT becomes an error only once a
        // statement uses it, as one of the error cases does.
        Write(
            "keys.h",
            "#pragma once\n#define VK_RETURN 0x0D\n#define VK_F4 0x73\n#define MACRO(x) ((x) + 1)\n"
            "#define PASTE(a) a##b\n#define TEXT 'x'\nint declaration(void);\n");
    }
    ~ScriptFolder() { fs::remove_all(dir_); }

    void Write(const std::string& name, const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before a reader opens it. A file of the same name is replaced.
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    // The path returned is also the prefix expected in error messages and in the passed-over
    // entries.
    std::string Script(const std::string& text) {
        Write("test.rc", text);
        return (dir_ / "test.rc").string();
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  private:
    fs::path dir_;
};

TEST(ResourceScript, TheProgramsScriptGivesItsShadersAndAcceleratorTable) {
    ScriptFolder folder;
    // The second file name stands in the script with two backslashes. The lexer keeps both, so it
    // is up to the reader to reach shaders/pixel.hlsl from them.
    const std::string script = folder.Script(
        "#include \"resource.h\"\n"
        "#include \"keys.h\"\n"
        "/* the two shader programs\n   of the saver */\n"
        "IDR_VERTEX_SHADER BINARY \"shaders/vertex.hlsl\"\n"
        "IDR_PIXEL_SHADER  BINARY \"shaders\\\\pixel.hlsl\"  // backslashes, as on Windows\n"
        "LANGUAGE 9, 1\n"
        "IDR_ACCELERATOR ACCELERATORS\n"
        "BEGIN\n"
        "    VK_RETURN, ID_TOGGLE_FULLSCREEN, VIRTKEY, ALT\n"
        "END\n");
    // No include directories are needed: both headers are included in quotes and lie beside the
    // script.
    ResourceScript resources = ReadScript(script, {});
    ASSERT_EQ(resources.resources.size(), 2u);
    EXPECT_EQ(resources.resources[0].id, 103);
    EXPECT_EQ(resources.resources[0].typeName, "BINARY");
    EXPECT_EQ(resources.resources[0].data, (std::vector<unsigned char>{'v', 's', '\r', '\n'}));
    EXPECT_EQ(resources.resources[1].id, 104);
    EXPECT_EQ(resources.resources[1].data, (std::vector<unsigned char>{'p', 's'}));
    ASSERT_EQ(resources.acceleratorTables.size(), 1u);
    EXPECT_EQ(resources.acceleratorTables[0].id, 101);
    ASSERT_EQ(resources.acceleratorTables[0].entries.size(), 1u);
    const AcceleratorEntry& entry = resources.acceleratorTables[0].entries[0];
    EXPECT_EQ(entry.flags, 0x11);  // FVIRTKEY | FALT
    EXPECT_EQ(entry.key, 13);
    EXPECT_EQ(entry.command, 101);
    // The build must redo the embedding when any of these change.
    EXPECT_EQ(resources.dependencies.size(), 5u);
}

// The string table is built in; what only Windows reads (the icon, the manifest, version
// information) is checked and listed with the reason, its files not even opened: the icon is
// made by the Windows build alone.
TEST(ResourceScript, StringsAreReadWhatOnlyWindowsReadsIsPassedOverWithItsReason) {
    ScriptFolder folder;
    // SAME leads to TEXT and TEXT to a string, so a VALUE that uses SAME checks that expansion
    // follows the whole chain and may end in something other than a number.
    folder.Write("version.h", "#define MAJOR 1\n#define TEXT \"1.2.3\"\n#define SAME TEXT\n");
    // The folder has no missing.ico or missing.manifest, so the read can succeed only if neither
    // is needed. The line numbers expected further down count the newlines in this text and shift
    // when a line is added.
    const std::string script = folder.Script(
        "#include <windows.h>\n"
        "#include \"version.h\"\n"
        "STRINGTABLE\nBEGIN\n    1 \"Alvenor\"\n    2, \"say \"\"hi\"\"\"\nEND\n"
        "STRINGTABLE DISCARDABLE LANGUAGE 9, 1 { 0 \"\" }\n"
        "1 ICON DISCARDABLE \"missing.ico\"\n"
        "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"missing.manifest\"\n"
        "VS_VERSION_INFO VERSIONINFO\n"
        "FILEVERSION MAJOR, 2, 3, 0\nPRODUCTVERSION 1, 2\nFILEFLAGSMASK VS_FFI_FILEFLAGSMASK\n"
        "FILEOS VOS_NT_WINDOWS32\nFILETYPE VFT_APP\nFILESUBTYPE VFT2_UNKNOWN\n"
        "BEGIN\n"
        "    BLOCK \"StringFileInfo\"\n    BEGIN\n        BLOCK \"040904B0\"\n        BEGIN\n"
        "            VALUE \"FileVersion\", TEXT\n            VALUE \"ProductVersion\", SAME\n"
        "            VALUE \"Comments\", \"a\", \"b\"\n        END\n    END\n"
        "    BLOCK \"VarFileInfo\" { VALUE \"Translation\", 0x409, 1200 }\n"
        "END\n"
        "2 24 \"missing.manifest\"\n");
    // The angle-bracket include of windows.h is looked up here. The names the script leaves
    // undefined, such as RT_MANIFEST and VS_VERSION_INFO, have to come from it.
    const ResourceScript resources = ReadScript(script, {RC_EMBED_WINDOWS_HEADERS});
    ASSERT_EQ(resources.strings.size(), 3u);
    EXPECT_EQ(resources.strings[0].id, 1);
    EXPECT_EQ(resources.strings[0].text, "Alvenor");
    // The script writes this text as "say ""hi""", where each doubled quote stands for one. The
    // comma after its identifier is optional, as the entry before it shows.
    EXPECT_EQ(resources.strings[1].text, "say \"hi\"");
    // Zero is a valid string identifier, although a resource numbered 0 is refused, and an empty
    // text still makes an entry.
    EXPECT_EQ(resources.strings[2].id, 0);
    EXPECT_EQ(resources.strings[2].text, "");
    EXPECT_TRUE(resources.resources.empty());

    const std::pair<const char*, int> expected[] = {{"ICON 1", 9},
                                                    {"manifest 1 (type 24)", 10},
                                                    {"VERSIONINFO 1", 11},
                                                    {"manifest 2 (type 24)", 30}};
    // This must stop the test on a mismatch, because the loop indexes passedOver up to the
    // expected size.
    ASSERT_EQ(resources.passedOver.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(resources.passedOver[i].what, expected[i].first);
        EXPECT_EQ(resources.passedOver[i].where,
                  script + "(" + std::to_string(expected[i].second) + ")");
        EXPECT_NE(resources.passedOver[i].reason.find("not built in"), std::string::npos);
    }
    // A file that is passed over must not be listed as a dependency, or the build would wait on
    // something this program does not use.
    for (const std::string& dependency : resources.dependencies)
        EXPECT_EQ(dependency.find("missing"), std::string::npos) << dependency;
    // The generated source says what it left out, and why.
    const std::string source = GenerateSource(resources, script);
    for (const PassedOver& skipped : resources.passedOver)
        EXPECT_NE(source.find(skipped.where + ": " + skipped.what + ": " + skipped.reason),
                  std::string::npos)
            << skipped.what;
}

TEST(ResourceScript, ConditionalsExpressionsAndKeyForms) {
    ScriptFolder folder;
    // Only the #elif branch may be read: the text before it is no valid statement, and the #error
    // after it would end the read. The identifiers are expressions, one bare and one in
    // parentheses, and the bare one has to end where the type name BINARY begins.
    const std::string script = folder.Script(
        "#define BASE 100\n"
        "#ifdef APSTUDIO_INVOKED\n"
        "this is not read\n"
        "#elif defined(BASE) && BASE > 50\n"
        "BASE + 3 BINARY \"shaders/vertex.hlsl\"\n"
        "#else\n"
        "#error not here\n"
        "#endif\n"
        "(BASE | 0x200) ACCELERATORS { \"a\", 1 \n \"a\", 2, VIRTKEY \n \"^c\", 3 \n 65, 4, ASCII, "
        "ALT \n"
        "0x73, 5, VIRTKEY SHIFT CONTROL NOINVERT }\n");
    ResourceScript resources = ReadScript(script, {});
    ASSERT_EQ(resources.resources.size(), 1u);
    // BASE + 3 is 100 + 3.
    EXPECT_EQ(resources.resources[0].id, 103);
    ASSERT_EQ(resources.acceleratorTables.size(), 1u);
    // 100 is 0x64, and 0x64 | 0x200 gives 0x264.
    EXPECT_EQ(resources.acceleratorTables[0].id, 0x264);
    const auto& e = resources.acceleratorTables[0].entries;
    ASSERT_EQ(e.size(), 5u);
    // Without VIRTKEY a quoted letter is a character code, so its case is kept and no flag is set.
    EXPECT_EQ(e[0].flags, 0);
    EXPECT_EQ(e[0].key, 'a');
    EXPECT_EQ(e[1].flags, 0x01);
    EXPECT_EQ(e[1].key, 'A');  // a VIRTKEY letter is the key's code
    // The caret turns a letter into its control character: c is the third letter, so the key is 3.
    EXPECT_EQ(e[2].key, 3);
    // ALT is accepted together with ASCII, unlike SHIFT and CONTROL, which need VIRTKEY.
    EXPECT_EQ(e[3].flags, 0x10);
    // These options follow one another without commas, and each still sets its own bit, 0x0F in
    // all.
    EXPECT_EQ(e[4].flags, 0x01 | 0x02 | 0x04 | 0x08);
}

TEST(ResourceScript, ErrorsNameTheFileAndLine) {
    struct Case {
        const char* script;
        int line;
        // Only a part of the message; the file and line in front of it are checked separately.
        const char* what;
    };
    const Case cases[] = {
        {"103 BINARY \"shaders/missing.hlsl\"\n", 1, "cannot open 'shaders/missing.hlsl'"},
        {"\nIDR_VERTEX_SHADER BINARY \"shaders/vertex.hlsl\"\n", 2,
         "unknown identifier 'IDR_VERTEX_SHADER'"},
        {"#include \"nothere.h\"\n", 1, "cannot find included file 'nothere.h'"},
        {"103 BINARY shaders/vertex.hlsl\n", 1, "expected a file name in quotes"},
        {"103 BINARY \"shaders/vertex.hlsl\n", 1, "string not closed"},
        {"103 CURSOR \"shaders/vertex.hlsl\"\n", 1, "'CURSOR' resources are not supported"},
        {"DIALOG 1\n", 1, "'DIALOG' is not supported"},
        {"STRINGTABLE BEGIN 1 \"x\"\n 1 \"y\" END\n", 2, "string 1 is defined twice"},
        {"STRINGTABLE BEGIN 1 \"a\\n\" END\n", 1, "printable ASCII only"},
        {"STRINGTABLE BEGIN 1 \"caf\xc3\xa9\" END\n", 1, "printable ASCII only"},
        {"STRINGTABLE BEGIN 1 2 END\n", 1, "expected a string in quotes, found '2'"},
        {"STRINGTABLE BEGIN \"x\" END\n", 1, "expected string identifier, found a string"},
        {"STRINGTABLE 1 \"x\"\n", 1, "expected BEGIN after STRINGTABLE"},
        {"STRINGTABLE BEGIN\n 1 \"x\"\n", 2, "expected END closing the string table"},
        {"7 STRINGTABLE \"strings.txt\"\n", 1, "a string table has no identifier of its own"},
        {"1 ICON\n", 1, "expected a file name in quotes at the end of the script"},
        {"1 ICON BEGIN END\n", 1, "data inside the script is not supported"},
        {"1 ICON \"a.ico\"\n1 ICON \"b.ico\"\n", 2, "ICON 1 is defined twice"},
        {"1 24 icon.manifest\n", 1, "expected a file name in quotes"},
        {"1 VERSIONINFO FILEVERSION 1, 70000 BEGIN END\n", 1,
         "version number 70000 is out of range"},
        {"1 VERSIONINFO FILEFLAGS -1 BEGIN END\n", 1, "a number -1 is out of range"},
        {"1 VERSIONINFO FILEVERSION 1, 2, 3, 4, 5 BEGIN END\n", 1,
         "expected BEGIN after VERSIONINFO"},
        {"1 VERSIONINFO BEGIN FROB END\n", 1,
         "expected BLOCK, VALUE or END in the version information, found 'FROB'"},
        {"1 VERSIONINFO BEGIN BLOCK x BEGIN END END\n", 1, "expected a name in quotes, found 'x'"},
        {"1 VERSIONINFO BEGIN BLOCK \"x\" VALUE \"a\" END\n", 1,
         "expected BEGIN after the block's name"},
        {"1 VERSIONINFO BEGIN VALUE \"a\", UNDEFINED END\n", 1, "unknown identifier 'UNDEFINED'"},
        {"1 VERSIONINFO\nBEGIN\n BLOCK \"a\"\n BEGIN\n  VALUE \"x\", \"y\"\n END\n", 6,
         "expected END closing the version information"},
        {"1 VERSIONINFO BEGIN END\n1 VERSIONINFO { }\n", 2, "VERSIONINFO 1 is defined twice"},
        {"103 BINARY BEGIN 1 END\n", 1, "data inside the script is not supported"},
        {"103 BINARY\n", 1, "expected a file name in quotes at the end of the script"},
        {"0 BINARY \"shaders/vertex.hlsl\"\n", 1, "resource identifier 0 is out of range"},
        {"70000 BINARY \"shaders/vertex.hlsl\"\n", 1, "out of range"},
        {"103 BINARY \"shaders/vertex.hlsl\"\n\n103 binary \"shaders/pixel.hlsl\"\n", 3,
         "defined twice"},
        {"101 ACCELERATORS\nBEGIN\n 13, 101, VIRTKEY, ALTT\nEND\n", 3,
         "unknown accelerator option 'ALTT'"},
        {"101 ACCELERATORS\nBEGIN\n 13 101\nEND\n", 3, "expected ','"},
        {"101 ACCELERATORS\nBEGIN\n 13, 101\n", 3, "expected END"},
        {"101 ACCELERATORS\nBEGIN\n \"ab\", 101\nEND\n", 3, "one character"},
        {"101 ACCELERATORS\nBEGIN\n \"a\", 101, SHIFT\nEND\n", 3, "SHIFT and CONTROL need VIRTKEY"},
        {"101 ACCELERATORS 13, 101\n", 1, "expected BEGIN"},
        {"#if 1\n103 BINARY \"shaders/vertex.hlsl\"\n", 2, "#if without #endif"},
        {"#endif\n", 1, "#endif without #if"},
        {"#frobnicate\n", 1, "unknown directive '#frobnicate'"},
        {"/* never closed\n\n", 2, "comment not closed"},
        {"103 BINARY \"shaders/vertex.hlsl\" @\n", 1, "unexpected character '@'"},
        {"#define LOOP LOOP\nLOOP BINARY \"shaders/vertex.hlsl\"\n", 2, "refers to itself"},
        {"#include \"keys.h\"\nTEXT BINARY \"shaders/vertex.hlsl\"\n", 2, "'TEXT' is not a number"},
        {"(103 / 0) BINARY \"shaders/vertex.hlsl\"\n", 1, "division by zero"},
        {"#if 0xFFFFFFFF * 0xFFFFFFFF\n#endif\n", 1, "value out of range"},
        {"#if ~0xFFFFFFFF * ~0xFFFFFFFF\n#endif\n", 1, "value out of range"},
        {"103 BINARY \"\"\n", 1, "empty file name"},
        {"103 BINARY \"shaders\"\n", 1, "cannot open 'shaders'"},
    };
    for (const Case& c : cases) {
        // All cases share the assertions below, so the script text is what tells a failing one
        // from the others.
        SCOPED_TRACE(c.script);
        ScriptFolder folder;
        const std::string script = folder.Script(c.script);
        try {
            ReadScript(script, {});
            // Reached only when ReadScript returns normally. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << "accepted";
        } catch (const ScriptError& error) {
            const std::string message = error.what();
            const std::string where = script + "(" + std::to_string(c.line) + "): error: ";
            // Searching backwards from position 0 can match only at the start, so this requires
            // the message to begin with the path and line.
            EXPECT_EQ(message.rfind(where, 0), 0u) << message;
            EXPECT_NE(message.find(c.what), std::string::npos) << message;
        }
    }
}

// Each parenthesis or prefix operator is a level of recursion in the evaluator; a script of
// hundreds of thousands must be refused, not overflow the stack.
TEST(ResourceScript, DeeplyNestedExpressionsAreRefused) {
    const size_t depth = 200000;
    // The lexer has no "--" token, so the second text really is 200000 separate minus signs. The
    // blocks of the last text are never closed, so the depth limit has to act before the end of
    // the script is reached.
    const std::string nested[] = {
        "#if " + std::string(depth, '(') + "1" + std::string(depth, ')') + "\n#endif\n",
        "#if " + std::string(depth, '-') + "1\n#endif\n",
        std::string(depth, '~') + "103 BINARY \"shaders/vertex.hlsl\"\n",
        "1 VERSIONINFO BEGIN\n" +
            [&] {
                std::string blocks;
                for (size_t i = 0; i < depth; ++i) blocks += "BLOCK \"a\" BEGIN\n";
                return blocks;
            }(),
    };
    for (const std::string& text : nested) {
        ScriptFolder folder;
        try {
            ReadScript(folder.Script(text), {});
            ADD_FAILURE() << "accepted";
        } catch (const ScriptError& error) {
            // Only the reason is compared, so that an error of another kind, such as a missing
            // END, does not pass for the depth limit.
            EXPECT_NE(std::string(error.what()).find("nested too deeply"), std::string::npos)
                << error.what();
        }
    }
    ScriptFolder folder;  // a sensible depth still reads
    EXPECT_NO_THROW(
        ReadScript(folder.Script("#if " + std::string(50, '(') + "1" + std::string(50, ')') +
                                 "\n103 BINARY \"shaders/vertex.hlsl\"\n#endif\n"),
                   {}));
}

TEST(ResourceScript, SystemHeadersComeFromTheIncludeDirectories) {
    ScriptFolder folder;
    // Write needs the folder to exist. The header lies in a subfolder so that it is not found
    // beside the script.
    fs::create_directories(folder.Path("include"));
    folder.Write("include/winkeys.h", "#define VK_ESCAPE 0x1B\n");
    const std::string script =
        folder.Script("#include <winkeys.h>\n1 ACCELERATORS BEGIN VK_ESCAPE, 9, VIRTKEY END\n");
    // The same script fails here and reads below, so the include directory alone makes the
    // difference.
    EXPECT_THROW(ReadScript(script, {}), ScriptError);
    ResourceScript resources = ReadScript(script, {folder.Path("include")});
    ASSERT_EQ(resources.acceleratorTables.size(), 1u);
    EXPECT_EQ(resources.acceleratorTables[0].entries[0].key, 0x1B);
}

// The tool itself: a bad script gives one line on standard error and status 1, and no output.
TEST(RcEmbedTool, ReportsScriptErrorsAndWritesNothing) {
    ScriptFolder folder;
    const std::string script = folder.Script("\n\n103 BINARY \"shaders/gone.hlsl\"\n");
    const std::string output = folder.Path("out.cpp");
    const std::string command = std::string(RC_EMBED_PATH) + " " + script + " -o " + output +
                                " 2>" + folder.Path("err.txt");
    int status = std::system(command.c_str());
    // system returns a wait status, from which an exit code can be taken only if the process ended
    // by exiting.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream err(folder.Path("err.txt"));
    std::string line;
    std::getline(err, line);
    EXPECT_EQ(line, script + "(3): error: cannot open 'shaders/gone.hlsl': no such file");
    EXPECT_FALSE(fs::exists(output));

    // Without arguments the tool reports wrong usage with status 2, distinct from the 1 of a bad
    // script. Its message is discarded to keep it out of the test's output.
    status = std::system((std::string(RC_EMBED_PATH) + " 2>/dev/null").c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace rc
