/*
 * Turns lowered instructions, which still name globals, literals, inputs and virtual temporaries
 * by index, into shader model 2 tokens that name real registers. Run takes one Emitter through a
 * chain of passes: the placing passes and the allocator record a register for each index, the slot
 * count checks the size, and Write looks the registers up to build the table, definitions,
 * declarations and code. The order matters, since literals go into the constant registers that
 * globals leave free. A limit that is exceeded throws CompileError, so no partial token stream is
 * returned.
 */
#include "platform/d3dx9/hlsl/emit.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/bytecode/sm2_constant_table.h"
#include "platform/bytecode/sm2_validator.h"
#include "platform/bytecode/sm2_writer.h"

namespace hlsl {

// A const pointer at namespace scope has internal linkage unless an extern declaration comes
// first, so emit.h has to be included above this definition.
const char* const kCompilerName = "Alvenor HLSL compiler 1.0";

namespace {

using ir::Instruction;
using ir::RegKind;
using ir::Src;
using sm2::Opcode;
using sm2::RegisterType;

// Serves one program. The maps and counters start empty and are not reset, so a second Run on the
// same object would add to the slot counts of the first.
class Emitter {
  public:
    Emitter(const Program& program, const LoweredProgram& p, SourceLocation where)
        : program_(program), p_(p), where_(where), pixel_(p.stage == ir::ShaderStage::Pixel) {}

    EmittedShader Run() {
        PlaceGlobals();
        PlaceLiterals();
        PlaceInputs();
        AllocateTemporaries();
        CountSlots();
        return Write();
    }

  private:
    [[noreturn]] void Fail(SourceLocation at, const std::string& what) const {
        throw CompileError(at, what);
    }

    uint32_t ConstantLimit() const {
        return pixel_ ? sm2::ps20::kFloatConstants : sm2::vs20::kFloatConstants;
    }

    // Matrices are stored by column, one register each, so 4 rows by 3 columns take 3 registers. A
    // scalar or vector fills a whole register; two are not packed together.
    static uint32_t RegisterCount(const Type& t) {
        return t.isMatrix ? static_cast<uint32_t>(t.cols) : 1u;
    }

    // Used globals get registers in declaration order; explicit bindings are kept.
    void PlaceGlobals() {
        // Indices of the globals that the code reads, samplers included. The set sorts them into
        // declaration order and drops repeats. A global that is not read gets no register, no
        // check of its binding here and no entry in the constant table.
        std::set<uint32_t> used;
        for (const auto& inst : p_.code) {
            for (const auto& s : inst.src) {
                if (s.kind == RegKind::Uniform) used.insert(s.index);
            }
        }
        std::vector<bool> constTaken(ConstantLimit(), false),
            samplerTaken(sm2::ps20::kSamplers, false);
        // Claims `count` registers from `first`, or stops at g's declaration. The range test comes
        // before the loop because the loop indexes `taken`: a 4-column matrix at c30 of a pixel
        // program gives 30 + 4 = 34 > 32 and is refused before taken[32] is touched.
        auto take = [&](std::vector<bool>& taken, uint32_t first, uint32_t count, const Variable& g,
                        const char* file) {
            if (first + count > taken.size()) {
                Fail(g.location, "'" + g.name + "' does not fit the " +
                                     std::to_string(taken.size()) + " " + file + " registers of " +
                                     (pixel_ ? "ps_2_0" : "vs_2_0"));
            }
            for (uint32_t r = first; r < first + count; ++r) {
                if (taken[r])
                    Fail(g.location,
                         "'" + g.name + "' overlaps another variable's " + file + " register");
                taken[r] = true;
            }
        };
        // Explicit bindings claim their registers before automatic ones are chosen. With "float4
        // a; float4 b : register(c0);" and both read, b holds c0 and a moves to c1; in a single
        // pass a would take c0 and b would be reported as overlapping.
        for (uint32_t i : used) {
            const Variable& g = *program_.globals[i];
            if (g.type.base == BaseType::Sampler2D && !pixel_)
                Fail(g.location, "vs_2_0 programs have no samplers");
            if (g.binding.set == 0) continue;
            const bool sampler = g.binding.set == 's';
            take(sampler ? samplerTaken : constTaken, static_cast<uint32_t>(g.binding.index),
                 sampler ? 1 : RegisterCount(g.type), g, sampler ? "sampler" : "constant");
            globalRegister_[i] = static_cast<uint32_t>(g.binding.index);
        }
        for (uint32_t i : used) {
            const Variable& g = *program_.globals[i];
            if (g.binding.set != 0) continue;
            const bool sampler = g.type.base == BaseType::Sampler2D;
            auto& taken = sampler ? samplerTaken : constTaken;
            const uint32_t count = sampler ? 1 : RegisterCount(g.type);
            uint32_t first = 0;
            // First fit: the lowest run of `count` free registers. With c0 to c2 free and c3
            // taken, a 4-column matrix starts at c4 or later. When no run is long enough, the loop
            // ends with first + count past the end, and take reports that the variable does not
            // fit.
            while (first + count <= taken.size() &&
                   std::any_of(taken.begin() + first, taken.begin() + first + count,
                               [](bool b) { return b; })) {
                ++first;
            }
            take(taken, first, count, g, sampler ? "sampler" : "constant");
            globalRegister_[i] = first;
        }
        constTaken_ = constTaken;
        usedGlobals_.assign(used.begin(), used.end());
    }

