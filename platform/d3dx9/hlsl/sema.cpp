/*
 * Checks a parsed program and fills in its syntax tree: names are tied to their declarations,
 * expressions get a type, and swizzles, fields, intrinsics and calls are resolved in place.
 * Globals are handled first, then functions in source order, and last the signature of the entry
 * point. Each function's body is walked statement by statement, and expressions bottom up, so an
 * operand's type is known before its parent needs it. A scope stack, a map of finished functions
 * and a pointer to the function being checked are shared by these steps. The first violation ends
 * the pass with a CompileError, leaving the tree only partly filled in.
 */
#include "platform/d3dx9/hlsl/sema.h"

#include <algorithm>
#include <map>
#include <vector>

namespace hlsl {

// Decides conversions that need no cast. Vectors may shrink but not grow: float4 to float3 passes
// since 4 >= 3, float3 to float4 fails. A vector also converts to a scalar by the same rule.
// Structures and samplers convert only to an equal type.
bool IsImplicitlyConvertible(const Type& from, const Type& to) {
    if (from == to) return true;
    if (!from.IsNumeric() || !to.IsNumeric()) return false;
    if (from.IsScalar()) return true;  // widens to every numeric type
    // Matrices are compared by rows and columns, not by size: float4x4 to float3x3 passes, but
    // float4x2 to float2x4 fails on 2 < 4 columns although both hold eight values. This test has
    // to precede the component count below, which would let a matrix turn into a vector.
    if (from.isMatrix || to.isMatrix)
        return from.isMatrix && to.isMatrix && from.rows >= to.rows && from.cols >= to.cols;
    return from.Components() >= to.Components();  // vectors are cut to the shorter length
}

// Accepts whatever is implicitly convertible, plus a scalar cast to a structure. The scalar may be
// any scalar expression, not just 0. A structure with a sampler or another structure among its
// fields is refused, because the field test does not descend.
bool IsExplicitlyConvertible(const Type& from, const Type& to) {
    if (IsImplicitlyConvertible(from, to)) return true;
    if (to.base == BaseType::Struct && from.IsScalar()) {
        // (T)0 fills every numeric field of a structure.
        return std::all_of(to.structDecl->fields.begin(), to.structDecl->fields.end(),
                           [](const StructField& f) { return f.type.IsNumeric(); });
    }
    return false;
}

namespace {

// Built by appending: GCC 12 warns falsely about "'" + std::string chains in some places.
std::string Quoted(const std::string& s) {
    std::string r;
    r.reserve(s.size() + 2);
    r += '\'';
    r += s;
    r += '\'';
    return r;
}

struct IntrinsicInfo {
    Intrinsic id;
    int argumentCount;
};

// Maps the source spelling to the intrinsic and its exact argument count. Names listed here cannot
// be used for variables either, as Declare refuses them. An entry without its own case in
// CheckIntrinsic falls to the default there, which looks at the first argument only, so an
// intrinsic with more arguments needs a case too.
const std::map<std::string, IntrinsicInfo, std::less<>> kIntrinsics = {
    {"dot", {Intrinsic::Dot, 2}},           {"log", {Intrinsic::Log, 1}},
    {"log2", {Intrinsic::Log2, 1}},         {"exp", {Intrinsic::Exp, 1}},
    {"exp2", {Intrinsic::Exp2, 1}},         {"abs", {Intrinsic::Abs, 1}},
    {"frac", {Intrinsic::Frac, 1}},         {"min", {Intrinsic::Min, 2}},
    {"max", {Intrinsic::Max, 2}},           {"sqrt", {Intrinsic::Sqrt, 1}},
    {"rsqrt", {Intrinsic::Rsqrt, 1}},       {"pow", {Intrinsic::Pow, 2}},
    {"saturate", {Intrinsic::Saturate, 1}}, {"lerp", {Intrinsic::Lerp, 3}},
    {"mul", {Intrinsic::Mul, 2}},           {"tex2D", {Intrinsic::Tex2D, 2}},
};

// Searches nested blocks as well as the statement itself. Finding a return anywhere is enough
// because the language accepted by the parser has no control flow that could skip it.
bool ContainsReturn(const Stmt& s) {
    if (s.kind == Stmt::Kind::Return) return true;
    return std::any_of(s.body.begin(), s.body.end(),
                       [](const auto& c) { return ContainsReturn(*c); });
}

// Holds the state of a single pass. Run pushes the global scope and leaves it in place, and an
// exception leaves the scopes, depth and current function as they were at that point, so an
// instance serves one run and is then dropped.
class Analyzer {
  public:
    explicit Analyzer(Program& program) : program_(program) {}

