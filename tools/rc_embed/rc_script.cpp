// The statements of a resource script, over the preprocessed tokens.
#include "tools/rc_embed/rc_script.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tools/rc_embed/rc_error.h"
#include "tools/rc_embed/rc_preprocessor.h"

namespace rc {
namespace {

namespace fs = std::filesystem;

// Turns the preprocessed tokens into a ResourceScript: file resources, strings and accelerator
// tables, plus a list of statements that were checked but passed over. ReadScript runs the
// preprocessor to its end and then the Parser, whose Statement reads one resource at a time and
// hands the longer forms to a method each. The reading methods share one position in the token
// list and leave it just after what they read, so the order of their calls is the grammar. The
// first error throws a ScriptError that carries a file and line, and no partial result comes back.
const std::set<std::string> kMemoryOptions = {"PRELOAD",  "LOADONCALL",  "FIXED",
                                              "MOVEABLE", "DISCARDABLE", "PURE",
                                              "IMPURE",   "SHARED",      "NONSHARED"};
// Refused by name, because an unknown type word is otherwise taken as the name of a custom type
// and its file would be embedded as raw bytes.
const std::set<std::string> kUnsupportedTypes = {
    "CURSOR",   "BITMAP",   "DIALOG",       "DIALOGEX",    "MENU",    "MENUEX",
    "FONT",     "HTML",     "MESSAGETABLE", "TEXTINCLUDE", "DLGINIT", "TOOLBAR",
    "MANIFEST", "PLUGPLAY", "VXD",          "ANICURSOR",   "ANIICON"};
// The first two take up to four numbers separated by commas, the others one.
const std::set<std::string> kFixedVersionStatements = {
    "FILEVERSION", "PRODUCTVERSION", "FILEFLAGSMASK", "FILEFLAGS",
    "FILEOS",      "FILETYPE",       "FILESUBTYPE"};
// RT_RCDATA in Win32. The word RCDATA and the number 10 give the same type, so the check for
// duplicates treats them as one.
constexpr uint16_t kRcdata = 10;
constexpr uint16_t kManifest = 24;  // RT_MANIFEST
// Version information nests three blocks deep; far more is no real script.
constexpr int kMaxBlockDepth = 16;

// Why the statements that only Windows reads are not built in.
constexpr const char* kIconReason =
    "the icon is what Windows' shell shows for the file; the stand-in shows no program "
    "icons, so it is not built in and its file is not read";
constexpr const char* kVersionReason =
    "version information is what Windows shows in a file's properties; nothing on Linux "
    "reads it, so it is checked but not built in";
constexpr const char* kManifestReason =
    "an application manifest is read by Windows' program loader (display scaling, "
    "supported versions); the stand-in has no such loader, so it is not built in and its "
    "file is not read";

// The cast to unsigned char matters: toupper is undefined for the negative values a plain char may
// hold.
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The token list does not change once the parser is built, so references to earlier tokens stay
// valid while pos_ moves on. A parser serves for one Parse, which moves the result out.
class Parser {
  public:
    Parser(PreprocessedScript script, std::string scriptPath)
        : tokens_(std::move(script.tokens)),
          definitions_(std::move(script.definitions)),
          scriptPath_(std::move(scriptPath)) {
        // The list starts with the script and its headers; ReadResourceFile adds each resource
        // file it reads.
        result_.dependencies = std::move(script.filesRead);
    }

    // Each Statement moves pos_ forward or throws, so the loop ends.
    ResourceScript Parse() {
        while (pos_ < tokens_.size()) Statement();
        return std::move(result_);
    }

  private:
    [[noreturn]] void Fail(const Token& at, const std::string& what) {
        throw ScriptError(*at.file, at.line, what);
    }
    [[noreturn]] void FailAtEnd(const std::string& what) {
        if (tokens_.empty()) throw ScriptError(scriptPath_, 1, what);
        Fail(tokens_.back(), what + " at the end of the script");
    }

    // Looks without consuming; the caller steps over the token itself. The argument words the
    // error for a script that ends too soon.
    const Token& Peek(const char* expected) {
        if (pos_ >= tokens_.size()) FailAtEnd(std::string("expected ") + expected);
        return tokens_[pos_];
    }
    // False past the end, so callers need no bounds test of their own. Only an identifier matches:
    // a quoted "END" is text, not the end of a table.
    bool IsWord(const char* word) const {
        return pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Identifier &&
               tokens_[pos_].text == word;
    }
    bool IsPunctuation(const char* text) const {
        return pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Punctuation &&
               tokens_[pos_].text == text;
    }

