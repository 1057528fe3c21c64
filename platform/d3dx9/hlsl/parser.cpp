/*
 * Turns a list of tokens into a Program by recursive descent, in one pass and with no error
 * recovery: the first problem throws a CompileError at the token concerned. The top level reads
 * structures, global variables and functions; function bodies go through statements down to
 * expressions, where each level of binding strength has its own step. Structure names are recorded
 * as they are declared, and telling a type from a plain name depends on that record, so a
 * structure must come before its use. All recursive parts share one nesting counter. Names in
 * expressions are not resolved here, and constructs of the language that are not handled are
 * refused by name.
 */
#include "platform/d3dx9/hlsl/parser.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace hlsl {

namespace {

// IsTypeName counts these as types, so that `int x;` reaches ParseType and is refused as an
// unsupported type instead of failing as a malformed expression.
const std::set<std::string, std::less<>> kUnsupportedTypes = {
    "int",         "uint",    "bool",    "double", "dword",  "min16float", "sampler1D", "sampler3D",
    "samplerCUBE", "texture", "Texture", "vector", "matrix", "string",     "int2",      "int3",
    "int4",        "bool2",   "bool3",   "bool4",  "uint2",  "uint3",      "uint4",
};

// Refused with their own message at the start of a statement, and as unexpected words where an
// expression should begin.
const std::set<std::string, std::less<>> kUnsupportedStatements = {
    "if", "else", "for", "while", "do", "switch", "case", "break", "continue", "discard", "goto",
};

// Words that cannot serve as a declared name or as a semantic.
const std::set<std::string, std::less<>> kReserved = {
    "struct", "return",  "static",        "const",    "uniform", "extern",
    "in",     "out",     "inout",         "register", "void",    "true",
    "false",  "typedef", "sampler_state", "inline",   "shared",  "volatile",
};

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Good for one run, since Run moves the result out. It keeps a reference to the tokens, so they
// must outlive it, and the list must not be empty.
class Parser {
  public:
    explicit Parser(const std::vector<Token>& tokens) : tokens_(tokens) {}

    Program Run() {
        // Each branch consumes at least one token or throws, so the loop always advances.
        while (!AtEnd()) {
            if (IsWord("struct")) {
                ParseStruct();
            } else if (Peek().kind == TokenKind::Punctuator && Peek().text == ";") {
                Next();
            } else {
                ParseGlobalDeclaration();
            }
        }
        // A member is not moved implicitly on return. Structure declarations sit behind
        // unique_ptr, so the pointers that types hold to them stay valid after the move.
        return std::move(program_);
    }

  private:
    // ---- token access ----
    const Token& Peek(size_t ahead = 0) const {
        // Looking past the end gives the last token again, so lookahead needs no bounds checks at
        // the call sites. An empty list would make size() - 1 wrap around; Parse refuses it
        // beforehand.
        const size_t i = std::min(pos_ + ahead, tokens_.size() - 1);
        return tokens_[i];
    }
    const Token& Next() {
        const Token& t = Peek();
        // Stays on the last token once there. The reference returned points into the token list
        // and not at the cursor, so callers can keep it while parsing on.
        if (pos_ < tokens_.size() - 1) ++pos_;
        return t;
    }
    bool AtEnd() const { return Peek().kind == TokenKind::End; }
    bool IsPunct(std::string_view p, size_t ahead = 0) const {
        return Peek(ahead).kind == TokenKind::Punctuator && Peek(ahead).text == p;
    }
    bool IsWord(std::string_view w, size_t ahead = 0) const {
        return Peek(ahead).kind == TokenKind::Identifier && Peek(ahead).text == w;
    }
    // Consumes the token only on a match, which lets callers try optional syntax and go on from
    // the same place.
    bool Accept(std::string_view p) {
        if (!IsPunct(p)) return false;
        Next();
        return true;
    }
    [[noreturn]] void Fail(const Token& at, const std::string& what) const {
        // Because this never returns, functions with a result may end in a call to it, as
        // ParseType and ParsePrimary do.
        throw CompileError(at.location, what);
    }
    static std::string Describe(const Token& t) {
        if (t.kind == TokenKind::End) return "end of file";
        return "'" + t.text + "'";
    }
    void Expect(std::string_view p) {
        if (!Accept(p))
            Fail(Peek(), "expected '" + std::string(p) + "' before " + Describe(Peek()));
    }
    const Token& ExpectIdentifier(const char* what) {
        const Token& t = Peek();
        // Type names are refused too, so a variable cannot take the name of a structure already
        // declared. Without this, IsTypeName would later read uses of that variable as a type.
        if (t.kind != TokenKind::Identifier || kReserved.count(t.text) || IsTypeName(0)) {
            Fail(t, std::string("expected ") + what + " before " + Describe(t));
        }
        return Next();
    }