    const FunctionDecl& Run(const std::string& entryName) {
        scopes_.emplace_back();
        for (auto& g : program_.globals) {
            if (g->initializer) {
                // The initializer is checked before the global is declared, so it can use earlier
                // globals but not itself. No function is registered yet, so the only calls that
                // pass here are to intrinsics.
                Check(*g->initializer);
                Convert(*g->initializer, g->type, false);
                if (g->type.base == BaseType::Sampler2D) {
                    throw CompileError(g->location, "a sampler cannot have an initial value");
                }
            } else if (g->isStatic && g->isConst) {
                throw CompileError(g->location,
                                   "'" + g->name + "' is const and needs an initial value");
            }
            if (g->binding.set == 'c' && !g->type.IsNumeric()) {
                throw CompileError(
                    g->location,
                    "'" + g->name + "' is not a constant and cannot sit in a c register");
            }
            if (g->binding.set == 's' && g->type.base != BaseType::Sampler2D) {
                throw CompileError(
                    g->location,
                    "'" + g->name + "' is not a sampler and cannot sit in an s register");
            }
            Declare(*g);
        }
        for (auto& f : program_.functions) {
            // The stack holds just the global scope between functions, so this catches a function
            // that takes the name of a global variable.
            if (scopes_.front().count(f->name))
                throw CompileError(f->location, "redefinition of '" + f->name + "'");
            CheckFunction(*f);
            // Registered only after its body has been checked. A body can therefore call only
            // functions that come before it, which rules out recursion, direct or mutual, and lets
            // later stages rely on a call graph without cycles.
            declaredFunctions_[f->name] = f.get();
        }
        auto it = declaredFunctions_.find(entryName);
        if (it == declaredFunctions_.end()) {
            // A missing entry point has no place in the source, so the error is pinned to the
            // first line and column.
            throw CompileError({1, 1}, "entry point '" + entryName + "' not found");
        }
        CheckEntrySignature(*it->second);
        return *it->second;
    }

  private:
    // Never returns, which lets callers go on as if the tested condition held, as the Name case
    // does when it uses the variable after the null test.
    [[noreturn]] static void Fail(const Expr& e, const std::string& what) {
        throw CompileError(e.location, what);
    }

    // Looks for duplicates in the innermost scope only, so a nested block may shadow an outer
    // variable. The scope stores a pointer to the declaration and does not own it.
    void Declare(const Variable& v) {
        auto& scope = scopes_.back();
        if (scope.count(v.name)) throw CompileError(v.location, "redefinition of '" + v.name + "'");
        if (kIntrinsics.count(v.name))
            throw CompileError(v.location, "'" + v.name + "' names an intrinsic function");
        scope[v.name] = &v;
    }

    // Searches from the innermost scope outwards, so the closest declaration wins. Returns null
    // when there is none, and callers choose the error to report.
    const Variable* Lookup(const std::string& name) const {
        for (auto it = scopes_.rbegin(); it != scopes_.rend(); ++it) {
            if (auto found = it->find(name); found != it->end()) return found->second;
        }
        return nullptr;
    }

