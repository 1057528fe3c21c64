#include "platform/d3dx9/hlsl/lower.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace hlsl {
namespace {

using ir::Dst;
using ir::Instruction;
using ir::RegKind;
using ir::ShaderStage;
using ir::Src;
using sm2::Opcode;

constexpr float kLn2 = 0.6931471805599453f;
constexpr float kLog2E = 1.4426950408889634f;

// A value during lowering: a literal known at compile time, a register reference with a
// swizzle (scalars and vectors, the first column of a matrix, a sampler), or the values of
// a structure's fields. A value is never changed once built, so copies share the fields: a
// structure passed, read or bound costs the same whatever its size.
struct Value {
    Type type;
    bool isLiteral = false;
    std::array<float, 4> literal{};
    Src src;
    std::shared_ptr<const std::vector<Value>> fields;
    int Components() const { return type.Components(); }
    size_t FieldCount() const { return fields ? fields->size() : 0; }
    const Value& Field(size_t i) const {
        if (i >= FieldCount()) throw std::logic_error("a structure value lacks a field");
        return (*fields)[i];
    }
};

Type TypeOfWidth(int n) {
    return n == 1 ? Type::Scalar() : Type::Vector(n);
}

Value Literal(const Type& type, std::array<float, 4> values) {
    Value v;
    v.type = type;
    v.isLiteral = true;
    v.literal = values;
    return v;
}

const Variable* RootVariable(const Expr& e) {
    if (e.kind == Expr::Kind::Name) return e.variable;
    if (e.kind == Expr::Kind::Member) return RootVariable(*e.operands[0]);
    return nullptr;
}

void CollectAssigned(const Expr& e, std::unordered_set<const Variable*>& assigned) {
    if (e.kind == Expr::Kind::Assign) {
        if (const Variable* root = RootVariable(*e.operands[0])) assigned.insert(root);
    }
    if (e.kind == Expr::Kind::Call && e.function) {
        for (size_t i = 0; i < e.operands.size() && i < e.function->parameters.size(); ++i) {
            if (e.function->parameters[i]->direction == ParamDirection::In) continue;
            if (const Variable* root = RootVariable(*e.operands[i])) assigned.insert(root);
        }
    }
    for (const auto& o : e.operands) CollectAssigned(*o, assigned);
}

// Every variable that some statement in `s` may change: such variables need registers of
// their own. Gathered in one walk, so a body's many declarations cost no walk each.
void CollectAssigned(const Stmt& s, std::unordered_set<const Variable*>& assigned) {
    if (s.expr) CollectAssigned(*s.expr, assigned);
    for (const auto& v : s.variables) {
        if (v->initializer) CollectAssigned(*v->initializer, assigned);
    }
    for (const auto& c : s.body) CollectAssigned(*c, assigned);
}

// "TEXCOORD3" -> ("TEXCOORD", 3).
std::pair<std::string, uint32_t> SplitSemantic(const std::string& semantic) {
    size_t end = semantic.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(semantic[end - 1]))) --end;
    const std::string digits = semantic.substr(end);
    uint32_t index = 0;
    if (!digits.empty())
        index = digits.size() > 4 ? 9999u : static_cast<uint32_t>(std::stoul(digits));
    return {semantic.substr(0, end), index};
}

std::optional<sm2::DeclUsage> VertexInputUsage(const std::string& name) {
    static const std::map<std::string, sm2::DeclUsage> kUsages = {
        {"POSITION", sm2::DeclUsage::Position},
        {"BLENDWEIGHT", sm2::DeclUsage::BlendWeight},
        {"BLENDINDICES", sm2::DeclUsage::BlendIndices},
        {"NORMAL", sm2::DeclUsage::Normal},
        {"PSIZE", sm2::DeclUsage::PointSize},
        {"TEXCOORD", sm2::DeclUsage::TexCoord},
        {"TANGENT", sm2::DeclUsage::Tangent},
        {"BINORMAL", sm2::DeclUsage::Binormal},
        {"TESSFACTOR", sm2::DeclUsage::TessFactor},
        {"POSITIONT", sm2::DeclUsage::PositionT},
        {"COLOR", sm2::DeclUsage::Color},
        {"FOG", sm2::DeclUsage::Fog},
        {"DEPTH", sm2::DeclUsage::Depth},
        {"SAMPLE", sm2::DeclUsage::Sample},
    };
    auto it = kUsages.find(name);
    if (it == kUsages.end()) return std::nullopt;
    return it->second;
}

class Lowering {
  public:
    Lowering(const Program& program, ShaderStage stage, bool fold)
        : program_(program), foldEntry_(fold) {
        out_.stage = stage;
        out_.globalDefaults.resize(program.globals.size());
        for (size_t i = 0; i < program.globals.size(); ++i)
            globalIndex_[program.globals[i].get()] = i;
    }

    LoweredProgram Run(const FunctionDecl& entry) {
        LowerGlobals();  // initial values are constants: folded whatever the choice
        fold_ = foldEntry_;
        LowerEntry(entry);
        return std::move(out_);
    }

  private:
    struct Frame {
        const FunctionDecl* function = nullptr;
        std::map<const Variable*, Value> variables;
        std::optional<Value> returnValue;
        bool returned = false;
    };