    // A nesting guard for the recursive parts, so a hostile source cannot exhaust the stack.
    struct DepthGuard {
        DepthGuard(Parser& p, const Token& at) : parser(p) {
            // If this throws, the destructor does not run and the count stays raised, which has no
            // effect because the error ends the whole parse.
            if (++parser.depth_ > kMaxNestingDepth) parser.Fail(at, "source nested too deeply");
        }
        // Lowers the count on every way out of the scope, including early returns and exceptions.
        ~DepthGuard() { --parser.depth_; }
        Parser& parser;
    };

    // ---- types ----
    bool IsTypeName(size_t ahead) const {
        // Only looks and consumes nothing, so a caller can test a later token before it commits to
        // a declaration, a cast or a constructor.
        const Token& t = Peek(ahead);
        if (t.kind != TokenKind::Identifier) return false;
        return t.text == "void" || t.text == "sampler" || t.text == "sampler2D" ||
               NumericTypeFromName(t.text) || structs_.count(t.text) ||
               kUnsupportedTypes.count(t.text);
    }

    Type ParseType() {
        const Token& t = Peek();
        if (t.kind != TokenKind::Identifier) Fail(t, "expected a type before " + Describe(t));
        if (kUnsupportedTypes.count(t.text)) Fail(t, "type '" + t.text + "' is not supported");
        Next();
        if (t.text == "void") return Type::Void();
        if (t.text == "sampler" || t.text == "sampler2D") return Type::Sampler();
        if (auto numeric = NumericTypeFromName(t.text)) return *numeric;
        // The type points at the declaration owned by the program; it does not copy the fields.
        if (auto it = structs_.find(t.text); it != structs_.end()) return Type::Struct(it->second);
        Fail(t, "unknown type '" + t.text + "'");
    }

    void RefuseArray() {
        // Called after a declared name, so that `float a[4]` gets this message and not a complaint
        // about a missing semicolon.
        if (IsPunct("[")) Fail(Peek(), "arrays are not supported");
    }

    std::string ParseSemantic() {
        const Token& t = Peek();
        if (t.kind != TokenKind::Identifier || kReserved.count(t.text)) {
            Fail(t, "expected a semantic before " + Describe(t));
        }
        Next();
        // Upper case makes semantics independent of how they were typed: texcoord0 and TEXCOORD0
        // give the same string.
        return Upper(t.text);
    }

    // ---- declarations ----
    void ParseStruct() {
        const Token& keyword = Next();
        const Token& name = ExpectIdentifier("a structure name");
        if (structs_.count(name.text)) Fail(name, "redefinition of structure '" + name.text + "'");
        auto decl = std::make_unique<StructDecl>();
        decl->name = name.text;
        decl->location = keyword.location;
        Expect("{");
        while (!IsPunct("}")) {
            if (AtEnd()) Fail(Peek(), "expected '}' before end of file");
            const Token& typeToken = Peek();
            Type type = ParseType();
            if (type.base == BaseType::Void) Fail(typeToken, "a field cannot be void");
            if (type.base == BaseType::Sampler2D)
                Fail(typeToken, "a structure cannot hold a sampler");
            // One type may serve several fields, as in `float2 a, b : TEXCOORD1;`, where the
            // semantic belongs to b alone.
            do {
                const Token& fieldName = ExpectIdentifier("a field name");
                RefuseArray();
                if (decl->FieldIndex(fieldName.text) >= 0) {
                    Fail(fieldName, "redefinition of field '" + fieldName.text + "'");
                }
                StructField field{fieldName.text, type, "", fieldName.location};
                if (Accept(":")) field.semantic = ParseSemantic();
                // Counted before the field is stored, so an oversized structure is refused at the
                // field that breaks the limit.
                AddFieldSize(*decl, field);
                decl->fields.push_back(std::move(field));
            } while (Accept(","));
            Expect(";");
        }
        Expect("}");
        Expect(";");
        if (decl->fields.empty()) Fail(name, "structure '" + name.text + "' has no fields");
        // Registered only after the body is complete. A structure that names itself as a field
        // type fails with an unknown type, so structures cannot contain themselves and walks over
        // their fields end.
        structs_[decl->name] = decl.get();
        program_.structs.push_back(std::move(decl));
    }

