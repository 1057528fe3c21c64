/*
 * Answers questions about the syntax tree's types: how a type is spelled, how many registers a
 * value takes, where a field sits, and which numeric type a spelling denotes. Nothing here changes
 * the tree.
 */
#include "platform/d3dx9/hlsl/ast.h"

namespace hlsl {

std::string Type::Name() const {
    switch (base) {
        case BaseType::Void:
            return "void";
        case BaseType::Sampler2D:
            return "sampler2D";
        case BaseType::Struct:
            return structDecl ? structDecl->name : "struct";
        case BaseType::Float:
            break;
    }
    // A float1 prints as "float1", not "float", because isVector is tested rather than the width.
    if (isMatrix) return "float" + std::to_string(rows) + "x" + std::to_string(cols);
    if (isVector) return "float" + std::to_string(cols);
    return "float";
}

int Type::Registers() const {
    if (base == BaseType::Struct) return structDecl ? structDecl->registers : 0;
    // A float4x3 takes 3 registers, one per column; a vector or scalar takes one.
    return isMatrix ? cols : 1;
}

int StructDecl::FieldIndex(const std::string& fieldName) const {
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == fieldName) return static_cast<int>(i);
    }
    return -1;
}

std::optional<Type> NumericTypeFromName(const std::string& name) {
    std::string rest;
    if (name.rfind("float", 0) == 0) {
        rest = name.substr(5);
    } else if (name.rfind("half", 0) == 0) {
        rest = name.substr(4);
    } else {
        return std::nullopt;
    }
    if (rest.empty()) return Type::Scalar();
    // Sizes run from 1 to 4, so "float5" and "float4x" name no type.
    auto digit = [](char c) { return c >= '1' && c <= '4'; };
    if (rest.size() == 1 && digit(rest[0])) return Type::Vector(rest[0] - '0');
    if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
        return Type::Matrix(rest[0] - '0', rest[2] - '0');
    }
    return std::nullopt;
}

}  // namespace hlsl