    [[noreturn]] static void Fail(SourceLocation where, const std::string& what) {
        throw CompileError(where, what);
    }

    bool IsPixel() const { return out_.stage == ShaderStage::Pixel; }

    // A structure's value from its fields' values. Each is built by a cast, a fresh variable
    // or the entry's inputs; a source that builds structures over and over is stopped while
    // the memory they take is still small.
    Value StructValue(const Type& type, std::vector<Value> fields, SourceLocation where) {
        structFieldsBuilt_ += fields.size();
        if (structFieldsBuilt_ > kMaxStructFieldsBuilt)
            Fail(where, "the program's structures are far too large for shader model 2");
        Value v;
        v.type = type;
        v.fields = std::make_shared<const std::vector<Value>>(std::move(fields));
        return v;
    }

    // ---- instructions and operands ----
    uint32_t NewVirtual() { return out_.virtualCount++; }

    void Emit(Opcode op, Dst dst, std::vector<Src> src, SourceLocation where) {
        // Inlining can multiply a short source many times over; stop long before memory does.
        if (out_.code.size() >= kMaxLoweredInstructions) {
            Fail(where, "the program is far too long for shader model 2");
        }
        Instruction inst;
        inst.op = op;
        inst.dst = dst;
        inst.src = std::move(src);
        inst.location = where;
        out_.code.push_back(std::move(inst));
    }

    static Dst VirtualDst(uint32_t vreg, uint8_t mask) {
        Dst d;
        d.kind = RegKind::Virtual;
        d.index = vreg;
        d.mask = mask;
        return d;
    }

    static Value Result(uint32_t vreg, const Type& type) {
        Value v;
        v.type = type;
        v.src.kind = RegKind::Virtual;
        v.src.index = vreg;
        return v;
    }

    Src PoolOperand(const std::array<float, 4>& values, int n) {
        return out_.literalPool.Place(values, ir::FirstComponentsMask(n));
    }

    // The source for the first `n` components of `v`, a scalar widening to all of them.
    Src Operand(const Value& v, int n, SourceLocation where) {
        if (!v.type.IsNumeric()) Fail(where, "'" + v.type.Name() + "' cannot be used as a number");
        const int comps = std::clamp(v.type.isMatrix ? v.type.rows : v.Components(), 1, 4);
        auto component = [&](int c) { return comps == 1 ? 0 : std::min(c, comps - 1); };
        if (v.isLiteral) {
            std::array<float, 4> values{};
            for (int c = 0; c < n; ++c) values[c] = v.literal[component(c)];
            return PoolOperand(values, n);
        }
        Src s = v.src;
        for (int c = 0; c < 4; ++c)
            s.swizzle[c] = c < n ? v.src.swizzle[component(c)] : static_cast<uint8_t>(c);
        return s;
    }

    // One component of `v`, replicated (what scalar instructions read).
    Src Component(const Value& v, int c, SourceLocation where) {
        Src s = Operand(v, 4, where);
        const uint8_t chosen = s.swizzle[v.Components() == 1 ? 0 : c];
        s.swizzle = {chosen, chosen, chosen, chosen};
        return s;
    }

    // ---- conversions ----
    Value Convert(const Value& v, const Type& to, SourceLocation where) {
        if (v.type == to) return v;
        if (to.base == BaseType::Struct) {
            std::vector<Value> fields;
            for (const auto& f : to.structDecl->fields) fields.push_back(Convert(v, f.type, where));
            return StructValue(to, std::move(fields), where);
        }
        if (!v.type.IsNumeric() || !to.IsNumeric()) {
            Fail(where, "cannot convert from '" + v.type.Name() + "' to '" + to.Name() + "'");
        }
        if (v.type.isMatrix || to.isMatrix) {
            if (v.type.isMatrix && to.isMatrix && v.type.rows == to.rows && v.type.cols == to.cols)
                return v;
            Fail(where, "conversions between '" + v.type.Name() + "' and '" + to.Name() +
                            "' are not supported");
        }
        Value r = v;
        r.type = to;
        if (v.Components() == 1) {
            for (int c = 1; c < 4; ++c) {
                r.literal[c] = v.literal[0];
                r.src.swizzle[c] = v.src.swizzle[0];
            }
        }
        return r;
    }

    Value Negate(const Value& v, SourceLocation where) {
        if (!v.type.IsScalarOrVector()) Fail(where, "cannot negate a '" + v.type.Name() + "'");
        if (v.isLiteral && fold_) {
            Value r = v;
            for (float& f : r.literal) f = -f;
            return r;
        }
        Value r = InRegister(v);
        r.src.negate = !r.src.negate;
        return r;
    }

    // A literal as a register of the pool, which instructions then read unfolded.
    Value InRegister(const Value& v) {
        if (!v.isLiteral) return v;
        Value r;
        r.type = v.type;
        r.src = PoolOperand(v.literal, std::clamp(v.Components(), 1, 4));
        return r;
    }

    // ---- arithmetic ----
    Value ComponentWise(Opcode op, const Type& type, const std::vector<Value>& args,
                        SourceLocation where, bool saturate = false) {
        const int n = type.Components();
        const uint32_t vreg = NewVirtual();
        std::vector<Src> srcs;
        for (const Value& a : args) srcs.push_back(Operand(a, n, where));
        Dst d = VirtualDst(vreg, ir::FirstComponentsMask(n));
        d.saturate = saturate;
        Emit(op, d, std::move(srcs), where);
        return Result(vreg, type);
    }

