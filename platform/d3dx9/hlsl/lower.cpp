/*
 * Holds the building blocks of lowering: how values are represented, converted, copied and written
 * to virtual registers. A numeric value is a literal or a register reference with swizzle and
 * sign, so conversions and swizzles rewrite the reference and emit nothing. ComponentWise and
 * PerComponent put their results into new registers through Emit. Registers made by NewStorage may
 * be written again by Store, so Bind copies a value that refers to one.
 */
#include <algorithm>

#include "platform/d3dx9/hlsl/lowering.h"

namespace hlsl {

// Each call uses a Lowering of its own, because Run moves the result out of the object.
LoweredProgram Lower(const Program& program, const FunctionDecl& entry, ir::ShaderStage stage) {
    return lowering::Lowering(program, stage).Run(entry);
}

}  // namespace hlsl

namespace hlsl::lowering {

Lowering::Lowering(const Program& program, ShaderStage stage) : program_(program) {
    out_.stage = stage;
    // One slot per global, so that a global's position, which globalIndex_ gives for its
    // declaration, also finds its defaults. A slot left empty means no initial value.
    out_.globalDefaults.resize(program.globals.size());
    for (size_t i = 0; i < program.globals.size(); ++i) globalIndex_[program.globals[i].get()] = i;
}

LoweredProgram Lowering::Run(const FunctionDecl& entry) {
    // Globals must come first: LowerGlobals clears the emitted code when it ends, which would
    // discard the entry's instructions.
    LowerGlobals();
    LowerEntry(entry);
    return std::move(out_);
}

// A structure's value from its fields' values. Each is built by a cast, a fresh variable
// or the entry's inputs; a source that builds structures over and over is stopped while
// the memory they take is still small.
Value Lowering::StructValue(const Type& type, std::vector<Value> fields, SourceLocation where) {
    // The count adds up over the builds and is checked before the shared list is allocated. A
    // total of 65536 passes and one more field fails.
    structFieldsBuilt_ += fields.size();
    if (structFieldsBuilt_ > kMaxStructFieldsBuilt)
        Fail(where, "the program's structures are far too large for shader model 2");
    Value v;
    v.type = type;
    // Copies of the value share this list. It is const, so changing a field means building a new
    // one.
    v.fields = std::make_shared<const std::vector<Value>>(std::move(fields));
    return v;
}

void Lowering::Emit(Opcode op, Dst dst, std::vector<Src> src, SourceLocation where) {
    // Inlining can multiply a short source many times over; stop long before memory does.
    if (out_.code.size() >= kMaxLoweredInstructions) {
        // Checked before appending, so the 65536th instruction is accepted and the next one
        // refused.
        Fail(where, "the program is far too long for shader model 2");
    }
    Instruction inst;
    inst.op = op;
    inst.dst = dst;
    inst.src = std::move(src);
    inst.location = where;
    out_.code.push_back(std::move(inst));
}

Dst Lowering::VirtualDst(uint32_t vreg, uint8_t mask) {
    Dst d;
    d.kind = RegKind::Virtual;
    d.index = vreg;
    d.mask = mask;
    return d;
}

// The swizzle stays at its default {0, 1, 2, 3}, which fits results written from component 0
// upwards.
Value Lowering::Result(uint32_t vreg, const Type& type) {
    Value v;
    v.type = type;
    v.src.kind = RegKind::Virtual;
    v.src.index = vreg;
    return v;
}

// The source for the first `n` components of `v`, a scalar widening to all of them.
Src Lowering::Operand(const Value& v, int n, SourceLocation where) {
    if (!v.type.IsNumeric()) Fail(where, "'" + v.type.Name() + "' cannot be used as a number");
    const int comps = std::clamp(v.type.isMatrix ? v.type.rows : v.Components(), 1, 4);
    // Past the end the last component repeats: a two-component value with swizzle {2, 3} read at
    // four positions gives {2, 3, 3, 3}. A scalar repeats its only component.
    auto component = [&](int c) { return comps == 1 ? 0 : std::min(c, comps - 1); };
    if (v.isLiteral) {
        std::array<float, 4> values{};
        for (int c = 0; c < n; ++c) values[c] = v.literal[component(c)];
        return PoolOperand(values, n);
    }
    Src s = v.src;
    // Positions from n on get the identity swizzle, not what v happens to hold there.
    for (int c = 0; c < 4; ++c)
        s.swizzle[c] = c < n ? v.src.swizzle[component(c)] : static_cast<uint8_t>(c);
    return s;
}

// One component of `v`, replicated (what scalar instructions read).
Src Lowering::Component(const Value& v, int c, SourceLocation where) {
    // Going through Operand first puts a literal into a register, so that there is a swizzle to
    // pick the component from.
    Src s = Operand(v, 4, where);
    const uint8_t chosen = s.swizzle[v.Components() == 1 ? 0 : c];
    s.swizzle = {chosen, chosen, chosen, chosen};
    return s;
}

Value Lowering::Convert(const Value& v, const Type& to, SourceLocation where) {
    if (v.type == to) return v;
    if (to.base == BaseType::Struct) {
        std::vector<Value> fields;
        // Each field is converted from the whole source, so casting a scalar 0 to a structure
        // clears its numeric fields.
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
    // Only the type changes and no instruction is emitted. A scalar is spread over the four
    // positions, so that later reads find it at any of them.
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

Value Lowering::Negate(const Value& v, SourceLocation where) {
    if (!v.type.IsScalarOrVector()) Fail(where, "cannot negate a '" + v.type.Name() + "'");
    // The initial value of a global must remain a literal, so its numbers are negated directly.
    // Elsewhere the value goes into a register and the source's negate flag is flipped, so two
    // negations cancel out.
    if (v.isLiteral && evaluatingConstant_) {
        Value r = v;
        for (float& f : r.literal) f = -f;
        return r;
    }
    Value r = InRegister(v);
    r.src.negate = !r.src.negate;
    return r;
}

Value Lowering::InRegister(const Value& v) {
    if (!v.isLiteral) return v;
    Value r;
    r.type = v.type;
    r.src = PoolOperand(v.literal, std::clamp(v.Components(), 1, 4));
    return r;
}

Value Lowering::ComponentWise(Opcode op, const Type& type, const std::vector<Value>& args,
                              SourceLocation where, bool saturate) {
    const int n = type.Components();
    const uint32_t vreg = NewVirtual();
    std::vector<Src> srcs;
    for (const Value& a : args) srcs.push_back(Operand(a, n, where));
    // A float3 result gets the mask (1 << 3) - 1 = 0b111. Operand has widened scalar arguments to
    // the same width.
    Dst d = VirtualDst(vreg, ir::FirstComponentsMask(n));
    d.saturate = saturate;
    Emit(op, d, std::move(srcs), where);
    return Result(vreg, type);
}

// Scalar instructions (log, exp, rcp, rsq, pow) once per component.
Value Lowering::PerComponent(Opcode op, const Type& type, const Value& x, const Value* y,
                             SourceLocation where) {
    const int n = type.Components();
    const uint32_t vreg = NewVirtual();
    // A float3 takes three instructions with write masks 1, 2 and 4. They share one new register,
    // so the first writes cannot destroy components of x or y that are still to be read.
    for (int c = 0; c < n; ++c) {
        std::vector<Src> srcs{Component(x, c, where)};
        if (y) srcs.push_back(Component(*y, c, where));
        Emit(op, VirtualDst(vreg, static_cast<uint8_t>(1u << c)), std::move(srcs), where);
    }
    return Result(vreg, type);
}

// Swizzles compose: {1, 0} applied to a source with swizzle {2, 3} gives {3, 2}. The reads go to v
// and the writes to r, so an entry already replaced is not read again.
Value Lowering::Swizzled(const Value& v, std::array<int, 4> swizzle, int length) {
    Value r = v;
    r.type = TypeOfWidth(length);
    for (int i = 0; i < length; ++i) {
        const int c = v.Components() == 1 ? 0 : std::clamp(swizzle[i], 0, 3);
        r.literal[i] = v.literal[c];
        r.src.swizzle[i] = v.src.swizzle[c];
    }
    return r;
}

Value Lowering::NewStorage(const Type& type, SourceLocation where) {
    if (type.base == BaseType::Struct) {
        std::vector<Value> fields;
        for (const auto& f : type.structDecl->fields) fields.push_back(NewStorage(f.type, where));
        return StructValue(type, std::move(fields), where);
    }
    if (type.isMatrix) Fail(where, "matrix variables are not supported; use a global matrix");
    if (!type.IsNumeric()) Fail(where, "a '" + type.Name() + "' cannot be stored in a variable");
    const uint32_t vreg = NewVirtual();
    // Marks the register as one that may be written again, which is what ReferencesStorage looks
    // for.
    storageRegisters_.insert(vreg);
    return Result(vreg, type);
}

// The storage must come from NewStorage, as only its register index is used and the write starts
// at component 0. For structures the value needs the same field layout.
void Lowering::Store(const Value& storage, const Value& value, SourceLocation where) {
    if (storage.type.base == BaseType::Struct) {
        for (size_t i = 0; i < storage.FieldCount(); ++i)
            Store(storage.Field(i), value.Field(i), where);
        return;
    }
    const int n = storage.Components();
    Emit(Opcode::Mov, VirtualDst(storage.src.index, ir::FirstComponentsMask(n)),
         {Operand(value, n, where)}, where);
}

// One field in storage is enough for a whole structure to count. Literals, inputs and plain
// instruction results do not, since Store does not write to them.
bool Lowering::ReferencesStorage(const Value& v) const {
    if (v.type.base == BaseType::Struct) {
        for (size_t i = 0; i < v.FieldCount(); ++i) {
            if (ReferencesStorage(v.Field(i))) return true;
        }
        return false;
    }
    return !v.isLiteral && v.src.kind == RegKind::Virtual && storageRegisters_.count(v.src.index);
}

// Binds a variable: unchanged variables share their initial value's registers.
void Lowering::Bind(const Variable& var, const Value& initial, bool mayChange,
                    SourceLocation where) {
    Value bound = initial;
    // After "y = x", a later write to x must not show in y, so a value held in storage is copied
    // even if y itself does not change.
    if (mayChange || ReferencesStorage(initial)) {
        bound = NewStorage(var.type, where);
        Store(bound, initial, where);
    }
    frames_.back()->variables[&var] = bound;
}

}  // namespace hlsl::lowering