    // Counts a field into its structure's size and depth, refusing a structure that could
    // not fit any register file or nests deeper than the compiler walks.
    void AddFieldSize(StructDecl& decl, const StructField& field) {
        decl.registers += field.type.Registers();  // each term is at most kMaxTypeRegisters
        // Checking after every field keeps the sum within twice the limit at its highest, so it
        // cannot overflow however many fields follow.
        if (decl.registers > kMaxTypeRegisters) {
            throw CompileError(field.location, "structure '" + decl.name + "' takes " +
                                                   std::to_string(decl.registers) +
                                                   " registers with field '" + field.name +
                                                   "'; no register file holds more than " +
                                                   std::to_string(kMaxTypeRegisters));
        }
        if (field.type.base == BaseType::Struct) {
            // The depth is one more than that of the deepest structure held: fields of depth 2 and
            // 3 give 4.
            decl.depth = std::max(decl.depth, field.type.structDecl->depth + 1);
            if (decl.depth > kMaxNestingDepth) {
                throw CompileError(field.location, "structure '" + decl.name +
                                                       "' nests structures more than " +
                                                       std::to_string(kMaxNestingDepth) + " deep");
            }
        }
    }

    void ParseGlobalDeclaration() {
        bool isStatic = false, isConst = false;
        // Modifiers may come in any order and may repeat.
        for (;;) {
            if (IsWord("static")) {
                isStatic = true;
            } else if (IsWord("const")) {
                isConst = true;
            } else if (IsWord("uniform") || IsWord("extern") || IsWord("inline")) {
                // The default for globals and functions anyway.
            } else {
                break;
            }
            Next();
        }
        const Token& typeToken = Peek();
        Type type = ParseType();
        const Token& name = ExpectIdentifier("a name");
        // Variables and functions begin alike, and only the parenthesis after the name tells them
        // apart. The static and const flags are not passed on for a function.
        if (IsPunct("(")) {
            ParseFunction(type, name);
            return;
        }
        // A pointer, because a reference could not be moved on to the next name in `float a, b,
        // c;`.
        const Token* current = &name;
        for (;;) {
            ParseGlobalVariable(type, typeToken, *current, isStatic, isConst);
            if (!Accept(",")) break;
            current = &ExpectIdentifier("a name");
        }
        Expect(";");
    }