    // Scalar instructions (log, exp, rcp, rsq, pow) once per component.
    Value PerComponent(Opcode op, const Type& type, const Value& x, const Value* y,
                       SourceLocation where) {
        const int n = type.Components();
        const uint32_t vreg = NewVirtual();
        for (int c = 0; c < n; ++c) {
            std::vector<Src> srcs{Component(x, c, where)};
            if (y) srcs.push_back(Component(*y, c, where));
            Emit(op, VirtualDst(vreg, static_cast<uint8_t>(1u << c)), std::move(srcs), where);
        }
        return Result(vreg, type);
    }

    Value Scale(const Value& x, float factor, SourceLocation where) {
        return ComponentWise(Opcode::Mul, x.type,
                             {x, Literal(Type::Scalar(), {factor, factor, factor, factor})}, where);
    }

    Value Dot(const Value& a, const Value& b, int n, SourceLocation where) {
        const uint32_t vreg = NewVirtual();
        switch (n) {
            case 1:
                return ComponentWise(Opcode::Mul, Type::Scalar(), {a, b}, where);
            case 2:
                if (IsPixel()) {
                    Emit(Opcode::Dp2Add, VirtualDst(vreg, 1),
                         {Operand(a, 2, where), Operand(b, 2, where), PoolOperand({0, 0, 0, 0}, 1)},
                         where);
                } else {
                    Value products = ComponentWise(Opcode::Mul, Type::Vector(2), {a, b}, where);
                    Src x = products.src, y = products.src;
                    x.swizzle = {0, 0, 0, 0};
                    y.swizzle = {1, 1, 1, 1};
                    Emit(Opcode::Add, VirtualDst(vreg, 1), {x, y}, where);
                }
                break;
            case 3:
                Emit(Opcode::Dp3, VirtualDst(vreg, 1), {Operand(a, 3, where), Operand(b, 3, where)},
                     where);
                break;
            default:
                Emit(Opcode::Dp4, VirtualDst(vreg, 1), {Operand(a, 4, where), Operand(b, 4, where)},
                     where);
                break;
        }
        return Result(vreg, Type::Scalar());
    }

    static Value Column(const Value& matrix, int column) {
        Value c;
        c.type = TypeOfWidth(matrix.type.rows);
        c.src = matrix.src;
        c.src.offset += static_cast<uint32_t>(column);  // matrices are packed a column per register
        return c;
    }

    Value Gather(const std::vector<Value>& scalars, const Type& type, SourceLocation where) {
        const uint32_t vreg = NewVirtual();
        for (size_t c = 0; c < scalars.size(); ++c) {
            Src s = Component(scalars[c], 0, where);
            Emit(Opcode::Mov, VirtualDst(vreg, static_cast<uint8_t>(1u << c)), {s}, where);
        }
        return Result(vreg, type);
    }

    Value Multiply(const Value& a, const Value& b, const Type& type, SourceLocation where) {
        if (a.type.IsScalar() || b.type.IsScalar())
            return ComponentWise(Opcode::Mul, type, {a, b}, where);
        if (a.type.isVector && b.type.isVector) return Dot(a, b, a.Components(), where);
        if (a.type.isVector && b.type.isMatrix) {
            // Each result component is the vector dotted with one column.
            std::vector<Value> parts;
            for (int j = 0; j < b.type.cols; ++j)
                parts.push_back(Dot(a, Column(b, j), a.Components(), where));
            return parts.size() == 1 ? parts[0] : Gather(parts, type, where);
        }
        // matrix * vector: the columns weighted by the vector's components, summed.
        Value sum =
            ComponentWise(Opcode::Mul, type, {Column(a, 0), Swizzled(b, {0, 0, 0, 0}, 1)}, where);
        for (int j = 1; j < a.type.cols; ++j) {
            sum = ComponentWise(Opcode::Mad, type,
                                {Column(a, j), Swizzled(b, {j, j, j, j}, 1), sum}, where);
        }
        return sum;
    }

    static Value Swizzled(const Value& v, std::array<int, 4> swizzle, int length) {
        Value r = v;
        r.type = TypeOfWidth(length);
        for (int i = 0; i < length; ++i) {
            const int c = v.Components() == 1 ? 0 : std::clamp(swizzle[i], 0, 3);
            r.literal[i] = v.literal[c];
            r.src.swizzle[i] = v.src.swizzle[c];
        }
        return r;
    }

    // ---- storage of variables ----
    Value NewStorage(const Type& type, SourceLocation where) {
        if (type.base == BaseType::Struct) {
            std::vector<Value> fields;
            for (const auto& f : type.structDecl->fields)
                fields.push_back(NewStorage(f.type, where));
            return StructValue(type, std::move(fields), where);
        }
        if (type.isMatrix) Fail(where, "matrix variables are not supported; use a global matrix");
        if (!type.IsNumeric())
            Fail(where, "a '" + type.Name() + "' cannot be stored in a variable");
        const uint32_t vreg = NewVirtual();
        storageRegisters_.insert(vreg);
        return Result(vreg, type);
    }