    // Evaluates from pos_ and moves it past the expression. A name that has no definition is an
    // error here.
    int64_t Expression(const char* what) {
        const Token& first = Peek(what);
        if (first.kind == Token::Kind::String)
            Fail(first, std::string("expected ") + what + ", found a string");
        return EvaluateExpression(tokens_, pos_, definitions_, UnknownNames::AreErrors);
    }

    // The first token is kept before evaluation, so a range error points at where the expression
    // starts. With low = 1, the values 0 and 65536 fail and 65535 passes.
    uint16_t Number16(const char* what, int64_t low) {
        const Token& at = Peek(what);
        int64_t value = Expression(what);
        if (value < low || value > 0xFFFF)
            Fail(at, std::string(what) + " " + std::to_string(value) + " is out of range");
        return static_cast<uint16_t>(value);
    }

    // Takes in any run of these words, also an empty one, and keeps nothing of them.
    void SkipMemoryOptions() {
        while (pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Identifier &&
               kMemoryOptions.count(tokens_[pos_].text))
            ++pos_;
    }

    // The forms that start with a keyword come first, because everything after them must start
    // with a number, and Number16 would treat STRINGTABLE as a name to look up.
    void Statement() {
        const Token& first = tokens_[pos_];
        if (IsWord("STRINGTABLE")) {
            ++pos_;
            StringTable();
            return;
        }
        if (first.kind == Token::Kind::Identifier && first.text == "LANGUAGE") {
            ++pos_;
            // Checked and then dropped. Since no language is stored, it cannot tell two resources
            // with the same type and identifier apart.
            Expression("a language");
            if (!IsPunctuation(","))
                Fail(Peek("','"), "expected ',' between language and sublanguage");
            ++pos_;
            Expression("a sublanguage");
            return;
        }
        if (first.kind == Token::Kind::Identifier && kUnsupportedTypes.count(first.text))
            Fail(first, "'" + first.text + "' is not supported");
        const Token& idToken = first;
        const uint16_t id = Number16("resource identifier", 1);
        const Token& type = Peek("a resource type");
        ++pos_;
        if (type.kind == Token::Kind::Identifier && type.text == "ACCELERATORS") {
            Accelerators(idToken, id);
            return;
        }
        if (type.kind == Token::Kind::Identifier && type.text == "VERSIONINFO") {
            // Parsed in full before it is recorded, so a mistake inside it still ends the reading.
            VersionInformation();
            PassOver(idToken, "VERSIONINFO " + std::to_string(id), kVersionReason);
            return;
        }
        // Without this test the word would pass for the name of a custom type.
        if (type.kind == Token::Kind::Identifier && type.text == "STRINGTABLE")
            Fail(type, "a string table has no identifier of its own; its strings have theirs");
        if (type.kind == Token::Kind::Identifier && type.text == "ICON") {
            // Only the form of the statement is checked; the icon file need not exist.
            SkipMemoryOptions();
            FileName();
            PassOver(idToken, "ICON " + std::to_string(id), kIconReason);
            return;
        }
        // From here on the statement names a file. Its type ends up either as a number in typeId
        // or as a name in typeName.
        FileResource resource;
        resource.id = id;
        if (type.kind == Token::Kind::Identifier && kUnsupportedTypes.count(type.text)) {
            Fail(type, "'" + type.text + "' resources are not supported");
        } else if (type.kind == Token::Kind::Identifier && type.text == "RCDATA") {
            resource.typeId = kRcdata;
        } else if (type.kind == Token::Kind::Identifier && !definitions_.count(type.text)) {
            // A word without a definition is a custom type, stored in capitals so that wave and
            // WAVE are the same.
            resource.typeName = Upper(type.text);
        } else if (type.kind == Token::Kind::String) {
            if (type.text.empty()) Fail(type, "a resource type name cannot be empty");
            resource.typeName = Upper(type.text);
        } else if (type.kind == Token::Kind::Identifier || type.kind == Token::Kind::Number) {
            // Goes back to the type token so that Number16 can evaluate it. With "#define
            // RT_MANIFEST 24", the statement 1 RT_MANIFEST "app.xml" gets typeId 24.
            --pos_;
            resource.typeId = Number16("resource type", 1);
        } else {
            Fail(type, "expected a resource type, found '" + type.text + "'");
        }
        SkipMemoryOptions();
        const Token& file = FileName();
        // Comes before ReadResourceFile, so the manifest need not exist and does not become a
        // dependency.
        if (resource.typeId == kManifest && resource.typeName.empty()) {
            PassOver(idToken, "manifest " + std::to_string(id) + " (type 24)", kManifestReason);
            return;
        }
        ReadResourceFile(file, resource);
        // Only identifier and type together must be unique: 1 RCDATA and 1 WAVE can stand side by
        // side.
        for (const FileResource& other : result_.resources)
            if (other.id == resource.id && other.typeId == resource.typeId &&
                other.typeName == resource.typeName)
                Fail(idToken, "resource " + std::to_string(id) + " of this type is defined twice");
        result_.resources.push_back(std::move(resource));
    }