    void ParseGlobalVariable(const Type& type, const Token& typeToken, const Token& name,
                             bool isStatic, bool isConst) {
        if (type.base == BaseType::Void) Fail(typeToken, "a variable cannot be void");
        if (type.base == BaseType::Struct) Fail(typeToken, "global structures are not supported");
        RefuseArray();
        auto var = std::make_unique<Variable>();
        var->kind = Variable::Kind::Global;
        var->name = name.text;
        var->type = type;
        var->location = name.location;
        var->isStatic = isStatic;
        var->isConst = isConst;
        // Annotations can follow one another, as in `float4 k : NAME : register(c3)`. If several
        // registers are given, the last one stands.
        while (Accept(":")) {
            if (IsWord("register")) {
                const Token& keyword = Next();
                Expect("(");
                const Token& reg = Peek();
                // Accepts a c or s followed by one to four digits. The length limit keeps the
                // number at 9999 or less, so stoi cannot overflow. Only the spelling is checked
                // here, not whether the register suits the type.
                if (reg.kind != TokenKind::Identifier || reg.text.size() < 2 ||
                    (reg.text[0] != 'c' && reg.text[0] != 's') ||
                    !std::all_of(
                        reg.text.begin() + 1, reg.text.end(),
                        [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }) ||
                    reg.text.size() > 5) {
                    Fail(reg, "expected a register such as c0 or s0 before " + Describe(reg));
                }
                Next();
                var->binding.set = reg.text[0];
                // For c12 the set is 'c' and the index 12.
                var->binding.index = std::stoi(reg.text.substr(1));
                Expect(")");
                (void)keyword;
            } else {
                ParseSemantic();  // a semantic on a global only names it for effects; ignored
            }
        }
        if (Accept("=")) {
            if (IsWord("sampler_state")) Fail(Peek(), "sampler_state blocks are not supported");
            // ParseAssignment stops at a comma, which here separates declarations; ParseExpression
            // would refuse it.
            var->initializer = ParseAssignment();
        }
        // Globals and functions are kept in separate sets, so this check does not object to a
        // global and a function of the same name.
        if (!globalNames_.insert(var->name).second)
            Fail(name, "redefinition of '" + var->name + "'");
        program_.globals.push_back(std::move(var));
    }

    void ParseFunction(const Type& returnType, const Token& name) {
        if (!functionNames_.insert(name.text).second)
            Fail(name, "redefinition of function '" + name.text + "'");
        auto fn = std::make_unique<FunctionDecl>();
        fn->name = name.text;
        fn->returnType = returnType;
        fn->location = name.location;
        Expect("(");
        std::unordered_set<std::string> parameterNames;
        // `(void)` means no parameters. The look at the next token leaves other uses of void to
        // the loop, which reports them.
        if (IsWord("void") && IsPunct(")", 1)) Next();
        if (!IsPunct(")")) {
            do {
                auto param = std::make_unique<Variable>();
                param->kind = Variable::Kind::Parameter;
                for (;;) {
                    // Consumed below with no other effect: the parameter keeps its initial
                    // direction.
                    if (IsWord("in")) {
                    } else if (IsWord("out")) {
                        param->direction = ParamDirection::Out;
                    } else if (IsWord("inout")) {
                        param->direction = ParamDirection::InOut;
                    } else if (IsWord("uniform")) {
                        Fail(Peek(), "uniform parameters are not supported");
                    } else if (IsWord("const")) {
                        param->isConst = true;
                    } else {
                        break;
                    }
                    Next();
                }
                const Token& typeToken = Peek();
                param->type = ParseType();
                if (param->type.base == BaseType::Void)
                    Fail(typeToken, "a parameter cannot be void");
                const Token& pname = ExpectIdentifier("a parameter name");
                RefuseArray();
                param->name = pname.text;
                param->location = pname.location;
                if (Accept(":")) param->semantic = ParseSemantic();
                if (IsPunct("=")) Fail(Peek(), "default parameter values are not supported");
                // Names need to be unique only within this function, hence the local set.
                if (!parameterNames.insert(param->name).second)
                    Fail(pname, "redefinition of parameter '" + param->name + "'");
                fn->parameters.push_back(std::move(param));
            } while (Accept(","));
        }
        Expect(")");
        if (Accept(":")) fn->returnSemantic = ParseSemantic();
        if (IsPunct(";")) Fail(Peek(), "function declarations without a body are not supported");
        if (!IsPunct("{")) Fail(Peek(), "expected '{' before " + Describe(Peek()));
        fn->body = ParseBlock();
        // Functions are stored in source order, each once its body has been parsed.
        program_.functions.push_back(std::move(fn));
    }

    // ---- statements ----
    std::unique_ptr<Stmt> ParseBlock() {
        const Token& open = Peek();
        // Blocks nest through ParseStatement without passing through an expression, so they need a
        // guard of their own.
        DepthGuard guard(*this, open);
        Expect("{");
        auto block = std::make_unique<Stmt>();
        block->kind = Stmt::Kind::Block;
        block->location = open.location;
        while (!IsPunct("}")) {
            // Without this check the end of the file would be parsed as a statement and reported
            // as a missing expression.
            if (AtEnd()) Fail(Peek(), "expected '}' before end of file");
            block->body.push_back(ParseStatement());
        }
        Expect("}");
        return block;
    }