    void Store(const Value& storage, const Value& value, SourceLocation where) {
        if (storage.type.base == BaseType::Struct) {
            for (size_t i = 0; i < storage.FieldCount(); ++i)
                Store(storage.Field(i), value.Field(i), where);
            return;
        }
        const int n = storage.Components();
        Emit(Opcode::Mov, VirtualDst(storage.src.index, ir::FirstComponentsMask(n)),
             {Operand(value, n, where)}, where);
    }

    bool ReferencesStorage(const Value& v) const {
        if (v.type.base == BaseType::Struct) {
            for (size_t i = 0; i < v.FieldCount(); ++i) {
                if (ReferencesStorage(v.Field(i))) return true;
            }
            return false;
        }
        return !v.isLiteral && v.src.kind == RegKind::Virtual &&
               storageRegisters_.count(v.src.index);
    }

    // Binds a variable: unchanged variables share their initial value's registers.
    void Bind(const Variable& var, const Value& initial, bool mayChange, SourceLocation where) {
        Value bound = initial;
        if (mayChange || ReferencesStorage(initial)) {
            bound = NewStorage(var.type, where);
            Store(bound, initial, where);
        }
        frames_.back()->variables[&var] = bound;
    }

    struct LValue {
        const Value* node = nullptr;
        std::array<int, 4> map{0, 1, 2, 3};
        int count = 0;
    };

    LValue ResolveLValue(const Expr& e) {
        if (e.kind == Expr::Kind::Name) {
            auto& vars = frames_.back()->variables;
            auto it = vars.find(e.variable);
            if (it == vars.end()) Fail(e.location, "'" + e.name + "' cannot be assigned to");
            LValue l;
            l.node = &it->second;
            l.count = it->second.Components();
            return l;
        }
        if (e.kind == Expr::Kind::Member) {
            LValue base = ResolveLValue(*e.operands[0]);
            if (e.fieldIndex >= 0) {
                LValue l;
                l.node = &base.node->Field(static_cast<size_t>(e.fieldIndex));
                l.count = l.node->Components();
                return l;
            }
            LValue l;
            l.node = base.node;
            l.count = e.swizzleLength;
            for (int i = 0; i < e.swizzleLength; ++i) l.map[i] = base.map[e.swizzle[i]];
            return l;
        }
        Fail(e.location, "expression cannot be assigned to");
    }

    void AssignTo(const LValue& l, const Value& value, SourceLocation where) {
        if (l.node->type.base == BaseType::Struct) {
            Store(*l.node, value, where);
            return;
        }
        if (l.node->isLiteral || l.node->src.kind != RegKind::Virtual)
            Fail(where, "expression cannot be assigned to");
        const Src full = Operand(value, l.count, where);
        Src s = full;
        uint8_t mask = 0;
        for (int i = 0; i < l.count; ++i) {
            mask |= static_cast<uint8_t>(1u << l.map[i]);
            s.swizzle[l.map[i]] = full.swizzle[i];
        }
        Emit(Opcode::Mov, VirtualDst(l.node->src.index, mask), {s}, where);
    }

    Value ReadLValue(const LValue& l) {
        if (l.node->type.base == BaseType::Struct) return *l.node;
        Value v = *l.node;
        v.type = l.count == l.node->Components() ? l.node->type : TypeOfWidth(l.count);
        for (int i = 0; i < l.count; ++i) v.src.swizzle[i] = l.node->src.swizzle[l.map[i]];
        return v;
    }

    // ---- expressions ----
    Value Eval(const Expr& e) {
        switch (e.kind) {
            case Expr::Kind::Number: {
                const float f = static_cast<float>(e.number);
                return Literal(Type::Scalar(), {f, f, f, f});
            }
            case Expr::Kind::Name:
                return EvalName(e);
            case Expr::Kind::Member: {
                Value base = Eval(*e.operands[0]);
                if (e.fieldIndex >= 0) return base.Field(static_cast<size_t>(e.fieldIndex));
                return Swizzled(base, e.swizzle, e.swizzleLength);
            }
            case Expr::Kind::Call:
                if (e.function) return Inline(e);
                return EvalIntrinsic(e);
            case Expr::Kind::Constructor:
                return EvalConstructor(e);
            case Expr::Kind::Cast:
                return Convert(Eval(*e.operands[0]), e.targetType, e.location);
            case Expr::Kind::Unary: {
                Value v = Eval(*e.operands[0]);
                return e.name == "-" ? Negate(v, e.location) : v;
            }
            case Expr::Kind::Binary: {
                if (auto fused = TryDotPlusScalar(e)) return *fused;
                if (auto fused = TryMultiplyAdd(e)) return *fused;
                Value a = Convert(Eval(*e.operands[0]), e.type, e.operands[0]->location);
                Value b = Convert(Eval(*e.operands[1]), e.type, e.operands[1]->location);
                return Arithmetic(e.name[0], a, b, e.type, e.location);
            }
            case Expr::Kind::Assign: {
                const Expr& lhs = *e.operands[0];
                Value rhs = Convert(Eval(*e.operands[1]), lhs.type, e.operands[1]->location);
                if (e.name != "=") {
                    Value current = Eval(lhs);
                    rhs = Arithmetic(e.name[0], current, rhs, lhs.type, e.location);
                }
                LValue l = ResolveLValue(lhs);
                AssignTo(l, rhs, e.location);
                return ReadLValue(l);
            }
        }
        Fail(e.location, "unsupported expression");
    }