    void CheckFunction(FunctionDecl& f) {
        current_ = &f;
        if (f.returnType.base == BaseType::Sampler2D) {
            throw CompileError(f.location, "a function cannot return a sampler");
        }
        scopes_.emplace_back();
        for (auto& p : f.parameters) {
            if (p->type.base == BaseType::Sampler2D && p->direction != ParamDirection::In) {
                throw CompileError(p->location, "a sampler parameter cannot be out or inout");
            }
            Declare(*p);
        }
        // The body's contents are checked directly, not through CheckStatement, which would open
        // another scope. Parameters and the outermost locals thus share one scope, and a local
        // that repeats a parameter's name is a redefinition.
        CheckBlockContents(*f.body);
        scopes_.pop_back();
        if (f.returnType.base != BaseType::Void && !ContainsReturn(*f.body)) {
            throw CompileError(f.location, "function '" + f.name + "' must return a value");
        }
        current_ = nullptr;
    }

    void CheckBlockContents(Stmt& block) {
        for (auto& s : block.body) CheckStatement(*s);
    }

    void CheckStatement(Stmt& s) {
        switch (s.kind) {
            case Stmt::Kind::Block:
                scopes_.emplace_back();
                CheckBlockContents(s);
                scopes_.pop_back();
                break;
            case Stmt::Kind::Declaration:
                for (auto& v : s.variables) {
                    if (v->initializer) {
                        Check(*v->initializer);
                        Convert(*v->initializer, v->type, false);
                    } else if (v->isConst) {
                        throw CompileError(v->location,
                                           "'" + v->name + "' is const and needs an initial value");
                    }
                    // Each variable is declared after its own initializer and before the next one:
                    // in "float a = 1, b = a;" b sees a, while "float x = x;" refers to an outer x
                    // or fails as undeclared.
                    Declare(*v);
                }
                break;
            case Stmt::Kind::Expression:
                Check(*s.expr);
                break;
            case Stmt::Kind::Return:
                // current_ is set here because statements are reached only through CheckFunction.
                if (current_->returnType.base == BaseType::Void) {
                    if (s.expr)
                        throw CompileError(s.location, "a void function cannot return a value");
                } else {
                    if (!s.expr)
                        throw CompileError(s.location,
                                           "function '" + current_->name + "' must return a value");
                    Check(*s.expr);
                    Convert(*s.expr, current_->returnType, false);
                }
                break;
            case Stmt::Kind::Empty:
                break;
        }
    }

    // Checks that `e` (already typed) can become `to`.
    void Convert(const Expr& e, const Type& to, bool isExplicit) {
        const bool ok =
            isExplicit ? IsExplicitlyConvertible(e.type, to) : IsImplicitlyConvertible(e.type, to);
        if (!ok) Fail(e, "cannot convert from '" + e.type.Name() + "' to '" + to.Name() + "'");
    }

    // Stricter than IsNumeric, as matrices fail too. "m * 2" is refused for a matrix m, while
    // mul(m, 2) is accepted because Mul does its own test.
    void RequireNumeric(const Expr& e, const char* what) {
        if (!e.type.IsScalarOrVector()) {
            Fail(e, std::string(what) + " needs a scalar or vector operand, not '" + e.type.Name() +
                        "'");
        }
    }

    // The type two operands of an element-wise operation meet at: a scalar widens, a longer
    // vector is cut to the shorter one.
    static Type CommonType(const Type& a, const Type& b) {
        // Scalars must be dealt with before lengths are compared. A scalar has one component and
        // would otherwise win as the shorter operand, cutting float3 * float to a float instead of
        // widening it to float3.
        if (a.IsScalar()) return b;
        if (b.IsScalar()) return a;
        return a.Components() <= b.Components() ? a : b;
    }

