/*
 * Connects a program to the outside: initial values of globals, inputs and outputs by semantic,
 * and the body of the entry point. LowerEntry binds the parameters to input slots or zeros, runs
 * the body, and only then moves the return value and the out parameters to output registers.
 * InputValue and WriteOutput check each semantic against the stage and refuse one used twice.
 * LowerGlobals runs before this in a mode where expressions must come out as literals.
 */
#include <cctype>

#include "platform/d3dx9/hlsl/lowering.h"

namespace hlsl::lowering {
namespace {

// "TEXCOORD3" -> ("TEXCOORD", 3).
std::pair<std::string, uint32_t> SplitSemantic(const std::string& semantic) {
    // Walks back over the trailing digits. A name without digits gets index 0, so "TEXCOORD" and
    // "TEXCOORD0" mean the same.
    size_t end = semantic.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(semantic[end - 1]))) --end;
    const std::string digits = semantic.substr(end);
    uint32_t index = 0;
    if (!digits.empty())
        index = digits.size() > 4 ? 9999u : static_cast<uint32_t>(std::stoul(digits));
    return {semantic.substr(0, end), index};
}

// Expects the name without its index and matches it exactly. An unknown name gives an empty
// result, which InputValue turns into an error.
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

}  // namespace

void Lowering::LowerGlobals() {
    // In this mode Negate keeps a literal as a literal. Outside it, "-1" would become a pool
    // register with a negate flag and fail the check below.
    evaluatingConstant_ = true;
    for (size_t i = 0; i < program_.globals.size(); ++i) {
        const Variable& g = *program_.globals[i];
        if (!g.initializer) continue;
        // Remembered to notice an initial value that needed instructions, which counts as not
        // constant even if its result is a literal.
        const size_t before = out_.code.size();
        Value v = Convert(Eval(*g.initializer), g.type, g.initializer->location);
        if (!v.isLiteral || out_.code.size() != before) {
            Fail(g.initializer->location,
                 "the initial value of '" + g.name + "' must be a constant");
        }
        // A static global's value is kept here for lowering, while that of any other global goes
        // out with the program as a default.
        if (g.isStatic) {
            staticValues_[&g] = v;
        } else {
            // Four floats are kept whatever the type's width. A scalar given to a float4 was
            // already spread by Convert, so 0.5 is stored as 0.5 four times.
            out_.globalDefaults[i].assign(v.literal.begin(), v.literal.end());
            out_.globalDefaults[i].resize(4, 0.0f);
        }
    }
    out_.code.clear();
    // Reset before the entry is lowered, so that its literals go to the pool when negated.
    evaluatingConstant_ = false;
}

// Registers one input and returns a reference to its slot. Nothing is emitted, so an input that is
// not changed costs no instruction.
Value Lowering::InputValue(const Type& type, const std::string& semantic, SourceLocation where) {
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
        // The usage index of a vertex input declaration has four bits, hence the limit of 15. The
        // test for an empty usage must come before the value is taken below.
        if (!usage || index > 15)
            Fail(where, "'" + semantic + "' is not an input of vs_2_0 programs");
        input.usage = *usage;
    }
    // Usage and index are compared, not the spelling, so "COLOR" and "COLOR0" clash.
    for (const auto& other : out_.inputs) {
        if (other.usage == input.usage && other.usageIndex == input.usageIndex) {
            Fail(where, "input semantic '" + semantic + "' is used twice");
        }
    }
    // Checked before the input is added, so a full list refuses the next one.
    if (!IsPixel() && out_.inputs.size() >= sm2::vs20::kInputs) Fail(where, "more than 16 inputs");
    out_.inputs.push_back(input);
    Value v;
    v.type = type;
    v.src.kind = RegKind::Input;
    // The slot is the position in out_.inputs, so entries must not be reordered or removed while
    // code refers to them.
    v.src.index = static_cast<uint32_t>(out_.inputs.size() - 1);
    return v;
}