    static bool IsDot2(const Expr& e) {
        return e.kind == Expr::Kind::Call && e.intrinsic == Intrinsic::Dot &&
               e.operands[0]->type.Components() == 2;
    }

    // ps_2_0's dp2add adds a scalar to a two-component dot product in one instruction:
    // "dot(a, b) + x" and "x + dot(a, b)" (and "dot(a, b) - x") use it.
    std::optional<Value> TryDotPlusScalar(const Expr& e) {
        if (!fold_ || !IsPixel() || !e.type.IsScalar() || (e.name != "+" && e.name != "-"))
            return std::nullopt;
        const Expr& left = *e.operands[0];
        const Expr& right = *e.operands[1];
        const bool dotLeft = IsDot2(left) && right.type.IsScalar();
        const bool dotRight = e.name == "+" && IsDot2(right) && left.type.IsScalar();
        if (!dotLeft && !dotRight) return std::nullopt;
        const Expr& dot = dotLeft ? left : right;
        const Expr& other = dotLeft ? right : left;
        Value a = Eval(*dot.operands[0]);
        Value b = Eval(*dot.operands[1]);
        Value x = Eval(other);
        if (e.name == "-") x = Negate(x, other.location);
        const uint32_t vreg = NewVirtual();
        Emit(Opcode::Dp2Add, VirtualDst(vreg, 1),
             {Operand(a, 2, dot.location), Operand(b, 2, dot.location),
              Component(x, 0, other.location)},
             e.location);
        return Result(vreg, Type::Scalar());
    }

    static bool IsProduct(const Expr& e) { return e.kind == Expr::Kind::Binary && e.name == "*"; }

    // "a * b + c", "c + a * b", "a * b - c" and "c - a * b" in one mad.
    std::optional<Value> TryMultiplyAdd(const Expr& e) {
        if (!fold_ || (e.name != "+" && e.name != "-")) return std::nullopt;
        const Expr& left = *e.operands[0];
        const Expr& right = *e.operands[1];
        const bool productLeft = IsProduct(left);
        if (!productLeft && !IsProduct(right)) return std::nullopt;
        const Expr& product = productLeft ? left : right;
        const Expr& other = productLeft ? right : left;
        Value a = Convert(Eval(*product.operands[0]), product.type, product.operands[0]->location);
        Value b = Convert(Eval(*product.operands[1]), product.type, product.operands[1]->location);
        Value c = Eval(other);
        if (a.isLiteral && b.isLiteral) {
            // A constant product: fold it and add as usual.
            Value folded = Arithmetic('*', a, b, product.type, product.location);
            Value x = Convert(productLeft ? folded : c, e.type, e.location);
            Value y = Convert(productLeft ? c : folded, e.type, e.location);
            return Arithmetic(e.name[0], x, y, e.type, e.location);
        }
        a = Convert(a, e.type, e.location);
        b = Convert(b, e.type, e.location);
        c = Convert(c, e.type, other.location);
        if (e.name == "-") {
            if (productLeft) {
                c = Negate(c, other.location);
            } else {
                a = Negate(a, product.location);
            }
        }
        return ComponentWise(Opcode::Mad, e.type, {a, b, c}, e.location);
    }

    Value Arithmetic(char op, const Value& a, const Value& b, const Type& type,
                     SourceLocation where) {
        const int n = type.Components();
        if (fold_ && a.isLiteral && b.isLiteral) {
            std::array<float, 4> r{};
            for (int c = 0; c < n; ++c) {
                const float x = a.literal[a.Components() == 1 ? 0 : c];
                const float y = b.literal[b.Components() == 1 ? 0 : c];
                // A quotient as the program computes one at run time: times the reciprocal.
                r[c] = op == '+' ? x + y : op == '-' ? x - y : op == '*' ? x * y : x * (1.0f / y);
            }
            return Literal(type, r);
        }
        switch (op) {
            case '+':
                return ComponentWise(Opcode::Add, type, {a, b}, where);
            case '-':
                return ComponentWise(Opcode::Add, type, {a, Negate(b, where)}, where);
            case '*':
                return ComponentWise(Opcode::Mul, type, {a, b}, where);
            default: {
                if (fold_ && b.isLiteral) {
                    Value inverse = b;
                    for (float& f : inverse.literal) f = 1.0f / f;
                    return ComponentWise(Opcode::Mul, type, {a, inverse}, where);
                }
                Value wide = Convert(b, type, where);
                Value reciprocal = PerComponent(Opcode::Rcp, type, wide, nullptr, where);
                return ComponentWise(Opcode::Mul, type, {a, reciprocal}, where);
            }
        }
    }

    Value EvalName(const Expr& e) {
        const Variable* var = e.variable;
        if (!frames_.empty()) {
            auto& vars = frames_.back()->variables;
            if (auto it = vars.find(var); it != vars.end()) return it->second;
        }
        if (auto it = staticValues_.find(var); it != staticValues_.end()) return it->second;
        auto g = globalIndex_.find(var);
        if (g == globalIndex_.end()) Fail(e.location, "'" + e.name + "' has no value here");
        Value v;
        v.type = var->type;
        v.src.kind = RegKind::Uniform;
        v.src.index = static_cast<uint32_t>(g->second);
        return v;
    }

