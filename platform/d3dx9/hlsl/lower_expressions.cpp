/*
 * Evaluates an expression tree depth first: operands are lowered before the instruction that reads
 * them, and each step hands back a Value saying where the result is, as a literal, a register
 * reference or a structure's fields. Arithmetic on known values is computed on the spot only while
 * a global's initial value is lowered; otherwise it becomes instructions. Assignment takes its own
 * path: ResolveLValue finds the variable's Value and the components meant, AssignTo emits the
 * write, and ReadLValue gives the result. The write changes the register's contents, not the Value
 * that refers to it.
 */
#include "platform/d3dx9/hlsl/lowering.h"

namespace hlsl::lowering {

Value Lowering::Eval(const Expr& e) {
    switch (e.kind) {
        case Expr::Kind::Number: {
            const float f = static_cast<float>(e.number);
            // The number fills all four slots although the type is scalar, so a read of any slot
            // finds it.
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
            // Both sides take the result type before the operation, so in a float3 times a scalar
            // the scalar is widened first.
            Value a = Convert(Eval(*e.operands[0]), e.type, e.operands[0]->location);
            Value b = Convert(Eval(*e.operands[1]), e.type, e.operands[1]->location);
            return Arithmetic(e.name[0], a, b, e.type, e.location);
        }
        case Expr::Kind::Assign: {
            const Expr& lhs = *e.operands[0];
            Value rhs = Convert(Eval(*e.operands[1]), lhs.type, e.operands[1]->location);
            // A compound name such as "+=" carries its operator in the first character. The
            // target's current value is read after the right side has been lowered.
            if (e.name != "=") {
                Value current = Eval(lhs);
                rhs = Arithmetic(e.name[0], current, rhs, lhs.type, e.location);
            }
            LValue l = ResolveLValue(lhs);
            AssignTo(l, rhs, e.location);
            // An assignment's value is the target read back, so in a = b = c the variable a
            // receives c as converted to b's type.
            return ReadLValue(l);
        }
    }
    Fail(e.location, "unsupported expression");
}

Value Lowering::Arithmetic(char op, const Value& a, const Value& b, const Type& type,
                           SourceLocation where) {
    const int n = type.Components();
    if (evaluatingConstant_ && a.isLiteral && b.isLiteral) {
        std::array<float, 4> r{};
        for (int c = 0; c < n; ++c) {
            // A one-component operand supplies slot 0 to every component: (1, 2, 3) * 2 gives (2,
            // 4, 6), and the fourth slot stays 0.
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
            // Subtraction is emitted as a + (-b).
            return ComponentWise(Opcode::Add, type, {a, Negate(b, where)}, where);
        case '*':
            return ComponentWise(Opcode::Mul, type, {a, b}, where);
        default: {
            // The divisor is brought to the result's width first, because the reciprocal is a
            // scalar instruction and is taken component by component.
            Value wide = Convert(b, type, where);
            Value reciprocal = PerComponent(Opcode::Rcp, type, wide, nullptr, where);
            return ComponentWise(Opcode::Mul, type, {a, reciprocal}, where);
        }
    }
}

Value Lowering::EvalName(const Expr& e) {
    const Variable* var = e.variable;
    // Only the innermost frame is searched, so an inlined function cannot see its caller's locals.
    // Static values come next, and a global becomes a uniform reference only when neither lookup
    // finds it.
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

Value Lowering::EvalConstructor(const Expr& e) {
    std::vector<Value> args;
    bool allLiteral = true;
    for (const auto& o : e.operands) {
        args.push_back(Eval(*o));
        allLiteral = allLiteral && args.back().isLiteral;
    }
    // A single argument is a plain conversion and need not supply every component itself, as in
    // float4(x) with a scalar x.
    if (args.size() == 1) return Convert(args[0], e.type, e.location);
    if (evaluatingConstant_ && allLiteral) {
        std::array<float, 4> values{};
        int c = 0;
        for (const Value& a : args) {
            // Components are packed in argument order, so float4(float2(1, 2), 3, 4) gives (1, 2,
            // 3, 4). The arguments must total at most four components.
            for (int i = 0; i < a.Components(); ++i) values[c++] = a.literal[i];
        }
        return Literal(e.type, values);
    }
    // Each argument becomes one masked Mov into the same register. For widths 2, 1 and 1 the
    // offsets are 0, 2 and 3 and the masks 0011, 0100 and 1000 in binary.
    const uint32_t vreg = NewVirtual();
    int offset = 0;
    for (const Value& a : args) {
        const int k = a.Components();
        const Src part = Operand(a, k, e.location);
        Src s = part;
        uint8_t mask = 0;
        for (int c = 0; c < 4; ++c) s.swizzle[c] = static_cast<uint8_t>(c);  // unwritten: any
        for (int i = 0; i < k; ++i) {
            // A source swizzle is indexed by destination component, so the argument's selectors
            // move along by the offset: v.zw placed at offset 2 puts z in slot 2 and w in slot 3.
            s.swizzle[offset + i] = part.swizzle[i];
            mask |= static_cast<uint8_t>(1u << (offset + i));
        }
        Emit(Opcode::Mov, VirtualDst(vreg, mask), {s}, e.location);
        offset += k;
    }
    return Result(vreg, e.type);
}

Lowering::LValue Lowering::ResolveLValue(const Expr& e) {
    if (e.kind == Expr::Kind::Name) {
        auto& vars = frames_.back()->variables;
        auto it = vars.find(e.variable);
        if (it == vars.end()) Fail(e.location, "'" + e.name + "' cannot be assigned to");
        LValue l;
        // The pointer refers into a std::map, whose entries stay put when others are inserted. It
        // is good only as long as the frame holding that map.
        l.node = &it->second;
        l.count = it->second.Components();
        return l;
    }
    if (e.kind == Expr::Kind::Member) {
        LValue base = ResolveLValue(*e.operands[0]);
        if (e.fieldIndex >= 0) {
            LValue l;
            // Choosing a field starts again with the identity map, since the field has registers
            // of its own.
            l.node = &base.node->Field(static_cast<size_t>(e.fieldIndex));
            l.count = l.node->Components();
            return l;
        }
        LValue l;
        l.node = base.node;
        l.count = e.swizzleLength;
        // Nested swizzles are composed into one map: for v.zyx.xy the base map is (2, 1, 0), and
        // picking 0 and 1 from it leaves (2, 1).
        for (int i = 0; i < e.swizzleLength; ++i) l.map[i] = base.map[e.swizzle[i]];
        return l;
    }
    Fail(e.location, "expression cannot be assigned to");
}

void Lowering::AssignTo(const LValue& l, const Value& value, SourceLocation where) {
    if (l.node->type.base == BaseType::Struct) {
        Store(*l.node, value, where);
        return;
    }
    // A variable bound to a literal or a uniform has no register of its own to write. Variables
    // that may change must therefore have been given storage when they were bound, which is what
    // AssignedIn decides.
    if (l.node->isLiteral || l.node->src.kind != RegKind::Virtual)
        Fail(where, "expression cannot be assigned to");
    const Src full = Operand(value, l.count, where);
    Src s = full;
    uint8_t mask = 0;
    for (int i = 0; i < l.count; ++i) {
        mask |= static_cast<uint8_t>(1u << l.map[i]);
        // For v.zx = w the map is (2, 0): the mask becomes 0101 in binary, slot 2 reads w.x and
        // slot 0 reads w.y.
        s.swizzle[l.map[i]] = full.swizzle[i];
    }
    Emit(Opcode::Mov, VirtualDst(l.node->src.index, mask), {s}, where);
}

Value Lowering::ReadLValue(const LValue& l) {
    if (l.node->type.base == BaseType::Struct) return *l.node;
    Value v = *l.node;
    v.type = l.count == l.node->Components() ? l.node->type : TypeOfWidth(l.count);
    // The map is applied on top of the stored swizzle, and the result still refers to the
    // variable's register rather than to a copy.
    for (int i = 0; i < l.count; ++i) v.src.swizzle[i] = l.node->src.swizzle[l.map[i]];
    return v;
}

}  // namespace hlsl::lowering
