// Code generation for native segments, through the Xbyak assembler. The loop body is
// generated once with a simple register cache: every file component a micro-operation
// touches is looked up in the 14 allocatable ymm registers, loaded from the file on a miss,
// and a result is written back only when a register is reused or the segment ends, and only
// if something reads it later. ymm14 and ymm15 hold source operands with their modifiers
// applied; longer sequences (log) take further registers from the cache for their
// intermediate values. The code is written into memory that is writable but not
// executable, then made executable and read-only.
#include "platform/gpu/software/shader_native_code.h"

#include <xbyak/xbyak.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/cpu/simd_level.h"
#include "platform/gpu/software/shader_vm.h"

namespace gpu::software {

namespace {

using micro::Kind;
using micro::Micro;
using Xbyak::Xmm;

std::atomic<bool> gEnabled{true};

// Constants the code reads through rdx, eight lanes each.
template <class T>
struct alignas(32) Lanes {
    T value[8];
};
template <class T>
constexpr Lanes<T> Splat(T v) {
    return {{v, v, v, v, v, v, v, v}};
}

constexpr float kLog2Series = 2.8853900817779268f;  // 2 / ln 2, as the interpreter's log has it

struct ConstantPool {
    Lanes<uint32_t> absMask = Splat(0x7FFFFFFFu);
    Lanes<uint32_t> signMask = Splat(0x80000000u);
    Lanes<float> zero = Splat(0.0f);
    Lanes<float> one = Splat(1.0f);
    // log2 |x| (shader_math.h's Log2Magnitude, step for step)
    Lanes<int32_t> smallestNormal = Splat(0x00800000);
    Lanes<float> twoTo23 = Splat(8388608.0f);
    Lanes<int32_t> exponentBias = Splat(127);
    Lanes<int32_t> denormalShift = Splat(23);
    Lanes<uint32_t> mantissaMask = Splat(0x007FFFFFu);
    Lanes<float> sqrtTwo = Splat(1.41421356f);
    Lanes<float> half = Splat(0.5f);
    Lanes<float> k1 = Splat(kLog2Series);
    Lanes<float> k3 = Splat(kLog2Series / 3.0f);
    Lanes<float> k5 = Splat(kLog2Series / 5.0f);
    Lanes<float> k7 = Splat(kLog2Series / 7.0f);
    Lanes<float> k9 = Splat(kLog2Series / 9.0f);
    Lanes<uint32_t> infinity = Splat(0x7F800000u);
    Lanes<uint32_t> logOfZero = Splat(0xFF7FFFFFu);  // -FLT_MAX, as Direct3D 9 defines log 0
    Lanes<int32_t> oneStep = Splat(1);
};
const ConstantPool kPool;

// vcmpps predicates: ordered, quiet.
constexpr uint8_t kGreaterOrEqual = 0x1D;
constexpr uint8_t kGreater = 0x1E;
constexpr uint8_t kLess = 1;  // vpcmpd

std::atomic<int> gWidestLanes{16};

using Entry = void (*)(float* file, const float* fileEnd, const ConstantPool* pool);

// A pool constant as a memory operand: the whole vector with ymm registers, one element
// broadcast to every lane with zmm registers.
#define POOL(field) Constant(static_cast<int>(offsetof(ConstantPool, field)))

class SegmentCompiler : public Xbyak::CodeGenerator {
  public:
    // `lanes`: 8 (ymm registers, AVX) or 16 (zmm registers, AVX-512).
    SegmentCompiler(std::span<const Micro> micros, std::span<const ComponentSet> liveAfter,
                    int lanes)
        : Xbyak::CodeGenerator(CodeSize(micros.size()), Xbyak::DontSetProtectRWE),
          micros_(micros),
          liveAfter_(liveAfter),
          wide_(lanes == 16),
          lanesPerStep_(lanes),
          allocatable_(wide_ ? 30 : 14),
          scratch1_(allocatable_),
          scratch2_(allocatable_ + 1) {
        regOf_.fill(-1);
        componentOf_.fill(-1);
    }

