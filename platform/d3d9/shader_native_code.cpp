// Code generation for native segments. The loop body is generated once with a simple
// register cache: every file component a micro-operation touches is looked up in the 14
// allocatable ymm registers, loaded from the file on a miss, and a result is written back
// only when a register is reused or the segment ends, and only if something reads it later.
// ymm14 and ymm15 hold source operands with their modifiers applied.
#include "platform/d3d9/shader_native_code.h"

#include <sys/mman.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/d3d9/shader_vm.h"
#include "platform/d3d9/x86_avx_assembler.h"

namespace gpu {

namespace {

using micro::Kind;
using micro::Micro;
using x86::Base;
using x86::Memory;
using x86::PackedOp;
using x86::Predicate;

std::atomic<bool> gEnabled{true};

// Constants the code reads through rdx, eight lanes each.
struct alignas(32) ConstantPool {
    uint32_t absMask[8];
    uint32_t signMask[8];
    float zero[8];
    float one[8];
};
constexpr ConstantPool kPool = {
    {0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu,
     0x7FFFFFFFu},
    {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u,
     0x80000000u},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {1, 1, 1, 1, 1, 1, 1, 1},
};
constexpr Memory kAbsMask{Base::Rdx, offsetof(ConstantPool, absMask)};
constexpr Memory kSignMask{Base::Rdx, offsetof(ConstantPool, signMask)};
constexpr Memory kZero{Base::Rdx, offsetof(ConstantPool, zero)};
constexpr Memory kOne{Base::Rdx, offsetof(ConstantPool, one)};

constexpr int kLanesPerStep = 8;  // one ymm register of floats
constexpr int kAllocatable = 14;
constexpr int kScratch1 = 14, kScratch2 = 15;

using Entry = void (*)(float* file, const float* fileEnd, const ConstantPool* pool);

class SegmentCompiler {
  public:
    SegmentCompiler(std::span<const Micro> micros, std::span<const ComponentSet> liveAfter)
        : micros_(micros), liveAfter_(liveAfter) {
        regOf_.fill(-1);
        componentOf_.fill(-1);
    }

    std::vector<uint8_t> Compile() {
        const size_t top = a_.Here();
        for (size_t i = 0; i < micros_.size(); ++i) {
            current_ = i;
            Emit(micros_[i]);
            pinned_ = 0;
            // Registers holding values nothing reads any more are free again.
            for (int r = 0; r < kAllocatable; ++r) {
                if (componentOf_[r] >= 0 &&
                    !liveAfter_[i].test(static_cast<size_t>(componentOf_[r])))
                    Forget(r);
            }
        }
        for (int r = 0; r < kAllocatable; ++r) {
            if (componentOf_[r] >= 0 && dirty_[r]) a_.Store(Home(componentOf_[r]), r);
        }
        a_.LoopBack(Base::Rdi, kLanesPerStep * sizeof(float), Base::Rsi, top);
        a_.ZeroUpperAndReturn();
        return a_.code();
    }

  private:
    static Memory Home(int component) {
        return {Base::Rdi, component * kLanes * static_cast<int>(sizeof(float))};
    }

    void Forget(int r) {
        regOf_[static_cast<size_t>(componentOf_[r])] = -1;
        componentOf_[r] = -1;
        dirty_[r] = false;
    }

    // A register for a new value: a free one, else the least recently used one not in use
    // by the current micro-operation (written back first when its value is still needed).
    int Allocate() {
        int chosen = -1;
        for (int r = 0; r < kAllocatable && chosen < 0; ++r) {
            if (componentOf_[r] < 0 && !(pinned_ & (1u << r))) chosen = r;
        }
        if (chosen < 0) {
            for (int r = 0; r < kAllocatable; ++r) {
                if (pinned_ & (1u << r)) continue;
                if (chosen < 0 || lastUse_[r] < lastUse_[chosen]) chosen = r;
            }
            const int component = componentOf_[chosen];
            if (dirty_[chosen] && NeededFrom(current_, component))
                a_.Store(Home(component), chosen);
            Forget(chosen);
        }
        Use(chosen);
        return chosen;
    }