    // Follows members down to the variable at the root: "s.pos.xy" passes if x and y differ and s
    // is a non-const local or parameter. A call or any other expression at the root is refused,
    // and so are globals, even static ones. Check must have run on the expression first, since it
    // fills in the variable and the swizzle read here.
    bool IsAssignable(const Expr& e) const {
        switch (e.kind) {
            case Expr::Kind::Name:
                return e.variable && e.variable->kind != Variable::Kind::Global &&
                       !e.variable->isConst && e.variable->type.base != BaseType::Sampler2D;
            case Expr::Kind::Member:
                if (e.swizzleLength > 0) {
                    for (int i = 0; i < e.swizzleLength; ++i) {
                        for (int j = 0; j < i; ++j) {
                            // A repeated component would be written twice: in "v.xx = a" indices 0
                            // and 0 match, so it cannot be a target. Reading v.xx stays legal.
                            if (e.swizzle[i] == e.swizzle[j]) return false;
                        }
                    }
                }
                return IsAssignable(*e.operands[0]);
            default:
                return false;
        }
    }

    // Does the same test as IsAssignable and then picks the message. The specific texts apply to a
    // bare name only; a write to a member of a global gets the general one.
    void RequireAssignable(const Expr& e) {
        if (IsAssignable(e)) return;
        if (e.kind == Expr::Kind::Name && e.variable &&
            e.variable->kind == Variable::Kind::Global) {
            Fail(e, "cannot assign to global variable '" + e.name + "'");
        }
        if (e.kind == Expr::Kind::Name && e.variable && e.variable->isConst) {
            Fail(e, "cannot assign to const variable '" + e.name + "'");
        }
        Fail(e, "expression cannot be assigned to");
    }

    // Every recursive step into an operand goes through here, so the counter measures the current
    // nesting, not the number of nodes, and bounds the call stack. Level 512 passes and level 513
    // is refused.
    void Check(Expr& e) {
        if (++depth_ > 4 * 128) Fail(e, "expression nested too deeply");
        CheckNode(e);
        --depth_;
    }

    void CheckNode(Expr& e) {
        switch (e.kind) {
            case Expr::Kind::Number:
                e.type = Type::Scalar();
                return;
            case Expr::Kind::Name: {
                const Variable* v = Lookup(e.name);
                if (!v) {
                    // Reached only when no variable has that name; the test merely selects a
                    // clearer message for a function named without a call.
                    if (declaredFunctions_.count(e.name) || kIntrinsics.count(e.name)) {
                        Fail(e, "function '" + e.name + "' used as a value");
                    }
                    Fail(e, "undeclared identifier '" + e.name + "'");
                }
                // Points into the program's own declaration, so the program must stay alive as
                // long as the tree is used.
                e.variable = v;
                e.type = v->type;
                return;
            }
            case Expr::Kind::Member:
                CheckMember(e);
                return;
            case Expr::Kind::Call:
                for (auto& a : e.operands) Check(*a);
                if (auto it = kIntrinsics.find(e.name); it != kIntrinsics.end()) {
                    CheckIntrinsic(e, it->second);
                } else {
                    CheckUserCall(e);
                }
                return;
            case Expr::Kind::Constructor: {
                if (e.targetType.isMatrix) Fail(e, "matrix constructors are not supported");
                int components = 0;
                for (auto& a : e.operands) {
                    Check(*a);
                    RequireNumeric(*a, "a constructor");
                    components += a->type.Components();
                }
                // The arguments must fill the type exactly, with no widening or cutting:
                // float4(v.xyz, 1) gives 3 + 1 = 4 and passes, float4(1) gives 1 and fails. The
                // cast (float4)1 is the form that widens a scalar.
                if (components != e.targetType.Components()) {
                    Fail(e, Quoted(e.targetType.Name()) + " constructor needs " +
                                std::to_string(e.targetType.Components()) + " components, not " +
                                std::to_string(components));
                }
                e.type = e.targetType;
                return;
            }
            case Expr::Kind::Cast:
                Check(*e.operands[0]);
                Convert(*e.operands[0], e.targetType, true);
                e.type = e.targetType;
                return;
            case Expr::Kind::Unary:
                Check(*e.operands[0]);
                RequireNumeric(*e.operands[0], ("operator '" + e.name + "'").c_str());
                e.type = e.operands[0]->type;
                return;
            case Expr::Kind::Binary: {
                Check(*e.operands[0]);
                Check(*e.operands[1]);
                const std::string what = "operator '" + e.name + "'";
                RequireNumeric(*e.operands[0], what.c_str());
                RequireNumeric(*e.operands[1], what.c_str());
                e.type = CommonType(e.operands[0]->type, e.operands[1]->type);
                return;
            }
            case Expr::Kind::Assign: {
                Expr& lhs = *e.operands[0];
                Expr& rhs = *e.operands[1];
                Check(lhs);
                Check(rhs);
                // Needs the left side checked beforehand, because the variable and swizzle it
                // relies on are set by that check.
                RequireAssignable(lhs);
                // Plain "=" may copy whole matrices and structures, while compound operators work
                // on scalars and vectors only.
                if (e.name != "=") {
                    RequireNumeric(lhs, ("operator '" + e.name + "'").c_str());
                    RequireNumeric(rhs, ("operator '" + e.name + "'").c_str());
                }
                // The right side must fit the left: a float3 target takes a float4, but "v4 += v3"
                // fails on 3 < 4, although the binary "v4 + v3" is accepted and yields a float3.
                Convert(rhs, lhs.type, false);
                e.type = lhs.type;
                return;
            }
        }
    }

