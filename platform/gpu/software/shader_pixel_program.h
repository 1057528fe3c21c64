// The pixel VM's own form of a pixel program: the micro-operations, the steps that run them
// (native code or the interpreter) and the per-batch moves into and out of the register
// file. Translation, step planning and execution live in their own files.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/bytecode/sm2_validator.h"
#include "platform/gpu/software/shader_micro_ops.h"
#include "platform/gpu/software/shader_native_code.h"
#include "platform/gpu/software/shader_vm.h"

namespace gpu::software {

// A source operand of the instruction being translated, as component indices per swizzled
// position plus its modifier masks.
struct SourceRef {
    int reg = 0;
    std::array<uint16_t, 4> at{};
    uint32_t andMask = 0xFFFFFFFFu;
    uint32_t xorMask = 0;
};

class PixelProgramImpl final : public PixelProgram {
  public:
    uint32_t texCoordInputMask() const override { return texCoordMask_; }
    uint32_t colorInputMask() const override { return colorMask_; }
    uint32_t inputComponents(int reg) const override {
        uint32_t components = 0;
        if (reg < 0 || reg >= micro::kConstBase - micro::kTexCoordBase) return 0;
        for (int c = 0; c < 4; ++c) {
            if (read_[micro::Component(micro::kTexCoordBase + reg, c)]) components |= 1u << c;
        }
        return components;
    }
    uint32_t samplerMask() const override { return samplerMask_; }
    bool writesDepth() const override { return writesDepth_; }

    void Shade(const PixelBatchInput& in, const std::array<float, 4>* constants,
               const SamplerBinding* samplers, PixelBatchOutput& out) const override;
    ColorLanes ShadeColor(const PixelBatchInput& in, const std::array<float, 4>* constants,
                          const SamplerBinding* samplers, PixelBatchOutput& out) const override;

    bool Build(const sm2::ShaderCode& code, std::string& error);

  private:
    static SourceRef MakeSource(const sm2::SourceParameter& s, int regOffset = 0);
    bool Emit(const sm2::Instruction& in, int target, std::vector<micro::Micro>& micros,
              std::string& error);
    void NoteReads(const std::vector<micro::Micro>& micros);

    void PlanSteps();
    // Runs the program over a batch in this thread's register file, which it returns; kills
    // and oDepth go to `out`.
    float* Run(const PixelBatchInput& in, const std::array<float, 4>* constants,
               const SamplerBinding* samplers, PixelBatchOutput& out) const;

    std::vector<micro::Micro> micros_;
    // The program in runs: each either compiled to native code or left to the interpreter.
    struct Step {
        size_t first;
        size_t count;
        std::unique_ptr<NativeSegment> native;
    };
    std::vector<Step> steps_;
    std::array<std::array<float, 4>, sm2::ps20::kFloatConstants> defined_{};
    uint32_t definedMask_ = 0;
    uint32_t texCoordMask_ = 0;
    uint32_t colorMask_ = 0;
    uint32_t samplerMask_ = 0;
    bool writesDepth_ = false;
    bool kills_ = false;
    uint64_t id_ = 0;  // unique per program, for the per-thread constant cache

    // The per-batch moves into and out of the register file, listed once at translation.
    struct Copy {
        uint16_t component;  // in the file
        uint8_t reg;         // inputs: t# then v# (v0 = 8); constants: c#; outputs: oC#
        uint8_t c;
        bool written;  // outputs: whether the program writes the component
    };
    std::vector<Copy> inputs_;
    std::vector<Copy> constants_;
    std::vector<uint16_t> zeroed_;
    std::vector<Copy> outputs_;

    // Per file component: read by the program / written by it / read before any write.
    std::array<bool, micro::kFileRegisters * 4> read_{};
    std::array<bool, micro::kFileRegisters * 4> written_{};
    std::array<bool, micro::kFileRegisters * 4> readFirst_{};
};

}  // namespace gpu::software