    // The quoted file name a resource is read from.
    const Token& FileName() {
        const Token& file = Peek("a file name in quotes");
        // Tested before the general check, which would also refuse BEGIN but with a less helpful
        // message.
        if (IsWord("BEGIN") || IsPunctuation("{"))
            Fail(file, "data inside the script is not supported; name a file");
        if (file.kind != Token::Kind::String)
            Fail(file, "expected a file name in quotes, found '" + file.text + "'");
        ++pos_;
        return file;
    }

    // The description doubles as the key for duplicates: a second "ICON 1" fails, while "ICON 2"
    // or "VERSIONINFO 1" does not clash with it.
    void PassOver(const Token& idToken, const std::string& what, const char* reason) {
        for (const PassedOver& other : result_.passedOver)
            if (other.what == what) Fail(idToken, what + " is defined twice");
        result_.passedOver.push_back(
            {*idToken.file + "(" + std::to_string(idToken.line) + ")", what, reason});
    }

    bool IsBegin() const { return IsWord("BEGIN") || IsPunctuation("{"); }
    bool IsEnd() const { return IsWord("END") || IsPunctuation("}"); }

    // CHARACTERISTICS, VERSION and LANGUAGE before a table's BEGIN change nothing here.
    void SkipOptionalStatements() {
        while (IsWord("CHARACTERISTICS") || IsWord("VERSION") || IsWord("LANGUAGE")) {
            // Noted before the word is stepped over, because LANGUAGE takes two numbers and the
            // other two words take one.
            const bool language = IsWord("LANGUAGE");
            ++pos_;
            Expression("a number");
            if (language) {
                if (!IsPunctuation(",")) Fail(Peek("','"), "expected ','");
                ++pos_;
                Expression("a sublanguage");
            }
        }
    }

    void StringTable() {
        SkipMemoryOptions();
        SkipOptionalStatements();
        if (!IsBegin()) Fail(Peek("BEGIN"), "expected BEGIN after STRINGTABLE");
        ++pos_;
        while (true) {
            if (pos_ >= tokens_.size()) FailAtEnd("expected END closing the string table");
            if (IsEnd()) {
                ++pos_;
                return;
            }
            const Token& idToken = tokens_[pos_];
            // Zero is allowed here, unlike for a resource identifier.
            const uint16_t id = Number16("string identifier", 0);
            // The comma is optional: both 7, "Open" and 7 "Open" are read.
            if (IsPunctuation(",")) ++pos_;
            const Token& text = Peek("a string in quotes");
            if (text.kind != Token::Kind::String)
                Fail(text, "expected a string in quotes, found '" + text.text + "'");
            ++pos_;
            // rc turns escapes into other characters and stores wide text in a code page; only
            // plain ASCII means the same everywhere.
            for (unsigned char c : text.text)
                if (c < 0x20 || c > 0x7E || c == '\\')
                    Fail(text, "a string holds printable ASCII only; escapes are not supported");
            // Strings of every table gather in one list, so an identifier must be unique across
            // the whole script, not just within its own table.
            for (const StringEntry& other : result_.strings)
                if (other.id == id)
                    Fail(idToken, "string " + std::to_string(id) + " is defined twice");
            result_.strings.push_back({id, text.text});
        }
    }

    // A string in quotes, or a name #define'd as one (through a few other names at most).
    bool NamesAString(const Token& token) const {
        const Token* at = &token;
        // Each step replaces a name by its one-token body. The limit ends loops such as A defined
        // as B and B as A; such a name then counts as no string.
        for (int step = 0; step < 8 && at->kind == Token::Kind::Identifier; ++step) {
            auto found = definitions_.find(at->text);
            if (found == definitions_.end() || found->second.body.size() != 1) return false;
            at = &found->second.body[0];
        }
        return at->kind == Token::Kind::String;
    }