// Maps the semantic to an output register of the stage and emits one Mov to it. The checks come
// before the Mov, so that nothing is written for a semantic that is refused.
void Lowering::WriteOutput(const std::string& semantic, const Value& value, SourceLocation where) {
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
            // Depth is a single number, so only the first component of a wider value is written.
            n = 1;
        } else {
            Fail(where, "'" + semantic + "' is not an output of ps_2_0 programs");
        }
    } else if (name == "POSITION" && index == 0) {
        d.outputType = sm2::RegisterType::RastOut;
        d.index = static_cast<uint32_t>(sm2::RastOutRegister::Position);
        needsFour = true;
        // Remembered for LowerEntry, which refuses a vertex program without a position.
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
        // Fog and point size share a register type with the position and differ by index. They too
        // take only the first component.
        n = 1;
    } else {
        Fail(where, "'" + semantic + "' is not an output of vs_2_0 programs");
    }
    if (needsFour && value.Components() != 4)
        Fail(where, "output '" + semantic + "' must be a float4");
    // The key is the register and not the semantic, so two spellings of one output are still
    // caught.
    const auto key = std::make_pair(static_cast<uint32_t>(d.outputType), d.index);
    if (!writtenOutputs_.insert(key).second)
        Fail(where, "output semantic '" + semantic + "' is used twice");
    // A float2 texture coordinate gives n = 2 and the mask 0b11, leaving the other components
    // unwritten.
    d.mask = ir::FirstComponentsMask(n);
    Emit(Opcode::Mov, d, {Operand(value, n, where)}, where);
}

void Lowering::WriteOutputs(const Value& value, const Type& type, const std::string& semantic,
                            SourceLocation where) {
    if (type.base == BaseType::Struct) {
        // Each field brings its own semantic and location, and the semantic given for the
        // structure as a whole is not used. Fields are not opened further, so each must be a
        // scalar or vector.
        const auto& fields = type.structDecl->fields;
        for (size_t i = 0; i < fields.size(); ++i)
            WriteOutput(fields[i].semantic, value.Field(i), fields[i].location);
    } else {
        WriteOutput(semantic, value, where);
    }
}

void Lowering::LowerEntry(const FunctionDecl& entry) {
    // The frame is allocated on its own, so its address stays the same if frames_ grows during the
    // body.
    auto frame = std::make_unique<Frame>();
    frame->function = &entry;
    frames_.push_back(std::move(frame));
    for (const auto& p : entry.parameters) {
        Value input;
        if (p->direction != ParamDirection::Out) {
            if (p->type.base == BaseType::Struct) {
                std::vector<Value> fields;
                // The inputs take their slots in the order of the fields, and each error points at
                // the field concerned.
                for (const auto& f : p->type.structDecl->fields)
                    fields.push_back(InputValue(f.type, f.semantic, f.location));
                input = StructValue(p->type, std::move(fields), p->location);
            } else {
                input = InputValue(p->type, p->semantic, p->location);
            }
        } else {
            // An out parameter has no incoming value and takes no input slot, so it starts from
            // zero.
            input = Zero(p->type, p->location);
        }
        // Input slots are only read, so a parameter that the body assigns needs storage of its
        // own. Out and inout parameters get it in any case, because their final value is read
        // after the body.
        Bind(*p, input, p->direction != ParamDirection::In || AssignedIn(*entry.body, p.get()),
             p->location);
    }
    ExecBlock(*entry.body);
    // Refers into the frame, so the frame may be popped only after the outputs are written.
    const Frame& done = *frames_.back();
    if (entry.returnType.base != BaseType::Void) {
        // Relies on the body having set returnValue, as it is read without a test.
        WriteOutputs(*done.returnValue, entry.returnType, entry.returnSemantic, entry.location);
    }
    // Outputs are written once, from the final values, since output registers cannot be read back.
    // An inout parameter uses its semantic twice, as input above and as output here.
    for (const auto& p : entry.parameters) {
        if (p->direction == ParamDirection::In) continue;
        WriteOutputs(done.variables.at(p.get()), p->type, p->semantic, p->location);
    }
    // Can only be decided now, because the position may come from the return value, a structure
    // field or an out parameter.
    if (!IsPixel() && !writesPosition_)
        Fail(entry.location, "a vs_2_0 program must write a POSITION output");
    if (IsPixel() && writtenOutputs_.empty())
        Fail(entry.location, "a ps_2_0 program must write a COLOR output");
    frames_.pop_back();
}

}  // namespace hlsl::lowering
