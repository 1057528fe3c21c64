// The syntax tree the parser builds and semantic analysis annotates. Types are resolved
// while parsing (a structure must be declared before its use, as in HLSL); names, operand
// types and intrinsics are resolved by semantic analysis, which fills the fields marked so.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/d3dx9/hlsl/diagnostics.h"

namespace hlsl {

struct StructDecl;

enum class BaseType { Void, Float, Sampler2D, Struct };

struct Type {
    BaseType base = BaseType::Void;
    int rows = 1;  // matrices: rows x cols; vectors: 1 x cols; scalars 1 x 1
    int cols = 1;
    bool isMatrix = false;
    bool isVector = false;  // float1..float4 (a float1 counts as a vector)
    const StructDecl* structDecl = nullptr;

    static Type Void() { return {}; }
    static Type Scalar() { return {BaseType::Float, 1, 1, false, false, nullptr}; }
    static Type Vector(int n) { return {BaseType::Float, 1, n, false, true, nullptr}; }
    static Type Matrix(int r, int c) { return {BaseType::Float, r, c, true, false, nullptr}; }
    static Type Sampler() { return {BaseType::Sampler2D, 1, 1, false, false, nullptr}; }
    static Type Struct(const StructDecl* s) { return {BaseType::Struct, 1, 1, false, false, s}; }

    bool IsNumeric() const { return base == BaseType::Float; }
    bool IsScalar() const { return IsNumeric() && !isMatrix && !isVector; }
    // Scalars and vectors: what fits one register.
    bool IsScalarOrVector() const { return IsNumeric() && !isMatrix; }
    int Components() const { return isMatrix ? rows * cols : cols; }
    // Registers a value takes: a matrix one per column, a structure the sum of its fields.
    int Registers() const;
    std::string Name() const;
    bool operator==(const Type& o) const {
        return base == o.base && rows == o.rows && cols == o.cols && isMatrix == o.isMatrix &&
               isVector == o.isVector && structDecl == o.structDecl;
    }
};

// The numeric type a type name stands for: "float", "float3", "float4x4", and the same with
// "half"; nothing for any other name.
std::optional<Type> NumericTypeFromName(const std::string& name);

struct StructField {
    std::string name;
    Type type;
    std::string semantic;  // upper case, empty when none
    SourceLocation location;
};

struct StructDecl {
    std::string name;
    std::vector<StructField> fields;
    SourceLocation location;
    // Registers a value of the structure takes, and how many structures deep it nests (1 for
    // one of numeric fields only): set once at the declaration, never found by expanding it.
    int registers = 0;
    int depth = 1;
    int FieldIndex(const std::string& name) const;
};

struct Expr;

// A register binding written as ": register(c3)" or ": register(s0)".
struct RegisterBinding {
    char set = 0;  // 'c', 's', or 0 when none
    int index = 0;
};

enum class ParamDirection { In, Out, InOut };

struct Variable {
    enum class Kind { Global, Local, Parameter } kind = Kind::Local;
    std::string name;
    Type type;
    SourceLocation location;
    std::string semantic;  // parameters (upper case)
    ParamDirection direction = ParamDirection::In;
    RegisterBinding binding;  // globals
    bool isStatic = false;    // globals: static (not a constant the application sets)
    bool isConst = false;
    std::unique_ptr<Expr> initializer;
};

enum class Intrinsic {
    None,
    Dot,
    Log,
    Log2,
    Exp,
    Exp2,
    Abs,
    Frac,
    Min,
    Max,
    Sqrt,
    Rsqrt,
    Pow,
    Saturate,
    Lerp,
    Mul,
    Tex2D,
};

struct FunctionDecl;

struct Expr {
    enum class Kind { Number, Name, Member, Call, Constructor, Cast, Unary, Binary, Assign };
    Kind kind = Kind::Number;
    SourceLocation location;
    double number = 0.0;  // Number
    std::string name;     // Name, Member (field or swizzle), Call (function), operators
    std::vector<std::unique_ptr<Expr>> operands;
    Type targetType;  // Constructor and Cast

    // ---- filled by semantic analysis ----
    Type type;
    const Variable* variable = nullptr;      // Name
    int fieldIndex = -1;                     // Member of a structure
    std::array<int, 4> swizzle{0, 1, 2, 3};  // Member as a swizzle
    int swizzleLength = 0;                   // > 0 when the Member is a swizzle
    Intrinsic intrinsic = Intrinsic::None;   // Call
    const FunctionDecl* function = nullptr;  // Call of a user function
};

struct Stmt {
    enum class Kind { Block, Declaration, Expression, Return, Empty };
    Kind kind = Kind::Empty;
    SourceLocation location;
    std::vector<std::unique_ptr<Stmt>> body;           // Block
    std::vector<std::unique_ptr<Variable>> variables;  // Declaration
    std::unique_ptr<Expr> expr;                        // Expression, Return (may be null)
};

struct FunctionDecl {
    std::string name;
    Type returnType;
    std::string returnSemantic;
    std::vector<std::unique_ptr<Variable>> parameters;
    std::unique_ptr<Stmt> body;
    SourceLocation location;
};

struct Program {
    std::vector<std::unique_ptr<StructDecl>> structs;
    std::vector<std::unique_ptr<Variable>> globals;  // in declaration order
    std::vector<std::unique_ptr<FunctionDecl>> functions;
};

}  // namespace hlsl