    Value EvalConstructor(const Expr& e) {
        std::vector<Value> args;
        bool allLiteral = true;
        for (const auto& o : e.operands) {
            args.push_back(Eval(*o));
            allLiteral = allLiteral && args.back().isLiteral;
        }
        if (args.size() == 1) return Convert(args[0], e.type, e.location);
        if (fold_ && allLiteral) {
            std::array<float, 4> values{};
            int c = 0;
            for (const Value& a : args) {
                for (int i = 0; i < a.Components(); ++i) values[c++] = a.literal[i];
            }
            return Literal(e.type, values);
        }
        const uint32_t vreg = NewVirtual();
        int offset = 0;
        for (const Value& a : args) {
            const int k = a.Components();
            const Src part = Operand(a, k, e.location);
            Src s = part;
            uint8_t mask = 0;
            for (int c = 0; c < 4; ++c) s.swizzle[c] = static_cast<uint8_t>(c);  // unwritten: any
            for (int i = 0; i < k; ++i) {
                s.swizzle[offset + i] = part.swizzle[i];
                mask |= static_cast<uint8_t>(1u << (offset + i));
            }
            Emit(Opcode::Mov, VirtualDst(vreg, mask), {s}, e.location);
            offset += k;
        }
        return Result(vreg, e.type);
    }

    Value EvalIntrinsic(const Expr& e) {
        std::vector<Value> args;
        for (const auto& o : e.operands) args.push_back(Eval(*o));
        const SourceLocation where = e.location;
        auto arg = [&](size_t i) { return Convert(args[i], e.type, e.operands[i]->location); };
        switch (e.intrinsic) {
            case Intrinsic::Dot:
                return Dot(args[0], args[1], args[0].Components(), where);
            case Intrinsic::Log:
                return Scale(PerComponent(Opcode::Log, e.type, arg(0), nullptr, where), kLn2,
                             where);
            case Intrinsic::Log2:
                return PerComponent(Opcode::Log, e.type, arg(0), nullptr, where);
            case Intrinsic::Exp:
                return PerComponent(Opcode::Exp, e.type, Scale(arg(0), kLog2E, where), nullptr,
                                    where);
            case Intrinsic::Exp2:
                return PerComponent(Opcode::Exp, e.type, arg(0), nullptr, where);
            case Intrinsic::Abs:
                return ComponentWise(Opcode::Abs, e.type, {arg(0)}, where);
            case Intrinsic::Frac:
                return ComponentWise(Opcode::Frc, e.type, {arg(0)}, where);
            case Intrinsic::Min:
                return ComponentWise(Opcode::Min, e.type, {arg(0), arg(1)}, where);
            case Intrinsic::Max:
                return ComponentWise(Opcode::Max, e.type, {arg(0), arg(1)}, where);
            case Intrinsic::Sqrt: {
                Value inverse = PerComponent(Opcode::Rsq, e.type, arg(0), nullptr, where);
                return PerComponent(Opcode::Rcp, e.type, inverse, nullptr, where);
            }
            case Intrinsic::Rsqrt:
                return PerComponent(Opcode::Rsq, e.type, arg(0), nullptr, where);
            case Intrinsic::Pow: {
                Value y = arg(1);
                return PerComponent(Opcode::Pow, e.type, arg(0), &y, where);
            }
            case Intrinsic::Saturate:
                if (IsPixel()) return ComponentWise(Opcode::Mov, e.type, {arg(0)}, where, true);
                return ComponentWise(
                    Opcode::Min, e.type,
                    {ComponentWise(Opcode::Max, e.type,
                                   {arg(0), Literal(Type::Scalar(), {0, 0, 0, 0})}, where),
                     Literal(Type::Scalar(), {1, 1, 1, 1})},
                    where);
            case Intrinsic::Lerp:
                return ComponentWise(Opcode::Lrp, e.type, {arg(2), arg(1), arg(0)}, where);
            case Intrinsic::Mul:
                return Multiply(args[0], args[1], e.type, where);
            case Intrinsic::Tex2D: {
                if (!IsPixel()) Fail(where, "'tex2D' is not available in vs_2_0 programs");
                const uint32_t vreg = NewVirtual();
                Src coordinate = Operand(args[1], 2, where);
                Emit(Opcode::Tex, VirtualDst(vreg, 0xF), {coordinate, args[0].src}, where);
                return Result(vreg, Type::Vector(4));
            }
            case Intrinsic::None:
                break;
        }
        Fail(where, "unknown intrinsic '" + e.name + "'");
    }