    // Whether micro-operation i or a later one (or the outputs) reads the component.
    bool NeededFrom(size_t i, int component) const {
        const Micro& m = micros_[i];
        for (int k = 0; k < micro::SourceCount(m); ++k) {
            if (m.src[k] == component) return true;
        }
        return liveAfter_[i].test(static_cast<size_t>(component));
    }

    void Use(int r) {
        pinned_ |= 1u << r;
        lastUse_[r] = ++clock_;
    }

    int Get(int component) {
        int r = regOf_[static_cast<size_t>(component)];
        if (r >= 0) {
            Use(r);
            return r;
        }
        r = Allocate();
        a_.Load(r, Home(component));
        regOf_[static_cast<size_t>(component)] = r;
        componentOf_[r] = component;
        dirty_[r] = false;
        return r;
    }

    // Source i of `m` in a register, with its modifier applied in `scratch` when it has one.
    int Source(const Micro& m, int i, int scratch) {
        int r = Get(m.src[i]);
        if (m.andMask[i] != 0xFFFFFFFFu) {
            a_.Op(PackedOp::And, scratch, r, kAbsMask);
            r = scratch;
        }
        if (m.xorMask[i] != 0) {
            a_.Op(PackedOp::Xor, scratch, r, kSignMask);
            r = scratch;
        }
        return r;
    }

    // d = a * b for sources i and j.
    void Product(const Micro& m, int d, int i, int j) {
        const int a = Source(m, i, kScratch1);
        const int b = Source(m, j, kScratch2);
        a_.Op(PackedOp::Mul, d, a, b);
    }

    // d = d op (sources i * j), through the first scratch register.
    void AddProduct(const Micro& m, PackedOp op, int d, int i, int j) {
        Product(m, kScratch1, i, j);
        a_.Op(op, d, d, kScratch1);
    }

    void Emit(const Micro& m) {
        const int d = Allocate();
        switch (m.kind) {
            case Kind::Mov:
                a_.Copy(d, Source(m, 0, kScratch1));
                break;
            case Kind::Abs:
                a_.Op(PackedOp::And, d, Source(m, 0, kScratch1), kAbsMask);
                break;
            case Kind::Add:
                a_.Op(PackedOp::Add, d, Source(m, 0, kScratch1), Source(m, 1, kScratch2));
                break;
            case Kind::Sub:
                a_.Op(PackedOp::Sub, d, Source(m, 0, kScratch1), Source(m, 1, kScratch2));
                break;
            case Kind::Mul:
                a_.Op(PackedOp::Mul, d, Source(m, 0, kScratch1), Source(m, 1, kScratch2));
                break;
            // minps gives a < b ? a : b exactly, NaN and signed zeros included.
            case Kind::Min:
                a_.Op(PackedOp::Min, d, Source(m, 0, kScratch1), Source(m, 1, kScratch2));
                break;
            case Kind::Max: {  // a >= b ? a : b, which maxps does not give for equal zeros
                const int a = Source(m, 0, kScratch1), b = Source(m, 1, kScratch2);
                a_.Compare(Predicate::GreaterOrEqualOrdered, d, a, b);
                a_.Blend(d, b, a, d);
                break;
            }
            case Kind::Mad:  // a * b + c
                Product(m, d, 0, 1);
                a_.Op(PackedOp::Add, d, d, Source(m, 2, kScratch1));
                break;
            case Kind::Lrp:  // a * (b - c) + c
                a_.Op(PackedOp::Sub, d, Source(m, 1, kScratch1), Source(m, 2, kScratch2));
                a_.Op(PackedOp::Mul, d, Source(m, 0, kScratch1), d);
                a_.Op(PackedOp::Add, d, d, Source(m, 2, kScratch2));
                break;
            case Kind::Cmp: {  // a >= 0 ? b : c
                a_.Compare(Predicate::GreaterOrEqualOrdered, d, Source(m, 0, kScratch1), kZero);
                const int b = Source(m, 1, kScratch1), c = Source(m, 2, kScratch2);
                a_.Blend(d, c, b, d);
                break;
            }
            case Kind::Rcp: {
                const int a = Source(m, 0, kScratch1);
                a_.Load(d, kOne);
                a_.Op(PackedOp::Div, d, d, a);
                break;
            }
            case Kind::Dot2Add:  // (a.x b.x + a.y b.y) + c
                Product(m, d, 0, 2);
                AddProduct(m, PackedOp::Add, d, 1, 3);
                a_.Op(PackedOp::Add, d, d, Source(m, 4, kScratch1));
                break;
            case Kind::Dot3:  // (a.x b.x + a.y b.y) + a.z b.z
                Product(m, d, 0, 3);
                AddProduct(m, PackedOp::Add, d, 1, 4);
                AddProduct(m, PackedOp::Add, d, 2, 5);
                break;
            case Kind::Dot4:  // ((a.x b.x + a.y b.y) + a.z b.z) + a.w b.w
                Product(m, d, 0, 4);
                AddProduct(m, PackedOp::Add, d, 1, 5);
                AddProduct(m, PackedOp::Add, d, 2, 6);
                AddProduct(m, PackedOp::Add, d, 3, 7);
                break;
            case Kind::CrossTerm:  // a b - c d
                Product(m, d, 0, 1);
                AddProduct(m, PackedOp::Sub, d, 2, 3);
                break;
            default:
                break;  // never reached: Covers() keeps other kinds out
        }
        if (m.saturate) {  // x > 0 ? x : 0 (NaN to 0), then x < 1 ? x : 1
            a_.Op(PackedOp::Max, d, d, kZero);
            a_.Op(PackedOp::Min, d, d, kOne);
        }
        // The destination's old value, if cached, is stale now.
        if (const int old = regOf_[m.dst]; old >= 0) Forget(old);
        regOf_[m.dst] = d;
        componentOf_[d] = m.dst;
        dirty_[d] = true;
    }