    // Resolves a name after a dot as a structure field or, on a scalar or vector, as a swizzle.
    // Matrices and samplers have neither and are refused.
    void CheckMember(Expr& e) {
        Expr& base = *e.operands[0];
        Check(base);
        if (base.type.base == BaseType::Struct) {
            const int index = base.type.structDecl->FieldIndex(e.name);
            if (index < 0) Fail(e, "'" + base.type.Name() + "' has no field '" + e.name + "'");
            e.fieldIndex = index;
            e.type = base.type.structDecl->fields[index].type;
            return;
        }
        if (!base.type.IsScalarOrVector()) {
            Fail(e, Quoted(base.type.Name()) + " has no field " + Quoted(e.name));
        }
        // A swizzle: up to four of xyzw or of rgba, within the operand's length.
        const std::string& s = e.name;
        // Tested before the loop, so no more than four indices are written to the node.
        if (s.size() > 4) Fail(e, "invalid swizzle '" + s + "'");
        // A single letter from rgba selects that set for the whole swizzle. Mixed sets then fail
        // in the loop: "xg" selects rgba, where x is not found.
        const bool rgba = s.find_first_of("rgba") != std::string::npos;
        const std::string letters = rgba ? "rgba" : "xyzw";
        for (size_t i = 0; i < s.size(); ++i) {
            const size_t c = letters.find(s[i]);
            // The letter's position must lie within the operand: z is 2, so it fails on a float2.
            // On a scalar only x or r is in range, but it may repeat, so f.xxx makes a float3.
            if (c == std::string::npos || static_cast<int>(c) >= base.type.Components()) {
                Fail(e, "invalid swizzle '" + s + "' on '" + base.type.Name() + "'");
            }
            e.swizzle[i] = static_cast<int>(c);
        }
        e.swizzleLength = static_cast<int>(s.size());
        e.type = s.size() == 1 ? Type::Scalar() : Type::Vector(static_cast<int>(s.size()));
    }