    std::unique_ptr<Stmt> ParseStatement() {
        const Token& first = Peek();
        if (IsPunct("{")) return ParseBlock();
        auto stmt = std::make_unique<Stmt>();
        stmt->location = first.location;
        if (Accept(";")) {
            stmt->kind = Stmt::Kind::Empty;
            return stmt;
        }
        if (first.kind == TokenKind::Identifier && kUnsupportedStatements.count(first.text)) {
            Fail(first, "'" + first.text + "' statements are not supported");
        }
        if (IsWord("return")) {
            Next();
            stmt->kind = Stmt::Kind::Return;
            // A bare `return;` leaves the expression null, which later code has to allow for.
            if (!IsPunct(";")) stmt->expr = ParseExpression();
            Expect(";");
            return stmt;
        }
        bool isConst = false;
        while (IsWord("const") || IsWord("static")) {
            if (IsWord("static")) Fail(Peek(), "static local variables are not supported");
            isConst = true;
            Next();
        }
        // A type name alone is not enough: `float4 a` declares a variable, but `float4(1, 2, 3,
        // 4)` is a constructor and so an expression. After const only a declaration can follow, so
        // the lookahead is skipped.
        if (isConst || (IsTypeName(0) && Peek(1).kind == TokenKind::Identifier)) {
            stmt->kind = Stmt::Kind::Declaration;
            const Token& typeToken = Peek();
            Type type = ParseType();
            if (type.base == BaseType::Void) Fail(typeToken, "a variable cannot be void");
            if (type.base == BaseType::Sampler2D)
                Fail(typeToken, "local samplers are not supported");
            do {
                const Token& name = ExpectIdentifier("a variable name");
                RefuseArray();
                auto var = std::make_unique<Variable>();
                var->kind = Variable::Kind::Local;
                var->name = name.text;
                var->type = type;
                var->location = name.location;
                var->isConst = isConst;
                if (IsPunct(":")) Fail(Peek(), "semantics are not allowed on local variables");
                if (Accept("=")) var->initializer = ParseAssignment();
                stmt->variables.push_back(std::move(var));
            } while (Accept(","));
            Expect(";");
            return stmt;
        }
        stmt->kind = Stmt::Kind::Expression;
        stmt->expr = ParseExpression();
        Expect(";");
        return stmt;
    }

    // ---- expressions ----
    std::unique_ptr<Expr> MakeExpr(Expr::Kind kind, const Token& at) {
        auto e = std::make_unique<Expr>();
        e->kind = kind;
        e->location = at.location;
        return e;
    }

    std::unique_ptr<Expr> ParseExpression() {
        auto e = ParseAssignment();
        // Refused by name here; the caller would otherwise only report a missing semicolon or
        // parenthesis.
        if (IsPunct(",")) Fail(Peek(), "the comma operator is not supported");
        return e;
    }

    std::unique_ptr<Expr> ParseAssignment() {
        DepthGuard guard(*this, Peek());
        // Any expression is accepted on the left; whether it can be assigned to is not checked
        // here.
        auto lhs = ParseBinary(0);
        if (IsPunct("?")) Fail(Peek(), "the conditional operator '?:' is not supported");
        static const std::set<std::string, std::less<>> kAssign = {"=", "+=", "-=", "*=", "/="};
        static const std::set<std::string, std::less<>> kOtherAssign = {
            "%=", "<<=", ">>=", "&=", "|=", "^="};
        const Token& op = Peek();
        if (op.kind == TokenKind::Punctuator && kOtherAssign.count(op.text)) {
            Fail(op, "operator '" + op.text + "' is not supported");
        }
        if (op.kind == TokenKind::Punctuator && kAssign.count(op.text)) {
            Next();
            auto e = MakeExpr(Expr::Kind::Assign, op);
            // A compound assignment keeps its operator, such as "+=", as the name of the node and
            // is not expanded into a sum.
            e->name = op.text;
            e->operands.push_back(std::move(lhs));
            // Recursing on the right makes a = b = c group as a = (b = c).
            e->operands.push_back(ParseAssignment());
            return e;
        }
        return lhs;
    }

