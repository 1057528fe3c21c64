// Running a pixel program over a batch: the inputs the program reads are copied into the
// thread's register file, the constants it reads broadcast (only when they changed), the
// steps run, and the outputs copied out.
#include "platform/gpu/software/shader_pixel_program.h"

#include <algorithm>
#include <memory>

#include "platform/gpu/software/shader_micro_interpreter.h"

namespace gpu::software {

using namespace micro;

namespace {
// Per-thread register file, made once per thread (on the heap: it is too large for the
// static thread-local area some loaders reserve).
float* ThreadRegisterFile() {
    struct Aligned {
        alignas(64) float lanes[kFileRegisters * 4 * kLanes];
    };
    thread_local const std::unique_ptr<Aligned> file = std::make_unique<Aligned>();
    return file->lanes;
}

// What the thread's register file holds in its constant region: which program filled it
// last and with what values, so unchanged constants are not broadcast again every batch.
struct ConstantCache {
    uint64_t program = 0;
    std::vector<float> values;
};

}  // namespace

float* PixelProgramImpl::Run(const PixelBatchInput& in, const std::array<float, 4>* constants,
                             const SamplerBinding* samplers, PixelBatchOutput& out) const {
    float* file = ThreadRegisterFile();
    auto lanes = [&](int component) { return file + component * kLanes; };

    for (const Copy& copy : inputs_) {
        const auto& source = copy.reg < kColorBase - kTexCoordBase
                                 ? in.texCoord[copy.reg][copy.c]
                                 : in.color[copy.reg - (kColorBase - kTexCoordBase)][copy.c];
        std::copy_n(source.data(), kLanes, lanes(copy.component));
    }
    // Constants: the program's own def values win over the device's registers.
    thread_local ConstantCache cache;
    float values[sm2::ps20::kFloatConstants * 4];
    for (size_t i = 0; i < constants_.size(); ++i) {
        const Copy& k = constants_[i];
        values[i] = (definedMask_ & (1u << k.reg)) || constants == nullptr ? defined_[k.reg][k.c]
                                                                           : constants[k.reg][k.c];
    }
    if (cache.program != id_ ||
        !std::equal(values, values + constants_.size(), cache.values.begin())) {
        for (size_t i = 0; i < constants_.size(); ++i)
            std::fill_n(lanes(constants_[i].component), kLanes, values[i]);
        cache.program = id_;
        cache.values.assign(values, values + constants_.size());
    }
    // Temps read before any write start at 0, so a batch never sees another batch's values.
    for (uint16_t k : zeroed_) std::fill_n(lanes(k), kLanes, 0.0f);

    static const SamplerBinding kUnbound[sm2::ps20::kSamplers] = {};
    alignas(64) uint8_t killed[kLanes] = {};
    for (const Step& step : steps_) {
        if (step.native) {
            step.native->Run(file);
        } else {
            RunMicros(micros_.data() + step.first, step.count, file, samplers ? samplers : kUnbound,
                      killed);
        }
    }
    out.killedLanes.reset();
    if (kills_) {
        for (int l = 0; l < kLanes; ++l) {
            if (killed[l]) out.killedLanes.set(l);
        }
    }

    if (writesDepth_) std::copy_n(lanes(Component(kDepthReg, 0)), kLanes, out.depth.data());
    return file;
}

void PixelProgramImpl::Shade(const PixelBatchInput& in, const std::array<float, 4>* constants,
                             const SamplerBinding* samplers, PixelBatchOutput& out) const {
    const float* file = Run(in, constants, samplers, out);
    auto lanes = [&](int component) { return file + component * kLanes; };
    // oC0, and every oC# the program writes, are copied out; components it leaves unwritten read 0.
    for (const Copy& copy : outputs_) {
        if (copy.written) {
            std::copy_n(lanes(copy.component), kLanes, out.color[copy.reg][copy.c].data());
        } else {
            out.color[copy.reg][copy.c].fill(0.0f);
        }
    }
}

PixelProgram::ColorLanes PixelProgramImpl::ShadeColor(const PixelBatchInput& in,
                                                      const std::array<float, 4>* constants,
                                                      const SamplerBinding* samplers,
                                                      PixelBatchOutput& out) const {
    alignas(64) static const float kZeros[kLanes] = {};
    const float* file = Run(in, constants, samplers, out);
    ColorLanes color;
    for (int c = 0; c < 4; ++c) color[static_cast<size_t>(c)] = kZeros;
    for (const Copy& copy : outputs_) {
        if (copy.reg == 0 && copy.written) color[copy.c] = file + copy.component * kLanes;
    }
    return color;
}

}  // namespace gpu::software