    void CheckIntrinsic(Expr& e, const IntrinsicInfo& info) {
        // The exact count is settled first, so the cases below can index the arguments without
        // testing their number.
        if (static_cast<int>(e.operands.size()) != info.argumentCount) {
            Fail(e, "'" + e.name + "' takes " + std::to_string(info.argumentCount) + " argument" +
                        (info.argumentCount == 1 ? "" : "s"));
        }
        e.intrinsic = info.id;
        const std::string what = "'" + e.name + "'";
        auto& args = e.operands;
        switch (info.id) {
            case Intrinsic::Dot:
                RequireNumeric(*args[0], what.c_str());
                RequireNumeric(*args[1], what.c_str());
                // Unlike the element-wise operations, dot neither widens nor cuts: a float3 with a
                // float4 is an error, and so is a float3 with a scalar.
                if (args[0]->type.Components() != args[1]->type.Components()) {
                    Fail(e, "'dot' needs operands of the same length");
                }
                e.type = Type::Scalar();
                return;
            case Intrinsic::Mul: {
                const Type& a = args[0]->type;
                const Type& b = args[1]->type;
                if (!a.IsNumeric() || !b.IsNumeric()) Fail(e, "'mul' needs numeric operands");
                // Scalars come first and simply scale the other operand, which may be a matrix.
                // Two vectors give their dot product as a scalar.
                if (a.IsScalar()) {
                    e.type = b;
                } else if (b.IsScalar()) {
                    e.type = a;
                } else if (a.isVector && b.isVector) {
                    if (a.cols != b.cols) Fail(e, "'mul' needs vectors of the same length");
                    e.type = Type::Scalar();
                } else if (a.isVector && b.isMatrix) {
                    // The vector counts as a row here, so its length must equal the matrix's rows,
                    // and the result has one component per column: float4 times float4x3 gives
                    // float3.
                    if (a.cols != b.rows)
                        Fail(e, "'mul': a " + a.Name() + " cannot multiply a " + b.Name());
                    e.type = b.cols == 1 ? Type::Scalar() : Type::Vector(b.cols);
                } else if (a.isMatrix && b.isVector) {
                    // Here the vector counts as a column. Its length is still kept in cols, hence
                    // the comparison of cols with cols: float3x4 times float4 gives float3, one
                    // component per row.
                    if (a.cols != b.cols)
                        Fail(e, "'mul': a " + a.Name() + " cannot multiply a " + b.Name());
                    e.type = a.rows == 1 ? Type::Scalar() : Type::Vector(a.rows);
                } else {
                    Fail(e, "'mul' of two matrices is not supported");
                }
                return;
            }
            case Intrinsic::Tex2D:
                if (args[0]->type.base != BaseType::Sampler2D)
                    Fail(*args[0], "'tex2D' needs a sampler");
                RequireNumeric(*args[1], what.c_str());
                // Longer coordinates are accepted as they are; only a scalar is too short. The
                // result is a float4 whatever the coordinate's length.
                if (args[1]->type.Components() < 2)
                    Fail(*args[1], "'tex2D' needs a float2 coordinate");
                e.type = Type::Vector(4);
                return;
            case Intrinsic::Min:
            case Intrinsic::Max:
            case Intrinsic::Pow:
                RequireNumeric(*args[0], what.c_str());
                RequireNumeric(*args[1], what.c_str());
                e.type = CommonType(args[0]->type, args[1]->type);
                return;
            case Intrinsic::Lerp:
                for (auto& a : args) RequireNumeric(*a, what.c_str());
                // The common type is folded over all three arguments, so lerp(float3, float3,
                // float) gives float3, and a float2 in any position cuts the result to float2.
                e.type = CommonType(CommonType(args[0]->type, args[1]->type), args[2]->type);
                return;
            default:
                // The remaining intrinsics take one argument and work component by component, so
                // the result has the argument's type.
                RequireNumeric(*args[0], what.c_str());
                e.type = args[0]->type;
                return;
        }
    }

