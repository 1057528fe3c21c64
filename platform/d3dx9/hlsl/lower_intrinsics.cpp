/*
 * Lowers calls to built-in functions by evaluating the arguments once, in order, and then choosing
 * the instructions for the intrinsic. Most results come from component-wise or per-component
 * instructions, while products of vectors and matrices are built from Dot, Column and Gather. The
 * shader stage matters in three places: saturate and two-component dot products have a different
 * form for each stage, and tex2D is refused outside pixel programs.
 */
#include "platform/d3dx9/hlsl/lowering.h"

namespace hlsl::lowering {
namespace {

// The Log and Exp instructions work in base 2, so natural logarithms are rescaled: log(8) is 3 *
// 0.6931, about 2.079.
constexpr float kLn2 = 0.6931471805599453f;
// Used to rescale the exponent before Exp: exp(2) becomes 2 to the power 2.885, about 7.389.
constexpr float kLog2E = 1.4426950408889634f;

}  // namespace

Value Lowering::EvalIntrinsic(const Expr& e) {
    std::vector<Value> args;
    for (const auto& o : e.operands) args.push_back(Eval(*o));
    const SourceLocation where = e.location;
    // Converts an argument to the result type, which widens the scalar in max(v, 0). Dot, Mul and
    // Tex2D read the raw arguments instead, because their shapes may differ from the result's.
    auto arg = [&](size_t i) { return Convert(args[i], e.type, e.operands[i]->location); };
    switch (e.intrinsic) {
        case Intrinsic::Dot:
            return Dot(args[0], args[1], args[0].Components(), where);
        case Intrinsic::Log:
            return Scale(PerComponent(Opcode::Log, e.type, arg(0), nullptr, where), kLn2, where);
        case Intrinsic::Log2:
            return PerComponent(Opcode::Log, e.type, arg(0), nullptr, where);
        case Intrinsic::Exp:
            return PerComponent(Opcode::Exp, e.type, Scale(arg(0), kLog2E, where), nullptr, where);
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
            // The square root is the reciprocal of the reciprocal square root: for 4, Rsq gives
            // 0.5 and Rcp gives 2.
            Value inverse = PerComponent(Opcode::Rsq, e.type, arg(0), nullptr, where);
            return PerComponent(Opcode::Rcp, e.type, inverse, nullptr, where);
        }
        case Intrinsic::Rsqrt:
            return PerComponent(Opcode::Rsq, e.type, arg(0), nullptr, where);
        case Intrinsic::Pow: {
            // The exponent needs a local because PerComponent takes its second operand by pointer;
            // one-operand instructions pass null.
            Value y = arg(1);
            return PerComponent(Opcode::Pow, e.type, arg(0), &y, where);
        }
        case Intrinsic::Saturate:
            // Pixel programs clamp with the saturate modifier on a Mov. Vertex programs of this
            // model lack it, so they take the maximum with 0 and then the minimum with 1: -0.5
            // becomes 0 and 1.5 becomes 1.
            if (IsPixel()) return ComponentWise(Opcode::Mov, e.type, {arg(0)}, where, true);
            return ComponentWise(
                Opcode::Min, e.type,
                {ComponentWise(Opcode::Max, e.type, {arg(0), Literal(Type::Scalar(), {0, 0, 0, 0})},
                               where),
                 Literal(Type::Scalar(), {1, 1, 1, 1})},
                where);
        case Intrinsic::Lerp:
            // Lrp computes s0 * (s1 - s2) + s2, so the operands go in reverse: lerp(2, 6, 0.25)
            // gives 0.25 * (6 - 2) + 2 = 3.
            return ComponentWise(Opcode::Lrp, e.type, {arg(2), arg(1), arg(0)}, where);
        case Intrinsic::Mul:
            return Multiply(args[0], args[1], e.type, where);
        case Intrinsic::Tex2D: {
            if (!IsPixel()) Fail(where, "'tex2D' is not available in vs_2_0 programs");
            const uint32_t vreg = NewVirtual();
            // Only two coordinate components are asked for, and the sampler's register reference
            // is passed on unconverted.
            Src coordinate = Operand(args[1], 2, where);
            Emit(Opcode::Tex, VirtualDst(vreg, 0xF), {coordinate, args[0].src}, where);
            return Result(vreg, Type::Vector(4));
        }
        case Intrinsic::None:
            break;
    }
    Fail(where, "unknown intrinsic '" + e.name + "'");
}

