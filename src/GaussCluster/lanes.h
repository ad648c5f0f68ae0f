#pragma once
// Four doubles side by side, one per point of a group of neighbouring points,
// for the mixture's hot loops. Every lane does exactly the operations the
// one-point code does, in the same order (IEEE add, subtract, multiply), so a
// lane's bits do not depend on the others or on the instruction set; a lane
// that takes no part adds +0, which leaves a sum of non-negative terms as it is.
//
// The loops are written once on the compiler's vector type and compiled twice:
// for the base x86-64 instruction set (two SSE2 halves) and, called when the
// processor has it, for AVX2 without FMA (no multiply-add may be fused, since
// that would change bits). A body must be inlined into its two callers
// (QM_LANES_INLINE) and keep lane values inside itself.

#include <atomic>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QM_LANES_AVX2 1
#define QM_LANES_AVX2_TARGET __attribute__((target("avx2")))
#else
#define QM_LANES_AVX2 0
#define QM_LANES_AVX2_TARGET
#endif
#define QM_LANES_INLINE inline __attribute__((always_inline))

namespace lanes {

constexpr int kLanes = 4;

typedef double Doubles __attribute__((vector_size(32), aligned(32)));
typedef int64_t Bits __attribute__((vector_size(32), aligned(32)));

// Whether the AVX2 variants may run where the processor has them (tests turn
// them off to check that the base variants give the same bits).
inline std::atomic<bool>& avx2_allowed() {
  static std::atomic<bool> allowed{true};
  return allowed;
}

// True when the AVX2 variants run.
inline bool avx2() {
#if QM_LANES_AVX2
  static const bool has = __builtin_cpu_supports("avx2");
  return has && avx2_allowed().load(std::memory_order_relaxed);
#else
  return false;
#endif
}

// No lane vector crosses a function boundary by value: the base variant has
// no 32-byte registers to pass it in.
QM_LANES_INLINE void load(Doubles& v, const double* p) { std::memcpy(&v, p, sizeof v); }
QM_LANES_INLINE void store(double* p, const Doubles& v) { std::memcpy(p, &v, sizeof v); }

typedef double Half __attribute__((vector_size(16)));

// Bit p set where lane p of `mask` (all ones or all zeros) is set: the sign
// bits, two lanes at a time (SSE2, so both variants have it).
QM_LANES_INLINE unsigned lane_bits(const Bits& mask) {
  Half low, high;
  std::memcpy(&low, &mask, sizeof low);
  std::memcpy(&high, reinterpret_cast<const char*>(&mask) + sizeof low, sizeof high);
  return unsigned(__builtin_ia32_movmskpd(low)) | (unsigned(__builtin_ia32_movmskpd(high)) << 2);
}

// Lane masks by bit pattern: lane p is set when bit p is.
struct MaskTable {
  Bits mask[16];
  MaskTable() {
    for (int m = 0; m < 16; ++m)
      for (int p = 0; p < kLanes; ++p) mask[m][p] = (m >> p) & 1 ? -1 : 0;
  }
};
inline const MaskTable& masks() {
  static const MaskTable table;
  return table;
}

}  // namespace lanes