    void CheckUserCall(Expr& e) {
        auto it = declaredFunctions_.find(e.name);
        if (it == declaredFunctions_.end()) {
            // A function is not registered while its own body is being checked, so a call to
            // itself ends up here. The tests in this branch only choose the message; each path
            // fails. current_ is null while global initializers are checked.
            if (current_ && current_->name == e.name) Fail(e, "recursive call to '" + e.name + "'");
            if (Lookup(e.name)) Fail(e, "'" + e.name + "' is not a function");
            Fail(e, "undeclared function '" + e.name + "'");
        }
        const FunctionDecl& f = *it->second;
        if (e.operands.size() != f.parameters.size()) {
            Fail(e, "'" + f.name + "' takes " + std::to_string(f.parameters.size()) + " argument" +
                        (f.parameters.size() == 1 ? "" : "s") + ", not " +
                        std::to_string(e.operands.size()));
        }
        for (size_t i = 0; i < e.operands.size(); ++i) {
            const Variable& p = *f.parameters[i];
            Expr& arg = *e.operands[i];
            if (p.direction == ParamDirection::In) {
                Convert(arg, p.type, false);
            } else {
                RequireAssignable(arg);
                // An in argument may be widened or cut on the way in. An out or inout one is also
                // written back to the caller's variable, and no conversion is provided for that
                // direction, so the types must be equal.
                if (!(arg.type == p.type)) {
                    Fail(arg,
                         "an out argument must have the parameter's type '" + p.type.Name() + "'");
                }
            }
        }
        e.function = &f;
        e.type = f.returnType;
    }

    // Tests only that a semantic is present, not whether its text is one the target knows.
    static void RequireSemantic(const std::string& semantic, SourceLocation where,
                                const std::string& what) {
        if (semantic.empty()) throw CompileError(where, what + " has no semantic");
    }

    // Applies to the entry point alone; other functions may take samplers or nested structures and
    // need no semantics. Every value crossing the shader's boundary must carry a semantic, either
    // on the parameter itself or on each field of a structure, one level deep.
    void CheckEntrySignature(const FunctionDecl& f) {
        for (const auto& p : f.parameters) {
            if (p->type.base == BaseType::Struct) {
                if (!p->semantic.empty())
                    throw CompileError(p->location, "a structure parameter cannot have a semantic");
                for (const auto& field : p->type.structDecl->fields) {
                    if (field.type.base == BaseType::Struct) {
                        throw CompileError(
                            field.location,
                            "nested structures are not supported in the entry point's signature");
                    }
                    RequireSemantic(field.semantic, field.location, "field '" + field.name + "'");
                }
            } else if (p->type.base == BaseType::Sampler2D) {
                throw CompileError(p->location,
                                   "sampler parameters of the entry point are not supported");
            } else {
                RequireSemantic(p->semantic, p->location, "parameter '" + p->name + "'");
            }
        }
        const Type& r = f.returnType;
        if (r.base == BaseType::Struct) {
            for (const auto& field : r.structDecl->fields) {
                if (field.type.base == BaseType::Struct) {
                    throw CompileError(
                        field.location,
                        "nested structures are not supported in the entry point's signature");
                }
                RequireSemantic(field.semantic, field.location, "field '" + field.name + "'");
            }
        } else if (r.base != BaseType::Void) {
            // A non-structure result takes its semantic from the function declaration. A void
            // entry point needs none here.
            RequireSemantic(f.returnSemantic, f.location, "the return value of '" + f.name + "'");
        }
    }

    Program& program_;
    // The front is the global scope and the back the innermost block.
    std::vector<std::map<std::string, const Variable*>> scopes_;
    // Holds only functions whose bodies have passed the check, which is what makes a call
    // resolvable.
    std::map<std::string, const FunctionDecl*> declaredFunctions_;
    // Null outside CheckFunction; return statements and the recursion message read it.
    const FunctionDecl* current_ = nullptr;
    int depth_ = 0;
};

}  // namespace

// The analyzer is a temporary, but the returned reference points to a function owned by the
// program, so it stays valid while the program and its function list are left intact.
const FunctionDecl& Analyze(Program& program, const std::string& entryName) {
    return Analyzer(program).Run(entryName);
}

}  // namespace hlsl
