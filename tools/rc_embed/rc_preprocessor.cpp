// Reads the script and its headers line by line.
#include "tools/rc_embed/rc_preprocessor.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "tools/rc_embed/rc_error.h"

namespace rc {
namespace {

namespace fs = std::filesystem;

// Turns a script and what it includes into one flat list of tokens plus a table of defined names.
// ReadFile joins continued lines, strips comments, then hands a line to Directive or tokenizes it;
// Directive may call Include, which calls ReadFile again one level deeper. Tokens, definitions and
// the list of files gather in one result shared by that recursion, while the stack of open
// conditionals belongs to a single file. Names in tokens and macro bodies stay unexpanded, so the
// parser later looks them up in the definitions as they stand after the last line.
constexpr int kMaxIncludeDepth = 32;

// One open #if. For #if 0, #elif 1, #else the active field goes false, true, false, and taken is
// set from the #elif on, which keeps the #else out.
struct Conditional {
    bool active;  // lines are taken
    bool taken;   // some branch was taken already
    // Remembered from the time of the #if, so an #elif or #else inside a skipped region stays
    // skipped whatever its own condition says.
    bool parentActive;
    bool sawElse;
};

// ReadFile is called for the top script first, and Take once after it, because Take moves the
// result out.
class Preprocessor {
  public:
    explicit Preprocessor(const std::vector<std::string>& includeDirectories)
        : includeDirectories_(includeDirectories) {
        // As rc and windres define it: headers give scripts the forms a script can read.
        static const auto builtIn = std::make_shared<const std::string>("<built-in>");
        // Set before the first line is read. The body is the number 1, so the name works in #if as
        // well as in #ifdef.
        result_.definitions["RC_INVOKED"].body = {Token{Token::Kind::Number, "1", builtIn, 0}};
    }

    // A script gives tokens and definitions, a header definitions only; scriptMode tells which.
    // includedFrom is the place of the #include, which gets the blame when the file does not open;
    // null means the top script.
    void ReadFile(const std::string& path, bool scriptMode, int depth, const Token* includedFrom) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            if (includedFrom)
                throw ScriptError(*includedFrom->file, includedFrom->line,
                                  "cannot open included file '" + path + "'");
            throw ScriptError(path, 0, "cannot open the script");
        }
        // The canonical path folds links and "..", so a header reached by two spellings counts as
        // one file. If it cannot be worked out, the path as given serves instead.
        std::error_code ec;
        std::string canonical = fs::weakly_canonical(path, ec).string();
        if (ec) canonical = path;
        // This also ends headers that include each other. Scripts do not enter the set, so an .rc2
        // included twice gives its tokens twice.
        if (!scriptMode && !headersRead_.insert(canonical).second) return;  // headers count once
        result_.filesRead.push_back(canonical);
        // Shared, because tokens outlive this call and errors about them still cite the file.
        auto file = std::make_shared<const std::string>(path);

        std::vector<Conditional> conditionals;
        bool inComment = false;
        std::string raw;
        int lineNumber = 0;
        while (std::getline(in, raw)) {
            ++lineNumber;
            // A joined line is reported under the number of its first physical line.
            const int firstLine = lineNumber;
            // Lines ending in a backslash go on.
            while (!raw.empty() && (raw.back() == '\\' || (raw.back() == '\r' && raw.size() > 1 &&
                                                           raw[raw.size() - 2] == '\\'))) {
                // In a CRLF file the backslash sits before the carriage return, so both must go
                // before the next line is added. If the file ends here, the text so far is kept
                // without its backslash.
                if (raw.back() == '\r') raw.pop_back();
                raw.pop_back();
                std::string next;
                if (!std::getline(in, next)) break;
                ++lineNumber;
                raw += next;
            }
            // Joining comes before stripping, so a // comment that ends in a backslash takes in
            // the next line too, as in C.
            const std::string line = StripComments(raw, inComment, *file, firstLine);
            size_t first = line.find_first_not_of(" \t\r\f\v");
            const bool active = conditionals.empty() || conditionals.back().active;
            // Directives are looked at in skipped regions too; otherwise a nested #endif there
            // would close the wrong #if.
            if (first != std::string::npos && line[first] == '#') {
                Directive(line.substr(first + 1), file, firstLine, scriptMode, depth, conditionals);
                continue;
            }
            // This is where a header's declarations drop out: only its directives have any effect.
            if (!active || !scriptMode || first == std::string::npos) continue;
            for (Token& token : Tokenize(line, file, firstLine))
                result_.tokens.push_back(std::move(token));
        }
        // A comment or an #if must close in the file that opened it, since both states are local
        // to this call.
        if (inComment)
            throw ScriptError(*file, lineNumber, "comment not closed before the end of the file");
        if (!conditionals.empty()) throw ScriptError(*file, lineNumber, "#if without #endif");
    }