    // ---- functions ----
    Value Inline(const Expr& call) {
        const FunctionDecl& f = *call.function;
        if (static_cast<int>(frames_.size()) >= kMaxInlineDepth) {
            Fail(call.location, "calls nested deeper than " + std::to_string(kMaxInlineDepth));
        }
        auto frame = std::make_unique<Frame>();
        frame->function = &f;
        std::vector<Value> bound;
        for (size_t i = 0; i < f.parameters.size(); ++i) {
            const Variable& p = *f.parameters[i];
            const Expr& a = *call.operands[i];
            if (p.direction == ParamDirection::In) {
                Value v = Convert(Eval(a), p.type, a.location);
                if (AssignedIn(*f.body, &p)) {
                    Value storage = NewStorage(p.type, a.location);
                    Store(storage, v, a.location);
                    v = storage;
                }
                bound.push_back(v);
            } else {
                Value storage = NewStorage(p.type, a.location);
                Store(storage,
                      p.direction == ParamDirection::InOut ? Eval(a) : Zero(p.type, a.location),
                      a.location);
                bound.push_back(storage);
            }
        }
        for (size_t i = 0; i < f.parameters.size(); ++i)
            frame->variables[f.parameters[i].get()] = bound[i];
        frames_.push_back(std::move(frame));
        ExecBlock(*f.body);
        std::unique_ptr<Frame> done = std::move(frames_.back());
        frames_.pop_back();
        for (size_t i = 0; i < f.parameters.size(); ++i) {
            if (f.parameters[i]->direction == ParamDirection::In) continue;
            AssignTo(ResolveLValue(*call.operands[i]), done->variables[f.parameters[i].get()],
                     call.location);
        }
        if (done->returnValue) return *done->returnValue;
        Value v;
        v.type = Type::Void();
        return v;
    }

    bool AssignedIn(const Stmt& body, const Variable* var) {
        auto [it, fresh] = assignedIn_.try_emplace(&body);
        if (fresh) CollectAssigned(body, it->second);
        return it->second.count(var) != 0;
    }

    // Zero of any type; a structure's is built once and shared by every variable left
    // uninitialised.
    Value Zero(const Type& type, SourceLocation where) {
        const Value zero = Literal(Type::Scalar(), {0, 0, 0, 0});
        if (type.base != BaseType::Struct) return Convert(zero, type, where);
        auto [it, fresh] = zeros_.try_emplace(type.structDecl);
        if (fresh) it->second = Convert(zero, type, where);
        return it->second;
    }

    void ExecBlock(const Stmt& block) {
        for (const auto& s : block.body) {
            if (frames_.back()->returned) return;
            Exec(*s);
        }
    }

    void Exec(const Stmt& s) {
        switch (s.kind) {
            case Stmt::Kind::Block:
                ExecBlock(s);
                return;
            case Stmt::Kind::Declaration:
                for (const auto& v : s.variables) {
                    Value initial = v->initializer ? Convert(Eval(*v->initializer), v->type,
                                                             v->initializer->location)
                                                   : Zero(v->type, v->location);
                    if (v->type.isMatrix)
                        Fail(v->location,
                             "matrix variables are not supported; use a global matrix");
                    Bind(*v, initial, AssignedIn(*frames_.back()->function->body, v.get()),
                         v->location);
                }
                return;
            case Stmt::Kind::Expression:
                Eval(*s.expr);
                return;
            case Stmt::Kind::Return: {
                Frame& frame = *frames_.back();
                if (s.expr) {
                    Value v = Convert(Eval(*s.expr), frame.function->returnType, s.expr->location);
                    frames_.back()->returnValue = v;
                }
                frames_.back()->returned = true;
                return;
            }
            case Stmt::Kind::Empty:
                return;
        }
    }

    // ---- globals ----
    void LowerGlobals() {
        for (size_t i = 0; i < program_.globals.size(); ++i) {
            const Variable& g = *program_.globals[i];
            if (!g.initializer) continue;
            const size_t before = out_.code.size();
            Value v = Convert(Eval(*g.initializer), g.type, g.initializer->location);
            if (!v.isLiteral || out_.code.size() != before) {
                Fail(g.initializer->location,
                     "the initial value of '" + g.name + "' must be a constant");
            }
            if (g.isStatic) {
                staticValues_[&g] = v;
            } else {
                out_.globalDefaults[i].assign(v.literal.begin(), v.literal.end());
                out_.globalDefaults[i].resize(4, 0.0f);
            }
        }
        out_.code.clear();
    }

    // ---- the entry point ----
    Value InputValue(const Type& type, const std::string& semantic, SourceLocation where) {
        if (!type.IsScalarOrVector())
            Fail(where, "an input must be a scalar or vector, not '" + type.Name() + "'");
        auto [name, index] = SplitSemantic(semantic);
        ir::Input input;
        input.location = where;
        input.usageIndex = index;
        if (IsPixel()) {
            if (name == "TEXCOORD" && index < sm2::ps20::kTexCoordInputs) {
                input.usage = sm2::DeclUsage::TexCoord;
            } else if (name == "COLOR" && index < sm2::ps20::kColorInputs) {
                input.usage = sm2::DeclUsage::Color;
            } else {
                Fail(where, "'" + semantic + "' is not an input of ps_2_0 programs");
            }
        } else {
            auto usage = VertexInputUsage(name);
            if (!usage || index > 15)
                Fail(where, "'" + semantic + "' is not an input of vs_2_0 programs");
            input.usage = *usage;
        }
        for (const auto& other : out_.inputs) {
            if (other.usage == input.usage && other.usageIndex == input.usageIndex) {
                Fail(where, "input semantic '" + semantic + "' is used twice");
            }
        }
        if (!IsPixel() && out_.inputs.size() >= sm2::vs20::kInputs)
            Fail(where, "more than 16 inputs");
        out_.inputs.push_back(input);
        Value v;
        v.type = type;
        v.src.kind = RegKind::Input;
        v.src.index = static_cast<uint32_t>(out_.inputs.size() - 1);
        return v;
    }