    void PlaceLiterals() {
        std::set<uint32_t> used;
        for (const auto& inst : p_.code) {
            for (const auto& s : inst.src) {
                if (s.kind == RegKind::Literal) used.insert(s.index);
            }
        }
        for (uint32_t k : used) {
            // The search starts at 0 for each literal, so gaps between bound globals are filled:
            // with c0 and c2 held, the first two literals get c1 and c3.
            uint32_t r = 0;
            while (r < constTaken_.size() && constTaken_[r]) ++r;
            // A literal has no declaration to point at, so the error is placed at the entry point.
            if (r == constTaken_.size()) {
                Fail(where_, std::string("the program needs more than ") +
                                 std::to_string(ConstantLimit()) + " constant registers");
            }
            constTaken_[r] = true;
            literalRegister_[k] = r;
        }
    }

    void PlaceInputs() {
        // Union of the components read from each input over the whole program. An input that is
        // not read gets no entry here, and so no register and no declaration.
        std::map<uint32_t, uint8_t> readMask;
        for (const auto& inst : p_.code) {
            for (size_t s = 0; s < inst.src.size(); ++s) {
                if (inst.src[s].kind == RegKind::Input)
                    readMask[inst.src[s].index] |= ir::ReadMask(inst, s);
            }
        }
        uint32_t nextVertexInput = 0;
        for (const auto& [slot, mask] : readMask) {
            const ir::Input& in = p_.inputs[slot];
            InputPlace place;
            place.mask = pixel_ ? mask : 0xF;
            // A pixel input's number comes from its semantic: TEXCOORD3 is texture register 3,
            // whatever other inputs exist.
            if (pixel_) {
                place.type = in.usage == sm2::DeclUsage::TexCoord ? RegisterType::Texture
                                                                  : RegisterType::Input;
                place.number = in.usageIndex;
            } else {
                // Vertex inputs are numbered densely in slot order: if slots 0 and 2 are read,
                // they get 0 and 1. The number is free to choose because the declaration carries
                // the usage.
                place.type = RegisterType::Input;
                place.number = nextVertexInput++;
            }
            inputPlace_[slot] = place;
        }
    }

    // Linear scan: a virtual holds one physical register from its first write to its last touch.
    // List order is taken as execution order, so a jump in the code would make these ranges wrong.
    void AllocateTemporaries() {
        const size_t n = p_.code.size();
        std::vector<int> first(p_.virtualCount, -1), last(p_.virtualCount, -1);
        auto touch = [&](uint32_t v, int i) {
            if (first[v] < 0) first[v] = i;
            last[v] = i;
        };
        for (size_t i = 0; i < n; ++i) {
            const auto& inst = p_.code[i];
            for (const auto& s : inst.src) {
                if (s.kind == RegKind::Virtual) touch(s.index, static_cast<int>(i));
            }
            if (inst.dst.kind == RegKind::Virtual) touch(inst.dst.index, static_cast<int>(i));
        }
        // Groups the virtuals by the instruction that touches them last. Those without any touch
        // still have -1 and are left out.
        std::vector<std::vector<uint32_t>> dyingAt(n);
        for (uint32_t v = 0; v < p_.virtualCount; ++v) {
            if (last[v] >= 0) dyingAt[static_cast<size_t>(last[v])].push_back(v);
        }
        physical_.assign(p_.virtualCount, -1);
        // Ordered, so begin() is the lowest free number and the highest register used stays low.
        // Both targets are held to the same kTemps.
        std::set<int> freeRegisters;
        for (int r = 0; r < static_cast<int>(sm2::ps20::kTemps); ++r) freeRegisters.insert(r);
        for (size_t i = 0; i < n; ++i) {
            const auto& inst = p_.code[i];
            // Sources read before the destination is written, so a source's register may be
            // reused by the destination of the instruction that reads it last.
            for (uint32_t v : dyingAt[i]) {
                // A virtual whose first write is also its last touch has no register yet, and -1
                // must not enter the free set. The destination is released further down, after its
                // write.
                if (physical_[v] >= 0 &&
                    !(inst.dst.kind == RegKind::Virtual && inst.dst.index == v)) {
                    freeRegisters.insert(physical_[v]);
                }
            }
            // The first write allocates; later writes to the same virtual must land in the same
            // register. If virtual 3 in r0 is read last here and virtual 5 is first written here,
            // r0 has just been freed and goes to 5.
            if (inst.dst.kind == RegKind::Virtual && physical_[inst.dst.index] < 0) {
                if (freeRegisters.empty()) {
                    Fail(inst.location, "the program needs more than " +
                                            std::to_string(sm2::ps20::kTemps) +
                                            " temporary registers");
                }
                physical_[inst.dst.index] = *freeRegisters.begin();
                freeRegisters.erase(freeRegisters.begin());
                temporaries_ = std::max(temporaries_, physical_[inst.dst.index] + 1);
            }
            // A result that nothing reads afterwards still needs a register for the write itself;
            // the next instruction may reuse it.
            if (inst.dst.kind == RegKind::Virtual && last[inst.dst.index] == static_cast<int>(i)) {
                freeRegisters.insert(physical_[inst.dst.index]);
            }
            // Registers are handed out at the write, so a source without one has no write before
            // it. That is a fault of an earlier stage, not of the source text.
            for (const auto& s : inst.src) {
                if (s.kind == RegKind::Virtual && physical_[s.index] < 0) {
                    Fail(inst.location, "internal error: a temporary is read before it is written");
                }
            }
        }
    }