    // Checks the range and drops the value, since nothing of the version information is kept.
    void Number32(const char* what) {
        const Token& at = Peek(what);
        const int64_t value = Expression(what);
        if (value < 0 || value > 0xFFFFFFFFLL)
            Fail(at, std::string(what) + " " + std::to_string(value) + " is out of range");
    }

    // The fixed part (FILEVERSION 1,0,0,0 and the like), then nested BLOCKs of VALUEs.
    void VersionInformation() {
        while (pos_ < tokens_.size() && tokens_[pos_].kind == Token::Kind::Identifier &&
               kFixedVersionStatements.count(tokens_[pos_].text)) {
            const std::string name = tokens_[pos_++].text;
            if (name == "FILEVERSION" || name == "PRODUCTVERSION") {
                Number16("a version number", 0);
                // Fewer than four parts pass, as in "FILEVERSION 1,0". A fifth is left unread and
                // then fails the test for BEGIN.
                for (int part = 1; part < 4 && IsPunctuation(","); ++part) {
                    ++pos_;
                    Number16("a version number", 0);
                }
            } else {
                Number32("a number");
            }
        }
        if (!IsBegin()) Fail(Peek("BEGIN"), "expected BEGIN after VERSIONINFO");
        ++pos_;
        // The BEGIN just read counts as depth 1. Two nested blocks bring it to 3, and the third
        // END brings it to 0 and ends the loop.
        for (int depth = 1; depth > 0;) {
            if (pos_ >= tokens_.size()) FailAtEnd("expected END closing the version information");
            if (IsEnd()) {
                ++pos_;
                --depth;
            } else if (IsWord("BLOCK") || IsWord("VALUE")) {
                const bool block = IsWord("BLOCK");
                ++pos_;
                const Token& name = Peek("a name in quotes");
                if (name.kind != Token::Kind::String)
                    Fail(name, "expected a name in quotes, found '" + name.text + "'");
                ++pos_;
                if (block) {
                    if (!IsBegin()) Fail(Peek("BEGIN"), "expected BEGIN after the block's name");
                    ++pos_;
                    // Because the outer BEGIN counts too, fifteen nested blocks pass and the
                    // sixteenth fails.
                    if (++depth > kMaxBlockDepth) Fail(name, "blocks nested too deeply");
                    // A block's contents are read by this same loop, not by recursion; its END
                    // lowers the depth again.
                    continue;
                }
                // A VALUE may have no values or several, each after a comma. A string is stepped
                // over as one token, while a number may be a whole expression.
                while (IsPunctuation(",")) {
                    ++pos_;
                    if (NamesAString(Peek("a value")))
                        ++pos_;
                    else
                        Number32("a value");
                }
            } else {
                Fail(tokens_[pos_],
                     "expected BLOCK, VALUE or END in the version information, "
                     "found '" +
                         tokens_[pos_].text + "'");
            }
        }
    }

    // Names are taken relative to the folder of the top script, also for statements that come from
    // an included script. With scriptPath_ "app/main.rc", the name res\a.bin becomes
    // app/res/a.bin.
    void ReadResourceFile(const Token& file, FileResource& resource) {
        std::string name = file.text;
        if (name.empty()) Fail(file, "empty file name");
        std::replace(name.begin(), name.end(), '\\', '/');
        fs::path path = fs::path(scriptPath_).parent_path() / name;
        path = path.lexically_normal();
        std::error_code ec;
        // Tested before opening, because on Linux a folder can be opened as a stream and would
        // fail only later, when read.
        if (!fs::is_regular_file(path, ec))
            Fail(file, "cannot open '" + file.text + "': no such file");
        std::ifstream in(path, std::ios::binary);
        if (!in) Fail(file, "cannot open '" + file.text + "'");
        // Stream buffer iterators copy the bytes as they are; formatted reading would skip white
        // space.
        resource.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) Fail(file, "cannot read '" + file.text + "'");
        resource.path = path.string();
        // Made absolute so that the entry holds whatever folder the build runs in.
        result_.dependencies.push_back(fs::absolute(path, ec).string());
    }

    void Accelerators(const Token& idToken, uint16_t id) {
        SkipMemoryOptions();
        SkipOptionalStatements();
        if (!IsBegin()) Fail(Peek("BEGIN"), "expected BEGIN after ACCELERATORS");
        ++pos_;
        AcceleratorTable table;
        table.id = id;
        while (true) {
            if (pos_ >= tokens_.size()) FailAtEnd("expected END closing the accelerator table");
            if (IsEnd()) {
                ++pos_;
                break;
            }
            table.entries.push_back(AcceleratorLine());
        }
        // Table identifiers are compared only with those of other accelerator tables, so a file
        // resource may use the same number.
        for (const AcceleratorTable& other : result_.acceleratorTables)
            if (other.id == id)
                Fail(idToken, "accelerator table " + std::to_string(id) + " is defined twice");
        result_.acceleratorTables.push_back(std::move(table));
    }

