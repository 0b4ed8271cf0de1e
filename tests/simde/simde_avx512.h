// SIMDe's AVX-512 (Debian's libsimde-dev), under the instructions' own names,
// with what its 0.7.4 lacks or takes otherwise than the processor does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#include <simde/x86/gfni.h>

// Aliases 0.7.4 declares with the wrong arguments.
#undef _mm512_madd_epi16
#define _mm512_madd_epi16(a, b) simde_mm512_madd_epi16((a), (b))
#undef _mm512_mask_cmpge_epu32_mask
#define _mm512_mask_cmpge_epu32_mask(k, a, b) simde_mm512_mask_cmpge_epu32_mask((k), (a), (b))

// What 0.7.4 lacks, lane by lane. Masked loads and stores touch only the
// lanes of their mask, as the processor's do.
namespace fabset::simde {

using Lanes = simde__m512i_private;

// Lane by lane through a copy of the vector: 1 gives 31, 0x80000000 gives 0.
inline simde__m512i leadingZeros32(simde__m512i a) {
  Lanes lanes = simde__m512i_to_private(a);
  for (unsigned i = 0; i < 16; ++i) {
    const std::uint32_t lane = lanes.u32[i];
    // __builtin_clz has no defined result for 0, so a zero lane is answered apart with 32, the
    // lane's full width.
    lanes.u32[i] = lane == 0 ? 32 : static_cast<std::uint32_t>(__builtin_clz(lane));
  }
  return simde__m512i_from_private(lanes);
}

// The lanes of a and b (32 or 64 bits) for which `test` holds, a bit each.
template <class Test>
inline simde__mmask16 mask32(simde__m512i a, simde__m512i b, Test test) {
  const Lanes x = simde__m512i_to_private(a), y = simde__m512i_to_private(b);
  unsigned mask = 0;
  // Lane i becomes bit i: a test that holds for lanes 0 and 3 alone gives 0x0009. The braces take
  // a bool but reject an int result as narrowing.
  for (unsigned i = 0; i < 16; ++i) mask |= unsigned{test(x.u32[i], y.u32[i])} << i;
  return static_cast<simde__mmask16>(mask);
}

// As mask32, but with eight 64-bit lanes, so the mask has eight bits.
template <class Test>
inline simde__mmask8 mask64(simde__m512i a, simde__m512i b, Test test) {
  const Lanes x = simde__m512i_to_private(a), y = simde__m512i_to_private(b);
  unsigned mask = 0;
  for (unsigned i = 0; i < 8; ++i) mask |= unsigned{test(x.u64[i], y.u64[i])} << i;
  return static_cast<simde__mmask8>(mask);
}

// Zero-extends: 0xFFFFFFFF becomes 0x00000000FFFFFFFF, not -1. `wide` starts uninitialized, which
// holds only because the loop writes all eight 64-bit lanes.
inline simde__m512i widen(simde__m256i a) {
  const simde__m256i_private narrow = simde__m256i_to_private(a);
  Lanes wide;
  for (unsigned i = 0; i < 8; ++i) wide.u64[i] = narrow.u32[i];
  return simde__m512i_from_private(wide);
}

// Lanes outside the mask come back as 0. memcpy asks for no alignment, so this serves both the
// aligned and the unaligned load below.
inline simde__m512i maskedLoad(simde__mmask16 mask, const void* from) {
  Lanes lanes = simde__m512i_to_private(simde_mm512_setzero_si512());
  for (unsigned i = 0; i < 16; ++i) {
    if (mask >> i & 1) std::memcpy(&lanes.u32[i], static_cast<const char*>(from) + 4 * i, 4);
  }
  return simde__m512i_from_private(lanes);
}

// Writes the low `width` bytes of each chosen lane: with width 2, lane 0x00012345 is stored as
// 0x2345, cut and not saturated. Lanes keep their places and are not packed together: mask 0b101
// with width 2 writes bytes 0-1 and 4-5 and leaves bytes 2-3 as they were.
inline void maskedStore(void* to, simde__mmask16 mask, simde__m512i a, unsigned width) {
  const Lanes lanes = simde__m512i_to_private(a);
  for (unsigned i = 0; i < 16; ++i) {
    if (mask >> i & 1) std::memcpy(static_cast<char*>(to) + width * i, &lanes.u32[i], width);
  }
}

// Lanes outside the mask keep their value from `source`, and their indexes are never followed.
inline simde__m512i maskedGather(simde__m512i source, simde__mmask16 mask, simde__m512i index,
                                 const void* base, int scale) {
  Lanes lanes = simde__m512i_to_private(source);
  const Lanes at = simde__m512i_to_private(index);
  for (unsigned i = 0; i < 16; ++i) {
    if (mask >> i & 1) {
      // Indexes are signed: -1 with scale 4 reads the four bytes just before `base`. Widening to
      // ptrdiff_t before the multiplication keeps the product of a large index from overflowing 32
      // bits.
      std::memcpy(&lanes.u32[i], static_cast<const char*>(base) + std::ptrdiff_t{at.i32[i]} * scale,
                  4);
    }
  }
  return simde__m512i_from_private(lanes);
}

}  // namespace fabset::simde

#define _mm512_lzcnt_epi32(a) fabset::simde::leadingZeros32(a)
// The lambdas' unsigned parameters make the order unsigned: 0x80000000 counts as greater than 1.
#define _mm512_cmpgt_epu32_mask(a, b) \
  fabset::simde::mask32((a), (b), [](std::uint32_t x, std::uint32_t y) { return x > y; })
#define _mm512_cmplt_epu32_mask(a, b) \
  fabset::simde::mask32((a), (b), [](std::uint32_t x, std::uint32_t y) { return x < y; })
#define _mm512_cmpneq_epi32_mask(a, b) \
  fabset::simde::mask32((a), (b), [](std::uint32_t x, std::uint32_t y) { return x != y; })
// The bit is set where the lanes share no set bit, so testing a vector against itself marks its
// zero lanes.
#define _mm512_testn_epi32_mask(a, b) \
  fabset::simde::mask32((a), (b), [](std::uint32_t x, std::uint32_t y) { return (x & y) == 0; })
#define _mm512_cmpgt_epu64_mask(a, b) \
  fabset::simde::mask64((a), (b), [](std::uint64_t x, std::uint64_t y) { return x > y; })
#define _mm512_cvtepu32_epi64(a) fabset::simde::widen(a)
#define _mm512_maskz_loadu_epi32(k, p) fabset::simde::maskedLoad((k), (p))
#define _mm512_maskz_load_epi32(k, p) fabset::simde::maskedLoad((k), (p))
#define _mm512_mask_storeu_epi32(p, k, a) fabset::simde::maskedStore((p), (k), (a), 4)
#define _mm512_mask_cvtepi32_storeu_epi16(p, k, a) fabset::simde::maskedStore((p), (k), (a), 2)
#define _mm512_mask_i32gather_epi32(src, k, index, base, scale) \
  fabset::simde::maskedGather((src), (k), (index), (base), (scale))
#define _mm512_shuffle_i64x2(a, b, imm) simde_mm512_shuffle_i64x2((a), (b), (imm))