    // Limits count slots rather than instructions, at the cost InstructionSlots gives each opcode.
    // A pixel program has two separate budgets, so 64 arithmetic and 32 texture slots fit
    // together.
    void CountSlots() {
        for (const auto& inst : p_.code) {
            if (inst.op == Opcode::Tex) {
                ++textureSlots_;
            } else {
                arithmeticSlots_ += static_cast<int>(sm2::InstructionSlots(inst.op));
            }
        }
        if (pixel_) {
            if (arithmeticSlots_ > static_cast<int>(sm2::ps20::kArithmeticSlots)) {
                Fail(where_, "the program needs " + std::to_string(arithmeticSlots_) +
                                 " arithmetic instruction slots; ps_2_0 has 64");
            }
            if (textureSlots_ > static_cast<int>(sm2::ps20::kTextureSlots)) {
                Fail(where_, "the program needs " + std::to_string(textureSlots_) +
                                 " texture instruction slots; ps_2_0 has 32");
            }
        } else if (arithmeticSlots_ > static_cast<int>(sm2::vs20::kInstructionSlots)) {
            Fail(where_, "the program needs " + std::to_string(arithmeticSlots_) +
                             " instruction slots; vs_2_0 has 256");
        }
    }

    uint32_t SourceToken(const Src& s) const {
        RegisterType type = RegisterType::Temp;
        uint32_t number = 0;
        switch (s.kind) {
            case RegKind::Virtual:
                number = static_cast<uint32_t>(physical_[s.index]);
                break;
            case RegKind::Uniform: {
                const bool sampler = program_.globals[s.index]->type.base == BaseType::Sampler2D;
                type = sampler ? RegisterType::Sampler : RegisterType::Const;
                // The offset picks one register of a matrix: offset 2 in a matrix placed at c4
                // gives c6.
                number = globalRegister_.at(s.index) + s.offset;
                break;
            }
            case RegKind::Literal:
                type = RegisterType::Const;
                number = literalRegister_.at(s.index);
                break;
            case RegKind::Input:
                type = inputPlace_.at(s.index).type;
                number = inputPlace_.at(s.index).number;
                break;
            case RegKind::Output:
                break;
        }
        return sm2::SourceToken(
            type, number, sm2::Swizzle(s.swizzle[0], s.swizzle[1], s.swizzle[2], s.swizzle[3]),
            s.negate ? sm2::SourceModifier::Negate : sm2::SourceModifier::None);
    }

    uint32_t DestinationToken(const ir::Dst& d) const {
        const uint32_t modifier = d.saturate ? sm2::kResultSaturate : 0;
        // Outputs keep the register type and index that lowering gave them; other destinations are
        // looked up as virtuals.
        if (d.kind == RegKind::Output)
            return sm2::DestinationToken(d.outputType, d.index, d.mask, modifier);
        return sm2::DestinationToken(RegisterType::Temp, static_cast<uint32_t>(physical_[d.index]),
                                     d.mask, modifier);
    }

