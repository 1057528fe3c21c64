/*
 * Splits a translated program into the steps that Run later executes in order. PlanSteps first
 * walks the micro-operations backwards to find which components are still needed after each, then
 * walks forwards, compiling long enough covered runs and merging the rest into interpreter steps.
 * A run that fails to compile is interpreted as well.
 */
#include <algorithm>

#include "platform/gpu/software/shader_pixel_program.h"

namespace gpu::software {

using namespace micro;
// Runs of arithmetic long enough to gain from native code get it; the rest is interpreted.
void PixelProgramImpl::PlanSteps() {
    constexpr size_t kShortestNativeRun = 4;
    std::vector<ComponentSet> liveAfter(micros_.size());
    ComponentSet live;
    for (int k = Component(kOutputBase, 0); k < Component(kDepthReg + 1, 0); ++k)
        live.set(static_cast<size_t>(k));
    for (size_t i = micros_.size(); i-- > 0;) {
        liveAfter[i] = live;
        const Micro& m = micros_[i];
        // Clearing writes before adding reads keeps a component live when a micro-operation both
        // reads and overwrites it.
        for (int k = 0; k < WrittenCount(m); ++k) live.reset(m.dst + static_cast<size_t>(k));
        for (int k = 0; k < SourceCount(m); ++k) live.set(m.src[static_cast<size_t>(k)]);
    }
    const bool native = NativeSegment::Available();
    size_t i = 0;
    while (i < micros_.size()) {
        size_t end = i;
        while (native && end < micros_.size() && NativeSegment::Covers(micros_[end])) ++end;
        if (end - i >= kShortestNativeRun) {
            auto code = NativeSegment::Compile(std::span(micros_).subspan(i, end - i),
                                               std::span(liveAfter).subspan(i, end - i));
            if (code) {
                steps_.push_back({i, end - i, std::move(code)});
                i = end;
                continue;
            }
        }
        // An uncovered micro-operation leaves end equal to i, so one is taken regardless;
        // otherwise the loop would not advance.
        end = std::max(end, i + 1);
        if (!steps_.empty() && !steps_.back().native) {
            steps_.back().count += end - i;
        } else {
            steps_.push_back({i, end - i, nullptr});
        }
        i = end;
    }
}

}  // namespace gpu::software