    void WriteOutput(const std::string& semantic, const Value& value, SourceLocation where) {
        if (!value.type.IsScalarOrVector())
            Fail(where, "an output must be a scalar or vector, not '" + value.type.Name() + "'");
        auto [name, index] = SplitSemantic(semantic);
        Dst d;
        d.kind = RegKind::Output;
        int n = value.Components();
        bool needsFour = false;
        if (IsPixel()) {
            if (name == "COLOR" && index < sm2::ps20::kColorOutputs) {
                d.outputType = sm2::RegisterType::ColorOut;
                d.index = index;
                needsFour = true;
            } else if (name == "DEPTH" && index == 0) {
                d.outputType = sm2::RegisterType::DepthOut;
                n = 1;
            } else {
                Fail(where, "'" + semantic + "' is not an output of ps_2_0 programs");
            }
        } else if (name == "POSITION" && index == 0) {
            d.outputType = sm2::RegisterType::RastOut;
            d.index = static_cast<uint32_t>(sm2::RastOutRegister::Position);
            needsFour = true;
            writesPosition_ = true;
        } else if (name == "TEXCOORD" && index < sm2::vs20::kTexCoordOutputs) {
            d.outputType = sm2::RegisterType::TexCrdOut;
            d.index = index;
        } else if (name == "COLOR" && index < sm2::vs20::kColorOutputs) {
            d.outputType = sm2::RegisterType::AttrOut;
            d.index = index;
        } else if ((name == "FOG" || name == "PSIZE") && index == 0) {
            d.outputType = sm2::RegisterType::RastOut;
            d.index = static_cast<uint32_t>(name == "FOG" ? sm2::RastOutRegister::Fog
                                                          : sm2::RastOutRegister::PointSize);
            n = 1;
        } else {
            Fail(where, "'" + semantic + "' is not an output of vs_2_0 programs");
        }
        if (needsFour && value.Components() != 4)
            Fail(where, "output '" + semantic + "' must be a float4");
        const auto key = std::make_pair(static_cast<uint32_t>(d.outputType), d.index);
        if (!writtenOutputs_.insert(key).second)
            Fail(where, "output semantic '" + semantic + "' is used twice");
        d.mask = ir::FirstComponentsMask(n);
        Emit(Opcode::Mov, d, {Operand(value, n, where)}, where);
    }

    void WriteOutputs(const Value& value, const Type& type, const std::string& semantic,
                      SourceLocation where) {
        if (type.base == BaseType::Struct) {
            const auto& fields = type.structDecl->fields;
            for (size_t i = 0; i < fields.size(); ++i)
                WriteOutput(fields[i].semantic, value.Field(i), fields[i].location);
        } else {
            WriteOutput(semantic, value, where);
        }
    }

    void LowerEntry(const FunctionDecl& entry) {
        auto frame = std::make_unique<Frame>();
        frame->function = &entry;
        frames_.push_back(std::move(frame));
        for (const auto& p : entry.parameters) {
            Value input;
            if (p->direction != ParamDirection::Out) {
                if (p->type.base == BaseType::Struct) {
                    std::vector<Value> fields;
                    for (const auto& f : p->type.structDecl->fields)
                        fields.push_back(InputValue(f.type, f.semantic, f.location));
                    input = StructValue(p->type, std::move(fields), p->location);
                } else {
                    input = InputValue(p->type, p->semantic, p->location);
                }
            } else {
                input = Zero(p->type, p->location);
            }
            Bind(*p, input, p->direction != ParamDirection::In || AssignedIn(*entry.body, p.get()),
                 p->location);
        }
        ExecBlock(*entry.body);
        const Frame& done = *frames_.back();
        if (entry.returnType.base != BaseType::Void) {
            WriteOutputs(*done.returnValue, entry.returnType, entry.returnSemantic, entry.location);
        }
        for (const auto& p : entry.parameters) {
            if (p->direction == ParamDirection::In) continue;
            WriteOutputs(done.variables.at(p.get()), p->type, p->semantic, p->location);
        }
        if (!IsPixel() && !writesPosition_)
            Fail(entry.location, "a vs_2_0 program must write a POSITION output");
        if (IsPixel() && writtenOutputs_.empty())
            Fail(entry.location, "a ps_2_0 program must write a COLOR output");
        frames_.pop_back();
    }

    const Program& program_;
    const bool foldEntry_;
    bool fold_ = true;  // whether operations on known values are done now, and fused
    LoweredProgram out_;
    std::map<const Variable*, size_t> globalIndex_;
    std::unordered_map<const Stmt*, std::unordered_set<const Variable*>> assignedIn_;
    std::map<const Variable*, Value> staticValues_;
    std::map<const StructDecl*, Value> zeros_;
    size_t structFieldsBuilt_ = 0;
    std::vector<std::unique_ptr<Frame>> frames_;
    std::set<uint32_t> storageRegisters_;
    std::set<std::pair<uint32_t, uint32_t>> writtenOutputs_;
    bool writesPosition_ = false;
};

}  // namespace

LoweredProgram Lower(const Program& program, const FunctionDecl& entry, ShaderStage stage,
                     bool fold) {
    return Lowering(program, stage, fold).Run(entry);
}

}  // namespace hlsl