    sm2::ConstantTable Table(uint32_t version) const {
        sm2::ConstantTable table;
        table.version = version;
        table.creator = kCompilerName;
        table.target = pixel_ ? "ps_2_0" : "vs_2_0";
        for (uint32_t i : usedGlobals_) {
            const Variable& g = *program_.globals[i];
            sm2::ConstantDescription c;
            c.name = g.name;
            c.registerIndex = static_cast<uint16_t>(globalRegister_.at(i));
            if (g.type.base == BaseType::Sampler2D) {
                c.registerSet = sm2::RegisterSet::Sampler;
                c.registerCount = 1;
                c.parameterClass = sm2::ParameterClass::Object;
                c.parameterType = sm2::ParameterType::Sampler2D;
            } else {
                c.registerSet = sm2::RegisterSet::Float4;
                c.registerCount = static_cast<uint16_t>(RegisterCount(g.type));
                c.parameterType = sm2::ParameterType::Float;
                // The matrix class has to agree with RegisterCount, which allots a register to
                // each column; otherwise a reader of the table would lay the matrix out
                // transposed.
                c.parameterClass = g.type.isMatrix   ? sm2::ParameterClass::MatrixColumns
                                   : g.type.isVector ? sm2::ParameterClass::Vector
                                                     : sm2::ParameterClass::Scalar;
                c.rows = static_cast<uint16_t>(g.type.rows);
                c.columns = static_cast<uint16_t>(g.type.cols);
                if (!p_.globalDefaults[i].empty()) {
                    c.defaultValue = p_.globalDefaults[i];
                    // Defaults cover whole registers: three values for a float3 are padded with
                    // one 0 to 4 floats, and a 4-column matrix holds 16.
                    c.defaultValue.resize(size_t{c.registerCount} * 4, 0.0f);
                }
            }
            table.constants.push_back(std::move(c));
        }
        return table;
    }

    EmittedShader Write() {
        const uint32_t version = pixel_ ? sm2::kPixelShaderVersion20 : sm2::kVertexShaderVersion20;
        sm2::TokenWriter w(version);
        const auto table = sm2::EncodeConstantTable(Table(version));
        w.Comment(table);
        std::vector<std::pair<uint32_t, uint32_t>> literals;  // (register, pool index)
        for (const auto& [k, r] : literalRegister_) literals.emplace_back(r, k);
        std::sort(literals.begin(), literals.end());
        // Literal values travel in the stream as definitions, which is why Table lists globals
        // alone.
        for (const auto& [r, k] : literals) w.Def(r, p_.literalPool.Registers()[k]);
        for (const auto& [slot, place] : inputPlace_) {
            // A pixel declaration needs no usage, since the register type and number already
            // express the semantic; a vertex declaration has to name it.
            if (pixel_) {
                w.DclBare(place.type, place.number, place.mask);
            } else {
                w.DclUsage(place.type, place.number, place.mask, p_.inputs[slot].usage,
                           p_.inputs[slot].usageIndex);
            }
        }
        for (uint32_t i : usedGlobals_) {
            if (program_.globals[i]->type.base == BaseType::Sampler2D) {
                w.DclSampler(globalRegister_.at(i), sm2::SamplerTextureType::Texture2D);
            }
        }
        for (const auto& inst : p_.code) {
            // The destination token comes first, then the sources in order. Each instruction is
            // taken to have a destination.
            std::vector<uint32_t> params{DestinationToken(inst.dst)};
            for (const auto& s : inst.src) params.push_back(SourceToken(s));
            w.Instruction(inst.op, params);
        }
        EmittedShader out;
        out.tokens = w.Finish();
        out.arithmeticSlots = arithmeticSlots_;
        out.textureSlots = textureSlots_;
        out.temporaries = temporaries_;
        return out;
    }

    struct InputPlace {
        RegisterType type = RegisterType::Input;
        uint32_t number = 0;
        uint8_t mask = 0xF;
    };

    const Program& program_;
    const LoweredProgram& p_;
    SourceLocation where_;
    bool pixel_;
    // First register of each used global, keyed by its index in program_.globals; a matrix also
    // holds the registers that follow.
    std::map<uint32_t, uint32_t> globalRegister_;
    std::vector<uint32_t> usedGlobals_;
    std::vector<bool> constTaken_;
    std::map<uint32_t, uint32_t> literalRegister_;
    std::map<uint32_t, InputPlace> inputPlace_;
    // Physical register of each virtual, -1 until its first write. The number stays after the
    // virtual dies, because Write looks it up when allocation is over.
    std::vector<int> physical_;
    // Highest temporary number used plus one: a program that reaches r2 reports 3.
    int temporaries_ = 0;
    int arithmeticSlots_ = 0;
    int textureSlots_ = 0;
};

}  // namespace

// Builds a new Emitter for each call, so that no placement or count carries over. The object keeps
// references to both programs, which therefore have to live until Run returns.
EmittedShader EmitShader(const Program& program, const LoweredProgram& p, SourceLocation where) {
    return Emitter(program, p, where).Run();
}

}  // namespace hlsl