    static int Precedence(const std::string& op) {
        // Higher numbers bind tighter. Operators that are not supported are listed too, so that
        // ParseBinary recognises and names them instead of ending the expression in front of them.
        static const std::map<std::string, int, std::less<>> kTable = {
            {"||", 1}, {"&&", 2}, {"|", 3}, {"^", 4},  {"&", 5},  {"==", 6},
            {"!=", 6}, {"<", 7},  {">", 7}, {"<=", 7}, {">=", 7}, {"<<", 8},
            {">>", 8}, {"+", 9},  {"-", 9}, {"*", 10}, {"/", 10}, {"%", 10},
        };
        auto it = kTable.find(op);
        return it == kTable.end() ? -1 : it->second;
    }

    // Precedence climbing: reads an operand, then takes operators as long as they bind at least as
    // tightly as `minPrecedence`. The caller passes 0 to take them all.
    std::unique_ptr<Expr> ParseBinary(int minPrecedence) {
        auto lhs = ParseUnary();
        // A chain such as a + b + c + ... grows the tree without recursing here; it is bounded
        // all the same, since every later stage walks the tree recursively.
        int chain = 0;
        for (;;) {
            const Token& op = Peek();
            if (op.kind != TokenKind::Punctuator) return lhs;
            const int prec = Precedence(op.text);
            // The operator is left unread for an outer call with a lower minimum, or for whatever
            // follows the expression.
            if (prec < 0 || prec < minPrecedence) return lhs;
            if (op.text != "+" && op.text != "-" && op.text != "*" && op.text != "/") {
                Fail(op, "operator '" + op.text + "' is not supported");
            }
            Next();
            if (++chain + depth_ > 4 * kMaxNestingDepth) Fail(op, "expression too long");
            // Lives for one turn of the loop, so it counts the nesting of the right operand but
            // not the length of the chain, which `chain` counts.
            DepthGuard guard(*this, op);
            // The + 1 makes operators group to the left. In a - b - c the right side of the first
            // minus is read with minimum 10, so the second minus, at 9, returns to this loop and
            // gives (a - b) - c.
            auto rhs = ParseBinary(prec + 1);
            auto e = MakeExpr(Expr::Kind::Binary, op);
            e->name = op.text;
            e->operands.push_back(std::move(lhs));
            e->operands.push_back(std::move(rhs));
            lhs = std::move(e);
        }
    }

    std::unique_ptr<Expr> ParseUnary() {
        const Token& t = Peek();
        DepthGuard guard(*this, t);
        if (IsPunct("-") || IsPunct("+")) {
            Next();
            auto e = MakeExpr(Expr::Kind::Unary, t);
            e->name = t.text;
            // The operand is another unary expression, so - -x nests, -a.x negates the member, and
            // -a * b multiplies the negated a.
            e->operands.push_back(ParseUnary());
            return e;
        }
        if (IsPunct("!") || IsPunct("~") || IsPunct("++") || IsPunct("--")) {
            Fail(t, "operator '" + t.text + "' is not supported");
        }
        // A cast: "(" type ")" followed by an operand.
        if (IsPunct("(") && IsTypeName(1) && IsPunct(")", 2)) {
            Next();
            const Token& typeToken = Peek();
            Type type = ParseType();
            if (type.base == BaseType::Void || type.base == BaseType::Sampler2D) {
                Fail(typeToken, "cannot cast to '" + type.Name() + "'");
            }
            Expect(")");
            auto e = MakeExpr(Expr::Kind::Cast, t);
            e->targetType = type;
            // The cast takes only the next operand: (float3)a * b casts a and then multiplies.
            e->operands.push_back(ParseUnary());
            return e;
        }
        return ParsePostfix(ParsePrimary());
    }