    PreprocessedScript Take() { return std::move(result_); }

  private:
    // Removes // and /* */ comments (which may span lines) outside strings.
    static std::string StripComments(const std::string& raw, bool& inComment,
                                     const std::string& file, int line) {
        std::string out;
        // Starts afresh with each line, so a quote left open does not reach into the next one. A
        // doubled quote closes and reopens the string, which leaves the text as it was.
        bool inString = false;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (inComment) {
                if (raw.compare(i, 2, "*/") == 0) {
                    inComment = false;
                    ++i;
                    out += ' ';
                }
                continue;
            }
            if (inString) {
                out += raw[i];
                if (raw[i] == '"') inString = false;
                continue;
            }
            if (raw[i] == '"') {
                inString = true;
                out += raw[i];
            } else if (raw.compare(i, 2, "//") == 0) {
                break;
            } else if (raw.compare(i, 2, "/*") == 0) {
                inComment = true;
                ++i;
            } else {
                out += raw[i];
            }
        }
        (void)file;
        (void)line;
        return out;
    }

    // The text starts after the #. Conditionals are handled before the test for an active region
    // and the rest after it, so skipped code keeps its nesting but defines and includes nothing.
    void Directive(const std::string& text, const std::shared_ptr<const std::string>& file,
                   int line, bool scriptMode, int depth, std::vector<Conditional>& conditionals) {
        size_t nameEnd = 0;
        while (nameEnd < text.size() && (text[nameEnd] == ' ' || text[nameEnd] == '\t')) ++nameEnd;
        size_t nameStart = nameEnd;
        while (nameEnd < text.size() && std::isalpha(static_cast<unsigned char>(text[nameEnd])))
            ++nameEnd;
        const std::string name = text.substr(nameStart, nameEnd - nameStart);
        const std::string rest = text.substr(nameEnd);
        const bool active = conditionals.empty() || conditionals.back().active;

        if (name == "if" || name == "ifdef" || name == "ifndef") {
            bool condition = false;
            // A condition in a skipped region is not even tokenized, so a malformed one there
            // raises no error.
            if (active) {
                std::vector<Token> tokens = Tokenize(rest, file, line);
                if (name == "if") {
                    condition = Condition(tokens, file, line);
                } else {
                    if (tokens.size() != 1 || tokens[0].kind != Token::Kind::Identifier)
                        throw ScriptError(*file, line, "#" + name + " needs one name");
                    condition =
                        result_.definitions.count(tokens[0].text) == (name == "ifdef" ? 1u : 0u);
                }
            }
            conditionals.push_back(Conditional{active && condition, condition, active, false});
            return;
        }
        if (name == "elif" || name == "else" || name == "endif") {
            if (conditionals.empty()) throw ScriptError(*file, line, "#" + name + " without #if");
            Conditional& c = conditionals.back();
            if (name == "endif") {
                conditionals.pop_back();
            } else if (c.sawElse) {
                throw ScriptError(*file, line, "#" + name + " after #else");
            } else if (name == "else") {
                c.sawElse = true;
                // Must be worked out before taken is set below, or no #else would become active.
                c.active = c.parentActive && !c.taken;
                c.taken = true;
            } else {
                // The order of the tests matters: once a branch was taken, the rest of the line is
                // neither tokenized nor evaluated.
                bool condition =
                    c.parentActive && !c.taken && Condition(Tokenize(rest, file, line), file, line);
                c.active = condition;
                c.taken = c.taken || condition;
            }
            return;
        }
        if (!active) return;
        if (name == "define") {
            size_t start = rest.find_first_not_of(" \t");
            // Without a name both positions are npos: the loop does not run, and the test after it
            // stops before reading rest[start].
            size_t end = start;
            while (end < rest.size() &&
                   (std::isalnum(static_cast<unsigned char>(rest[end])) || rest[end] == '_'))
                ++end;
            if (start == std::string::npos || start == end ||
                std::isdigit(static_cast<unsigned char>(rest[start])))
                throw ScriptError(*file, line, "#define needs a name");
            // Macros with parameters compute nothing a resource needs; they are left out.
            if (end < rest.size() && rest[end] == '(') return;
            // The parenthesis counts only when it touches the name: "#define A(x)" has returned by
            // now, while "#define A (1)" gets here and keeps its body.
            Definition definition;
            try {
                definition.body = Tokenize(rest.substr(end), file, line);
            } catch (const ScriptError& error) {
                // A header may define things that are no number at all; only using them is wrong.
                if (scriptMode) throw;
                definition.unusable = error.what();
            }
            // A second #define of the same name replaces the first without a message.
            result_.definitions[rest.substr(start, end - start)] = std::move(definition);
        } else if (name == "undef") {
            std::vector<Token> tokens = Tokenize(rest, file, line);
            if (tokens.size() != 1 || tokens[0].kind != Token::Kind::Identifier)
                throw ScriptError(*file, line, "#undef needs one name");
            result_.definitions.erase(tokens[0].text);
        } else if (name == "include") {
            Include(rest, file, line, depth, scriptMode);
        } else if (name == "pragma" || name == "line" || name.empty()) {
            // Code pages, "once" and line markers change nothing here.
        } else if (name == "error") {
            throw ScriptError(*file, line, "#error" + rest);
        } else if (scriptMode) {
            throw ScriptError(*file, line, "unknown directive '#" + name + "'");
        }
        // Headers may hold other C preprocessor lines; they define nothing for us.
    }

    // The whole line must be one expression, so leftover tokens are an error. A name without a
    // definition counts as 0, unlike in the parser, where it is an error.
    bool Condition(const std::vector<Token>& tokens, const std::shared_ptr<const std::string>& file,
                   int line) {
        if (tokens.empty()) throw ScriptError(*file, line, "#if needs a condition");
        size_t pos = 0;
        int64_t value = EvaluateExpression(tokens, pos, result_.definitions, UnknownNames::AreZero);
        if (pos != tokens.size())
            throw ScriptError(*file, line,
                              "unexpected '" + tokens[pos].text + "' in the condition");
        return value != 0;
    }

    void Include(const std::string& rest, const std::shared_ptr<const std::string>& file, int line,
                 int depth, bool scriptMode) {
        size_t open = rest.find_first_not_of(" \t");
        if (open == std::string::npos || (rest[open] != '"' && rest[open] != '<'))
            throw ScriptError(*file, line, "#include needs \"file\" or <file>");
        const char close = rest[open] == '"' ? '"' : '>';
        size_t end = rest.find(close, open + 1);
        if (end == std::string::npos)
            throw ScriptError(*file, line, "#include file name not closed");
        const std::string name = rest.substr(open + 1, end - open - 1);
        // The top script has depth 0, so a file at depth 32 can include nothing more. This is what
        // stops a script that includes itself, as only headers are remembered.
        if (depth >= kMaxIncludeDepth) throw ScriptError(*file, line, "includes nest too deeply");

        std::vector<fs::path> candidates;
        if (close == '"') candidates.push_back(fs::path(*file).parent_path() / name);
        for (const std::string& dir : includeDirectories_)
            candidates.push_back(fs::path(dir) / name);
        for (const fs::path& candidate : candidates) {
            std::error_code ec;
            if (!fs::is_regular_file(candidate, ec)) continue;
            const std::string extension = candidate.extension().string();
            // The extension decides the mode, whoever does the including: strings.rc2 gives
            // tokens, resource.h only definitions.
            const bool script = extension == ".rc" || extension == ".rc2";
            // Holds nothing but the place of the #include, for the error ReadFile raises if the
            // file does not open.
            Token from{Token::Kind::Punctuation, "", file, line};
            ReadFile(candidate.string(), script, depth + 1, &from);
            return;
        }
        // A header's own system includes (<cstddef> and the like) define nothing a script uses.
        if (!scriptMode && close == '>') return;
        throw ScriptError(*file, line, "cannot find included file '" + name + "'");
    }

    // A reference, so the caller's list must outlive this object.
    const std::vector<std::string>& includeDirectories_;
    PreprocessedScript result_;
    std::set<std::string> headersRead_;
};

}  // namespace

// The top script is read in script mode whatever its extension.
PreprocessedScript Preprocess(const std::string& scriptPath,
                              const std::vector<std::string>& includeDirectories) {
    Preprocessor preprocessor(includeDirectories);
    preprocessor.ReadFile(scriptPath, true, 0, nullptr);
    return preprocessor.Take();
}

}  // namespace rc