    // Reads one entry: key, command, options. The key is worked out last, because the meaning of a
    // quoted key depends on whether VIRTKEY follows.
    AcceleratorEntry AcceleratorLine() {
        const Token& event = tokens_[pos_];
        std::string text;
        // Stays -1 for a quoted key. Number16 returns nothing below 0, so a key of 0 is still told
        // apart from it.
        int64_t number = -1;
        if (event.kind == Token::Kind::String) {
            text = event.text;
            ++pos_;
        } else {
            number = Number16("accelerator key", 0);
        }
        if (!IsPunctuation(",")) Fail(Peek("','"), "expected ',' after the accelerator key");
        ++pos_;
        AcceleratorEntry entry;
        entry.command = Number16("command identifier", 0);
        bool virtualKey = false, ascii = false;
        // Returns whether the token was an option, and leaves pos_ to the caller. The bits are
        // those of the Win32 ACCEL flags; VIRTKEY gets its bit after the checks below.
        auto applyOption = [&](const Token& option) {
            if (option.kind != Token::Kind::Identifier) return false;
            if (option.text == "VIRTKEY")
                virtualKey = true;
            else if (option.text == "ASCII")
                ascii = true;
            else if (option.text == "NOINVERT")
                entry.flags |= 0x02;
            else if (option.text == "SHIFT")
                entry.flags |= 0x04;
            else if (option.text == "CONTROL")
                entry.flags |= 0x08;
            else if (option.text == "ALT")
                entry.flags |= 0x10;
            else
                return false;
            return true;
        };
        // Options follow commas; some scripts leave the commas out between them.
        while (IsPunctuation(",")) {
            ++pos_;
            const Token& option = Peek("an accelerator option");
            if (!applyOption(option))
                Fail(option, "unknown accelerator option '" + option.text + "'");
            // Further options may follow without commas. The first token that is none, such as END
            // or the next entry's VK_F1, ends the run and is not consumed.
            ++pos_;
            while (pos_ < tokens_.size() && applyOption(tokens_[pos_])) ++pos_;
        }
        if (virtualKey && ascii) Fail(event, "an accelerator is either VIRTKEY or ASCII");
        // 0x0C is SHIFT (0x04) and CONTROL (0x08) together; ALT is allowed without VIRTKEY.
        if (!virtualKey && (entry.flags & 0x0C)) Fail(event, "SHIFT and CONTROL need VIRTKEY");
        if (virtualKey) entry.flags |= 0x01;
        if (number >= 0) {
            entry.key = static_cast<uint16_t>(number);
        } else if (text.size() == 1) {
            const unsigned char c = static_cast<unsigned char>(text[0]);
            // Virtual-key codes of letters equal their capitals, so "a" with VIRTKEY and CONTROL
            // gives key 0x41 and the flag bits 0x09. Without VIRTKEY the case is kept, and "a"
            // gives 0x61.
            entry.key = virtualKey ? static_cast<uint16_t>(std::toupper(c)) : c;
        } else if (text.size() == 2 && text[0] == '^' &&
                   std::isalpha(static_cast<unsigned char>(text[1]))) {
            if (virtualKey) Fail(event, "a \"^X\" key is a control character, not a VIRTKEY");
            // Control characters count from A = 1, so "^C" and "^c" both give 3.
            entry.key =
                static_cast<uint16_t>(std::toupper(static_cast<unsigned char>(text[1])) - 'A' + 1);
        } else {
            Fail(event, "a key in quotes is one character, or ^ and a letter");
        }
        return entry;
    }

    std::vector<Token> tokens_;
    Definitions definitions_;
    std::string scriptPath_;
    // Index of the next unread token; equal to the size of tokens_ once the script is used up.
    size_t pos_ = 0;
    ResourceScript result_;
};

}  // namespace

// Preprocessing is finished before parsing starts, so a #define further down also serves the
// statements above it. A ScriptError from either stage passes through to the caller.
ResourceScript ReadScript(const std::string& scriptPath,
                          const std::vector<std::string>& includeDirectories) {
    Parser parser(Preprocess(scriptPath, includeDirectories), scriptPath);
    return parser.Parse();
}

}  // namespace rc
