// The state of lowering one entry point, shared by the files that lower each kind of
// construct: lower.cpp (values, operands, conversions, variables' registers),
// lower_expressions.cpp, lower_intrinsics.cpp, lower_statements.cpp (statements and inlined
// calls) and lower_entry.cpp (globals' initial values, the entry point's inputs and outputs).
// Everything is lowered as written; the optimiser computes what is known and fuses.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/d3dx9/hlsl/lower.h"

namespace hlsl::lowering {

using ir::Dst;
using ir::Instruction;
using ir::RegKind;
using ir::ShaderStage;
using ir::Src;
using sm2::Opcode;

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

inline Type TypeOfWidth(int n) {
    return n == 1 ? Type::Scalar() : Type::Vector(n);
}

inline Value Literal(const Type& type, std::array<float, 4> values) {
    Value v;
    v.type = type;
    v.isLiteral = true;
    v.literal = values;
    return v;
}

class Lowering {
  public:
    Lowering(const Program& program, ShaderStage stage);
    LoweredProgram Run(const FunctionDecl& entry);

  private:
    struct Frame {
        const FunctionDecl* function = nullptr;
        std::map<const Variable*, Value> variables;
        std::optional<Value> returnValue;
        bool returned = false;
    };
    struct LValue {
        const Value* node = nullptr;
        std::array<int, 4> map{0, 1, 2, 3};
        int count = 0;
    };

    [[noreturn]] static void Fail(SourceLocation where, const std::string& what) {
        throw CompileError(where, what);
    }
    bool IsPixel() const { return out_.stage == ShaderStage::Pixel; }

    // ---- values, instructions and operands (lower.cpp) ----
    // A structure's value from its fields' values. Each is built by a cast, a fresh variable
    // or the entry's inputs; a source that builds structures over and over is stopped while
    // the memory they take is still small.
    Value StructValue(const Type& type, std::vector<Value> fields, SourceLocation where);
    uint32_t NewVirtual() { return out_.virtualCount++; }
    void Emit(Opcode op, Dst dst, std::vector<Src> src, SourceLocation where);
    static Dst VirtualDst(uint32_t vreg, uint8_t mask);
    static Value Result(uint32_t vreg, const Type& type);
    Src PoolOperand(const std::array<float, 4>& values, int n) {
        return out_.literalPool.Place(values, ir::FirstComponentsMask(n));
    }
    // The source for the first `n` components of `v`, a scalar widening to all of them.
    Src Operand(const Value& v, int n, SourceLocation where);
    // One component of `v`, replicated (what scalar instructions read).
    Src Component(const Value& v, int c, SourceLocation where);
    Value Convert(const Value& v, const Type& to, SourceLocation where);
    Value Negate(const Value& v, SourceLocation where);
    // A literal as a register of the pool, which instructions then read.
    Value InRegister(const Value& v);
    Value ComponentWise(Opcode op, const Type& type, const std::vector<Value>& args,
                        SourceLocation where, bool saturate = false);
    // Scalar instructions (log, exp, rcp, rsq, pow) once per component.
    Value PerComponent(Opcode op, const Type& type, const Value& x, const Value* y,
                       SourceLocation where);
    static Value Swizzled(const Value& v, std::array<int, 4> swizzle, int length);

    // ---- storage of variables (lower.cpp) ----
    Value NewStorage(const Type& type, SourceLocation where);
    void Store(const Value& storage, const Value& value, SourceLocation where);
    bool ReferencesStorage(const Value& v) const;
    // Binds a variable: unchanged variables share their initial value's registers.
    void Bind(const Variable& var, const Value& initial, bool mayChange, SourceLocation where);

    // ---- expressions (lower_expressions.cpp) ----
    Value Eval(const Expr& e);
    Value Arithmetic(char op, const Value& a, const Value& b, const Type& type,
                     SourceLocation where);
    Value EvalName(const Expr& e);
    Value EvalConstructor(const Expr& e);
    LValue ResolveLValue(const Expr& e);
    void AssignTo(const LValue& l, const Value& value, SourceLocation where);
    Value ReadLValue(const LValue& l);

    // ---- intrinsics (lower_intrinsics.cpp) ----
    Value EvalIntrinsic(const Expr& e);
    Value Scale(const Value& x, float factor, SourceLocation where);
    Value Dot(const Value& a, const Value& b, int n, SourceLocation where);
    static Value Column(const Value& matrix, int column);
    Value Gather(const std::vector<Value>& scalars, const Type& type, SourceLocation where);
    Value Multiply(const Value& a, const Value& b, const Type& type, SourceLocation where);

    // ---- statements and calls (lower_statements.cpp) ----
    Value Inline(const Expr& call);
    bool AssignedIn(const Stmt& body, const Variable* var);
    // Zero of any type; a structure's is built once and shared by every variable left
    // uninitialised.
    Value Zero(const Type& type, SourceLocation where);
    void ExecBlock(const Stmt& block);
    void Exec(const Stmt& s);

    // ---- globals and the entry point (lower_entry.cpp) ----
    void LowerGlobals();
    Value InputValue(const Type& type, const std::string& semantic, SourceLocation where);
    void WriteOutput(const std::string& semantic, const Value& value, SourceLocation where);
    void WriteOutputs(const Value& value, const Type& type, const std::string& semantic,
                      SourceLocation where);
    void LowerEntry(const FunctionDecl& entry);

    const Program& program_;
    // While a global's initial value is lowered: the language asks for a constant there, so
    // operations on known values are computed at once instead of emitted.
    bool evaluatingConstant_ = false;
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

}  // namespace hlsl::lowering