Value Lowering::Scale(const Value& x, float factor, SourceLocation where) {
    return ComponentWise(Opcode::Mul, x.type,
                         {x, Literal(Type::Scalar(), {factor, factor, factor, factor})}, where);
}

Value Lowering::Dot(const Value& a, const Value& b, int n, SourceLocation where) {
    const uint32_t vreg = NewVirtual();
    switch (n) {
        case 1:
            return ComponentWise(Opcode::Mul, Type::Scalar(), {a, b}, where);
        case 2:
            // The dp2add instruction exists only in pixel programs; its addend is 0 here.
            // Elsewhere the products are formed first and then added: (1, 2) and (3, 4) give (3,
            // 8), then 11.
            if (IsPixel()) {
                Emit(Opcode::Dp2Add, VirtualDst(vreg, 1),
                     {Operand(a, 2, where), Operand(b, 2, where), PoolOperand({0, 0, 0, 0}, 1)},
                     where);
            } else {
                Value products = ComponentWise(Opcode::Mul, Type::Vector(2), {a, b}, where);
                Src x = products.src, y = products.src;
                // The swizzles are replaced outright, so the products must lie in x and y of their
                // register.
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

Value Lowering::Column(const Value& matrix, int column) {
    Value c;
    // A column has as many components as the matrix has rows. No instruction is emitted; the
    // result only points at a later register.
    c.type = TypeOfWidth(matrix.type.rows);
    c.src = matrix.src;
    c.src.offset += static_cast<uint32_t>(column);  // matrices are packed a column per register
    return c;
}

Value Lowering::Gather(const std::vector<Value>& scalars, const Type& type, SourceLocation where) {
    const uint32_t vreg = NewVirtual();
    for (size_t c = 0; c < scalars.size(); ++c) {
        // Scalar number c lands in component c through its own mask (1, 2, 4, 8), so at most four
        // scalars fit.
        Src s = Component(scalars[c], 0, where);
        Emit(Opcode::Mov, VirtualDst(vreg, static_cast<uint8_t>(1u << c)), {s}, where);
    }
    return Result(vreg, type);
}

Value Lowering::Multiply(const Value& a, const Value& b, const Type& type, SourceLocation where) {
    // Scalars are tested first, so the branches below deal only with vectors and matrices.
    if (a.type.IsScalar() || b.type.IsScalar())
        return ComponentWise(Opcode::Mul, type, {a, b}, where);
    if (a.type.isVector && b.type.isVector) return Dot(a, b, a.Components(), where);
    if (a.type.isVector && b.type.isMatrix) {
        // Each result component is the vector dotted with one column.
        std::vector<Value> parts;
        for (int j = 0; j < b.type.cols; ++j)
            parts.push_back(Dot(a, Column(b, j), a.Components(), where));
        // A single column already gives the scalar result, so no gathering Mov is needed.
        return parts.size() == 1 ? parts[0] : Gather(parts, type, where);
    }
    // matrix * vector: the columns weighted by the vector's components, summed.
    Value sum =
        ComponentWise(Opcode::Mul, type, {Column(a, 0), Swizzled(b, {0, 0, 0, 0}, 1)}, where);
    // Column 0 is in the sum already. With columns (1, 3) and (2, 4) and the vector (5, 6), the
    // sum goes from (5, 15) to (17, 39), at one instruction per column.
    for (int j = 1; j < a.type.cols; ++j) {
        sum = ComponentWise(Opcode::Mad, type, {Column(a, j), Swizzled(b, {j, j, j, j}, 1), sum},
                            where);
    }
    return sum;
}

}  // namespace hlsl::lowering