    std::unique_ptr<Expr> ParsePrimary() {
        const Token& t = Peek();
        if (t.kind == TokenKind::Number) {
            Next();
            auto e = MakeExpr(Expr::Kind::Number, t);
            e->number = t.number;
            return e;
        }
        if (IsPunct("(")) {
            Next();
            // Parentheses produce no node of their own; the shape of the tree already records the
            // grouping.
            auto e = ParseExpression();
            Expect(")");
            return e;
        }
        if (t.kind == TokenKind::Identifier) {
            // Tested before the reserved words, which include both, to give the clearer message.
            if (t.text == "true" || t.text == "false") Fail(t, "boolean values are not supported");
            if (IsTypeName(0)) {
                // A constructor such as float4(x, 1.0).
                const Token& typeToken = Peek();
                Type type = ParseType();
                // Structures, samplers and void are type names as well but cannot be built from
                // arguments.
                if (!type.IsNumeric()) Fail(typeToken, "'" + type.Name() + "' has no constructor");
                auto e = MakeExpr(Expr::Kind::Constructor, typeToken);
                e->targetType = type;
                if (!IsPunct("(")) Fail(Peek(), "expected '(' after '" + type.Name() + "'");
                e->operands = ParseArguments();
                return e;
            }
            if (kReserved.count(t.text) || kUnsupportedStatements.count(t.text)) {
                Fail(t, "unexpected " + Describe(t));
            }
            Next();
            // Calls are recognised only here, directly after a plain name. A parenthesis met in
            // ParsePostfix therefore follows something that cannot be called.
            if (IsPunct("(")) {
                auto e = MakeExpr(Expr::Kind::Call, t);
                e->name = t.text;
                e->operands = ParseArguments();
                return e;
            }
            auto e = MakeExpr(Expr::Kind::Name, t);
            e->name = t.text;
            return e;
        }
        Fail(t, "expected an expression before " + Describe(t));
    }

    std::vector<std::unique_ptr<Expr>> ParseArguments() {
        Expect("(");
        std::vector<std::unique_ptr<Expr>> args;
        // Handles an empty list, so that in the loop each comma must be followed by an argument;
        // `f(a,)` fails at the closing parenthesis.
        if (Accept(")")) return args;
        do {
            args.push_back(ParseAssignment());
        } while (Accept(","));
        Expect(")");
        return args;
    }

    std::unique_ptr<Expr> ParsePostfix(std::unique_ptr<Expr> e) {
        int chain = 0;
        for (;;) {
            const Token& t = Peek();
            if (IsPunct(".")) {
                // A chain such as a.b.c nests one node per dot without recursing here, so its
                // length is limited as in ParseBinary.
                if (++chain + depth_ > 4 * kMaxNestingDepth) Fail(t, "expression too long");
                Next();
                const Token& member = Peek();
                if (member.kind != TokenKind::Identifier) {
                    Fail(member,
                         "expected a field or swizzle after '.' before " + Describe(member));
                }
                Next();
                auto m = MakeExpr(Expr::Kind::Member, member);
                // Fields and swizzles look the same at this point, and the node does not say which
                // it is. For a.b.x the outermost node is x, with b inside it and a innermost.
                m->name = member.text;
                m->operands.push_back(std::move(e));
                e = std::move(m);
            } else if (IsPunct("[")) {
                Fail(t, "indexing is not supported");
            } else if (IsPunct("++") || IsPunct("--")) {
                Fail(t, "operator '" + t.text + "' is not supported");
            } else if (IsPunct("(")) {
                Fail(t, "only named functions can be called");
            } else {
                return e;
            }
        }
    }

    const std::vector<Token>& tokens_;
    size_t pos_ = 0;
    int depth_ = 0;
    Program program_;
    // Names declared so far, so that a redefinition is found without a scan of them all.
    std::unordered_set<std::string> globalNames_, functionNames_;
    // Does not own the declarations: program_.structs does, behind unique_ptr, so the pointers
    // survive growth of that vector.
    std::map<std::string, const StructDecl*, std::less<>> structs_;
};

}  // namespace

Program Parse(const std::vector<Token>& tokens) {
    // There is no token to take a location from, so the error is placed at the start of the
    // source.
    if (tokens.empty()) throw CompileError({1, 1}, "empty token stream");
    return Parser(tokens).Run();
}

}  // namespace hlsl