    std::span<const Micro> micros_;
    std::span<const ComponentSet> liveAfter_;
    x86::AvxAssembler a_;
    std::array<int, micro::kFileRegisters * 4> regOf_;
    std::array<int, kAllocatable> componentOf_;
    std::array<bool, kAllocatable> dirty_{};
    std::array<uint32_t, kAllocatable> lastUse_{};
    uint32_t clock_ = 0;
    uint32_t pinned_ = 0;
    size_t current_ = 0;
};

}  // namespace

bool NativeSegment::Available() {
#if defined(__x86_64__)
    static const bool avx = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx") != 0;  // also means the system saves ymm state
    }();
    return avx && gEnabled.load();
#else
    return false;
#endif
}

bool NativeSegment::Covers(const Micro& m) {
    for (int i = 0; i < micro::SourceCount(m); ++i) {
        if ((m.andMask[i] != 0xFFFFFFFFu && m.andMask[i] != 0x7FFFFFFFu) ||
            (m.xorMask[i] != 0 && m.xorMask[i] != 0x80000000u))
            return false;
    }
    switch (m.kind) {
        case Kind::Mov:
        case Kind::Abs:
        case Kind::Add:
        case Kind::Sub:
        case Kind::Mul:
        case Kind::Min:
        case Kind::Max:
        case Kind::Mad:
        case Kind::Lrp:
        case Kind::Cmp:
        case Kind::Rcp:
        case Kind::Dot2Add:
        case Kind::Dot3:
        case Kind::Dot4:
        case Kind::CrossTerm:
            return true;
        default:
            return false;
    }
}

std::unique_ptr<NativeSegment> NativeSegment::Compile(std::span<const Micro> micros,
                                                      std::span<const ComponentSet> liveAfter) {
    if (!Available() || micros.empty() || liveAfter.size() != micros.size()) return nullptr;
    const std::vector<uint8_t> code = SegmentCompiler(micros, liveAfter).Compile();
    // Written while writable, then made executable and read-only.
    void* memory =
        mmap(nullptr, code.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    std::memcpy(memory, code.data(), code.size());
    if (mprotect(memory, code.size(), PROT_READ | PROT_EXEC) != 0) {
        munmap(memory, code.size());
        return nullptr;
    }
    return std::unique_ptr<NativeSegment>(new NativeSegment(memory, code.size()));
}

NativeSegment::NativeSegment(void* memory, size_t size) : memory_(memory), size_(size) {}

NativeSegment::~NativeSegment() {
    munmap(memory_, size_);
}

void NativeSegment::Run(float* file) const {
    const auto entry = reinterpret_cast<Entry>(memory_);
    entry(file, file + kLanes, &kPool);
}

void SetNativeCodeEnabled(bool enabled) {
    gEnabled.store(enabled);
}

}  // namespace gpu