    void Compile() {
        Xbyak::Label top;
        L(top);
        for (size_t i = 0; i < micros_.size(); ++i) {
            current_ = i;
            Emit(micros_[i]);
            pinned_ = 0;
            // Registers holding values nothing reads any more are free again.
            for (int r = 0; r < allocatable_; ++r) {
                if (componentOf_[r] >= 0 &&
                    !liveAfter_[i].test(static_cast<size_t>(componentOf_[r])))
                    Forget(r);
            }
        }
        for (int r = 0; r < allocatable_; ++r) {
            if (componentOf_[r] >= 0 && dirty_[r]) vmovups(Home(componentOf_[r]), V(r));
        }
        add(rdi, lanesPerStep_ * static_cast<int>(sizeof(float)));
        cmp(rdi, rsi);
        jb(top, T_NEAR);
        vzeroupper();
        ret();
    }

  private:
    // Room for the longest expansion (log) of every micro-operation, and the loop.
    static size_t CodeSize(size_t micros) { return 4096 + micros * 512; }

    static constexpr int kMostAllocatable = 30;

    Xmm V(int r) const { return wide_ ? Xmm(Xbyak::Zmm(r)) : Xmm(Xbyak::Ymm(r)); }

    Xbyak::Address Constant(int offset) { return wide_ ? ptr_b[rdx + offset] : ptr[rdx + offset]; }

    Xbyak::Address Home(int component) {
        return ptr[rdi + component * kLanes * static_cast<int>(sizeof(float))];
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
        for (int r = 0; r < allocatable_ && chosen < 0; ++r) {
            if (componentOf_[r] < 0 && !(pinned_ & (1u << r))) chosen = r;
        }
        if (chosen < 0) {
            for (int r = 0; r < allocatable_; ++r) {
                if (pinned_ & (1u << r)) continue;
                if (chosen < 0 || lastUse_[r] < lastUse_[chosen]) chosen = r;
            }
            const int component = componentOf_[chosen];
            if (dirty_[chosen] && NeededFrom(current_, component))
                vmovups(Home(component), V(chosen));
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
        vmovups(V(r), Home(component));
        regOf_[static_cast<size_t>(component)] = r;
        componentOf_[r] = component;
        dirty_[r] = false;
        return r;
    }

    // Source i of `m` in a register, with its modifier applied in `scratch` when it has one.
    Xmm Source(const Micro& m, int i, int scratch) {
        int r = Get(m.src[i]);
        if (m.andMask[i] != 0xFFFFFFFFu) {
            vandps(V(scratch), V(r), POOL(absMask));
            r = scratch;
        }
        if (m.xorMask[i] != 0) {
            vxorps(V(scratch), V(r), POOL(signMask));
            r = scratch;
        }
        return V(r);
    }

    // Whether source i is a constant (the same in every lane) read as it is and not in a
    // register now: the multiply then reads it from the file itself, which costs no
    // instruction of its own and keeps the registers for the program's values.
    bool ReadInPlace(const Micro& m, int i) const {
        return (m.uniform >> i & 1u) && m.andMask[i] == 0xFFFFFFFFu && m.xorMask[i] == 0 &&
               regOf_[m.src[i]] < 0;
    }

    // d = a * b for sources i and j.
    void Product(const Micro& m, const Xmm& d, int i, int j) {
        const Xmm a = Source(m, i, scratch1_);
        if (ReadInPlace(m, j)) {
            vmulps(d, a, Home(m.src[j]));
            return;
        }
        const Xmm b = Source(m, j, scratch2_);
        vmulps(d, a, b);
    }

    // d = d + or - (sources i * j), through the first scratch register.
    void AddProduct(const Micro& m, bool subtract, const Xmm& d, int i, int j) {
        const Xmm p = V(scratch1_);
        Product(m, p, i, j);
        if (subtract) {
            vsubps(d, d, p);
        } else {
            vaddps(d, d, p);
        }
    }

    // d = log2 |x|, the interpreter's operations in its order (exponent, then the odd series
    // in t = (m - 1) / (m + 1) for the mantissa m in [sqrt(1/2), sqrt(2))), so the bits agree.
    void Log2(const Xmm& d, const Xmm& x) {
        const Xmm bits = V(Allocate()), mask = V(Allocate()), value = V(Allocate()),
                  exponent = V(Allocate()), other = V(Allocate());
        vandps(bits, x, POOL(absMask));
        // Denormals are scaled by 2^23 first and their exponent lowered by 23.
        vmovaps(mask, POOL(smallestNormal));
        vpcmpgtd(mask, mask, bits);
        vmulps(value, bits, POOL(twoTo23));
        vblendvps(value, bits, value, mask);
        vpsrld(exponent, value, 23);
        vpsubd(exponent, exponent, POOL(exponentBias));
        vpand(other, mask, POOL(denormalShift));
        vpsubd(exponent, exponent, other);
        // The mantissa in [1, 2), halved above sqrt(2) (the exponent then one more).
        vandps(value, value, POOL(mantissaMask));
        vorps(value, value, POOL(one));
        vcmpps(other, value, POOL(sqrtTwo), kGreater);
        vmulps(mask, value, POOL(half));
        vblendvps(value, value, mask, other);
        vpsubd(exponent, exponent, other);
        Log2OfMantissa(d, value, exponent, mask, other);
        // log 0 = -FLT_MAX, log inf = inf, NaN stays NaN.
        vpcmpeqd(mask, bits, POOL(zero));
        vblendvps(d, d, POOL(logOfZero), mask);
        vpcmpeqd(mask, bits, POOL(infinity));
        vblendvps(d, d, POOL(infinity), mask);
        vpcmpgtd(mask, bits, POOL(infinity));
        vblendvps(d, d, x, mask);
    }

    // The exponent plus log2 of the mantissa m in [sqrt(2)/2, sqrt(2)], into d: t = (m - 1) /
    // (m + 1), t^2 and the series t (k + t^2 (k/3 + t^2 (k/5 + t^2 (k/7 + t^2 k/9)))). Both
    // lane widths run this same sequence; `mantissa`, `t` and `other` are overwritten.
    void Log2OfMantissa(const Xmm& d, const Xmm& mantissa, const Xmm& exponent, const Xmm& t,
                        const Xmm& other) {
        vsubps(t, mantissa, POOL(one));
        vaddps(other, mantissa, POOL(one));
        vdivps(t, t, other);
        vmulps(mantissa, t, t);
        vmulps(other, mantissa, POOL(k9));
        vaddps(other, other, POOL(k7));
        vmulps(other, other, mantissa);
        vaddps(other, other, POOL(k5));
        vmulps(other, other, mantissa);
        vaddps(other, other, POOL(k3));
        vmulps(other, other, mantissa);
        vaddps(other, other, POOL(k1));
        vmulps(other, t, other);
        vcvtdq2ps(d, exponent);
        vaddps(d, d, other);
    }

    // The same for zmm registers: the lane selections through mask registers.
    void Log2Masked(const Xmm& d, const Xmm& x) {
        const Xmm bits = V(Allocate()), value = V(Allocate()), exponent = V(Allocate()),
                  t = V(Allocate()), other = V(Allocate());
        vandps(bits, x, POOL(absMask));
        vpcmpd(k1, bits, POOL(smallestNormal), kLess);  // denormal
        vmovaps(value, bits);
        vmulps(value | k1, bits, POOL(twoTo23));
        vpsrld(exponent, value, 23);
        vpsubd(exponent, exponent, POOL(exponentBias));
        vpsubd(exponent | k1, exponent, POOL(denormalShift));
        vandps(value, value, POOL(mantissaMask));
        vorps(value, value, POOL(one));
        vcmpps(k2, value, POOL(sqrtTwo), kGreater);
        vmulps(value | k2, value, POOL(half));
        vpaddd(exponent | k2, exponent, POOL(oneStep));
        Log2OfMantissa(d, value, exponent, t, other);
        const auto scalar = [&](int offset) { return ptr[rdx + offset]; };
        vpcmpeqd(k1, bits, POOL(zero));
        vbroadcastss(d | k1, scalar(offsetof(ConstantPool, logOfZero)));
        vpcmpeqd(k1, bits, POOL(infinity));
        vbroadcastss(d | k1, scalar(offsetof(ConstantPool, infinity)));
        vpcmpgtd(k1, bits, POOL(infinity));
        vmovaps(d | k1, x);
    }

    void Emit(const Micro& m) {
        const Xmm d = V(Allocate());
        switch (m.kind) {
            case Kind::Mov:
                vmovaps(d, Source(m, 0, scratch1_));
                break;
            case Kind::Abs:
                vandps(d, Source(m, 0, scratch1_), POOL(absMask));
                break;
            case Kind::Add:
                vaddps(d, Source(m, 0, scratch1_), Source(m, 1, scratch2_));
                break;
            case Kind::Sub:
                vsubps(d, Source(m, 0, scratch1_), Source(m, 1, scratch2_));
                break;
            case Kind::Mul:
                vmulps(d, Source(m, 0, scratch1_), Source(m, 1, scratch2_));
                break;
            // minps gives a < b ? a : b exactly, NaN and signed zeros included.
            case Kind::Min:
                vminps(d, Source(m, 0, scratch1_), Source(m, 1, scratch2_));
                break;
            case Kind::Max: {  // a >= b ? a : b, which maxps does not give for equal zeros
                const Xmm a = Source(m, 0, scratch1_), b = Source(m, 1, scratch2_);
                if (wide_) {
                    vcmpps(k1, a, b, kGreaterOrEqual);
                    vblendmps(d | k1, b, a);
                } else {
                    vcmpps(d, a, b, kGreaterOrEqual);
                    vblendvps(d, b, a, d);
                }
                break;
            }
            case Kind::Mad:  // a * b + c
                Product(m, d, 0, 1);
                vaddps(d, d, Source(m, 2, scratch1_));
                break;
            case Kind::Lrp:  // a * (b - c) + c
                vsubps(d, Source(m, 1, scratch1_), Source(m, 2, scratch2_));
                vmulps(d, Source(m, 0, scratch1_), d);
                vaddps(d, d, Source(m, 2, scratch2_));
                break;
            case Kind::Cmp: {  // a >= 0 ? b : c
                if (wide_) {
                    vcmpps(k1, Source(m, 0, scratch1_), POOL(zero), kGreaterOrEqual);
                    const Xmm b = Source(m, 1, scratch1_), c = Source(m, 2, scratch2_);
                    vblendmps(d | k1, c, b);
                } else {
                    vcmpps(d, Source(m, 0, scratch1_), POOL(zero), kGreaterOrEqual);
                    const Xmm b = Source(m, 1, scratch1_), c = Source(m, 2, scratch2_);
                    vblendvps(d, c, b, d);
                }
                break;
            }
            case Kind::Rcp: {
                const Xmm a = Source(m, 0, scratch1_);
                vbroadcastss(d, ptr[rdx + static_cast<int>(offsetof(ConstantPool, one))]);
                vdivps(d, d, a);
                break;
            }
            case Kind::Log:
                if (wide_) {
                    Log2Masked(d, Source(m, 0, scratch1_));
                } else {
                    Log2(d, Source(m, 0, scratch1_));
                }
                break;
            case Kind::Dot2Add:  // (a.x b.x + a.y b.y) + c
                Product(m, d, 0, 2);
                AddProduct(m, false, d, 1, 3);
                vaddps(d, d, Source(m, 4, scratch1_));
                break;
            case Kind::Dot3:  // (a.x b.x + a.y b.y) + a.z b.z
                Product(m, d, 0, 3);
                AddProduct(m, false, d, 1, 4);
                AddProduct(m, false, d, 2, 5);
                break;
            case Kind::Dot4:  // ((a.x b.x + a.y b.y) + a.z b.z) + a.w b.w
                Product(m, d, 0, 4);
                AddProduct(m, false, d, 1, 5);
                AddProduct(m, false, d, 2, 6);
                AddProduct(m, false, d, 3, 7);
                break;
            case Kind::CrossTerm:  // a b - c d
                Product(m, d, 0, 1);
                AddProduct(m, true, d, 2, 3);
                break;
            default:
                break;  // never reached: Covers() keeps other kinds out
        }
        if (m.saturate) {  // x > 0 ? x : 0 (NaN to 0), then x < 1 ? x : 1
            vmaxps(d, d, POOL(zero));
            vminps(d, d, POOL(one));
        }
        // The destination's old value, if cached, is stale now.
        const int r = d.getIdx();
        if (const int old = regOf_[m.dst]; old >= 0) Forget(old);
        regOf_[m.dst] = r;
        componentOf_[r] = m.dst;
        dirty_[r] = true;
    }

    std::span<const Micro> micros_;
    std::span<const ComponentSet> liveAfter_;
    bool wide_;
    int lanesPerStep_;
    int allocatable_;
    int scratch1_, scratch2_;  // sources with their modifiers applied
    std::array<int, micro::kFileRegisters * 4> regOf_;
    std::array<int, kMostAllocatable> componentOf_;
    std::array<bool, kMostAllocatable> dirty_{};
    std::array<uint32_t, kMostAllocatable> lastUse_{};
    uint32_t clock_ = 0;
    uint32_t pinned_ = 0;
    size_t current_ = 0;
};

#undef POOL

}  // namespace

bool NativeSegment::Available() {
    return cpu::ProcessorHasAvx() && gEnabled.load();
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
        case Kind::Log:  // integer steps on ymm registers
            return cpu::ProcessorSimdLevel() != cpu::SimdLevel::Portable;
        default:
            return false;
    }
}

std::unique_ptr<NativeSegment> NativeSegment::Compile(std::span<const Micro> micros,
                                                      std::span<const ComponentSet> liveAfter) {
    if (!Available() || micros.empty() || liveAfter.size() != micros.size()) return nullptr;
    try {
        const int lanes =
            cpu::ProcessorSimdLevel() == cpu::SimdLevel::Avx512 ? gWidestLanes.load() : 8;
        auto code = std::make_unique<SegmentCompiler>(micros, liveAfter, lanes);
        code->Compile();
        // Written while writable, now executable and read-only.
        if (!code->setProtectModeRE(false)) return nullptr;
        return std::unique_ptr<NativeSegment>(new NativeSegment(std::move(code)));
    } catch (const Xbyak::Error&) {  // out of memory or room: the interpreter runs instead
        return nullptr;
    }
}

NativeSegment::NativeSegment(std::unique_ptr<Xbyak::CodeGenerator> code)
    : code_(std::move(code)), entry_(code_->getCode()) {}

NativeSegment::~NativeSegment() = default;

void NativeSegment::Run(float* file) const {
    reinterpret_cast<Entry>(const_cast<uint8_t*>(entry_))(file, file + kLanes, &kPool);
}

void SetNativeCodeEnabled(bool enabled) {
    gEnabled.store(enabled);
}

void SetNativeCodeWidestLanes(int lanes) {
    gWidestLanes.store(lanes >= 16 ? 16 : 8);
}

}  // namespace gpu::software
