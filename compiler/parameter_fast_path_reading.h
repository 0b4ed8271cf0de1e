// The fast path's own parts, for its implementations only: which ones this
// build holds, and the reading of a line from the classes of its bytes that
// they share (parameter_fast_path.cc for the plain ones and the choice among
// them, parameter_fast_path_avx2.cc and parameter_fast_path_avx512.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "compiler/parameter_fast_path.h"

#if defined(__SSE2__) || defined(_M_X64)
#define FABSET_FAST_PATH_SSE2 1
#endif

// What AVX2 and AVX-512 ask of the processor, named once here: each entry
// is the compiler's name of a feature (the target attribute's, which is also
// __builtin_cpu_supports's) and glibc's (CPU_FEATURE_ACTIVE's). FIRST takes
// the first entry, NEXT each other one.
#define FABSET_AVX2_NEEDS(FIRST, NEXT) \
  FIRST("avx2", AVX2) NEXT("bmi", BMI1) NEXT("bmi2", BMI2) NEXT("popcnt", POPCNT)
#define FABSET_AVX512_NEEDS(FIRST, NEXT)                                                \
  FABSET_AVX2_NEEDS(FIRST, NEXT)                                                        \
  NEXT("avx512f", AVX512F)                                                              \
  NEXT("avx512bw", AVX512BW)                                                            \
  NEXT("avx512vl", AVX512VL) NEXT("avx512cd", AVX512CD) NEXT("avx512vbmi", AVX512_VBMI) \
      NEXT("gfni", GFNI)

// The target attribute's text of a list: "avx2,bmi,bmi2".
#define FABSET_TARGET_FIRST(name, feature) name
#define FABSET_TARGET_NEXT(name, feature) "," name

// AVX2 and AVX-512 are chosen at run time, so they need the compiler's
// per-function target attribute. On Windows only where the build makes every
// aligned vector move an unaligned one (FABSET_UNALIGNED_VECTOR_MOVES): there
// GCC does not align the stack for the 32- and 64-byte values it may spill.
#if defined(FABSET_FAST_PATH_SSE2) && defined(__x86_64__) && \
    (defined(__GNUC__) || defined(__clang__)) &&             \
    (!defined(_WIN32) || defined(FABSET_UNALIGNED_VECTOR_MOVES))
#define FABSET_FAST_PATH_AVX2 1
#define FABSET_TARGET_AVX2 \
  __attribute__((target(FABSET_AVX2_NEEDS(FABSET_TARGET_FIRST, FABSET_TARGET_NEXT))))
#define FABSET_FAST_PATH_AVX512 1
#define FABSET_TARGET_AVX512 \
  __attribute__((target(FABSET_AVX512_NEEDS(FABSET_TARGET_FIRST, FABSET_TARGET_NEXT))))
#endif

#if defined(FABSET_FAST_PATH_AVX2)
// GCC 12 takes the AVX-512 headers' own "undefined" values for uninitialised
// ones (its bug 105593).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif
#endif

#if defined(__GNUC__) || defined(__clang__)
#define FABSET_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define FABSET_ALWAYS_INLINE inline
#endif

namespace fabset::compiler::fastpath {

// --- The classes of a line's bytes -----------------------------------------
// A line is decided from its first 32 bytes, as one bit a byte per class of
// byte: bit i stands for byte i (bytes past the line's end too: its CR or LF
// is in no class, so no run of digits or blanks goes past it). What lies
// beyond the 32 bytes (the comment, mostly) does not matter, and a line whose
// value goes on past them is declined. Only the line's end is looked for in
// all kFastPathWindow bytes.

inline constexpr unsigned kWindow = 32;

FABSET_ALWAYS_INLINE bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

// The length of the line at `p` whose end (its first CR or LF) is at `end`,
// with its terminator: CR LF, or a lone CR or LF. p[end + 1] is read.
FABSET_ALWAYS_INLINE unsigned withTerminator(const char* p, unsigned end) {
  return end + 1 + ((p[end] == '\r') & (p[end + 1] == '\n'));
}

// --- Reading a line from its classes ---------------------------------------

// The length of the run of set bits of `mask` from bit `at` on (at < 64).
FABSET_ALWAYS_INLINE unsigned runFrom(std::uint64_t mask, unsigned at) {
  return static_cast<unsigned>(__builtin_ctzll(~(mask >> at)));
}

// The position of the first set bit of `mask` from bit `at` on; 63 or more
// when there is none.
FABSET_ALWAYS_INLINE unsigned firstFrom(std::uint64_t mask, unsigned at) {
  return at + static_cast<unsigned>(__builtin_ctzll((mask >> at) | std::uint64_t{1} << 63));
}

FABSET_ALWAYS_INLINE std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ || defined(_M_X64)
#define FABSET_LITTLE_ENDIAN 1
#endif

// The last `n` of the digits (decimal or hexadecimal) that end just before
// `end`, n <= 8, one a byte: the first digit in the lowest byte, zeros before
// them (none: all zeros). The 8 bytes from the first digit on may be read.
FABSET_ALWAYS_INLINE std::uint64_t digitBytes(const char* end, unsigned n) {
#if defined(FABSET_LITTLE_ENDIAN)
  // Shifting the bytes after the digits out at the top leaves zeros, as
  // leading zeros (in two steps, so that no digits shift everything out).
  std::uint64_t word = load8(end - n);
  word = (word << 4 * (8 - n)) << 4 * (8 - n);
  // '0'-'9' and 'A'-'F' or 'a'-'f' to 0-15 alike: letters have the 0x40 bit.
  return (word & 0x0F0F0F0F0F0F0F0Fu) + 9 * ((word >> 6) & 0x0101010101010101u);
#else
  std::uint64_t word = 0;
  for (unsigned i = 0; i < n; ++i) {
    const char c = end[static_cast<int>(i) - static_cast<int>(n)];
    const unsigned digit =
        isDigit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    word |= std::uint64_t{digit} << 8 * (8 - n + i);
  }
  return word;
#endif
}

// The value of the digits of digitBytes in base 10, or 16 where `hexMask`
// is all ones (else zero).
FABSET_ALWAYS_INLINE std::uint64_t digitsValue(std::uint64_t bytes, std::uint64_t hexMask) {
  const auto pick = [hexMask](std::uint64_t decimal, std::uint64_t hex) {
    return decimal ^ ((decimal ^ hex) & hexMask);
  };
  // Pairs of digits, then pairs of pairs: the digits of each step fit a byte.
  bytes = bytes * pick(10, 16) + (bytes >> 8);
  // Lanes 0 and 4 by base^2 and base^6, lanes 2 and 6 by 1 and base^4, the
  // sum in the top half.
  const std::uint64_t first = pick(0x000F424000000064u, 0x0100000000000100u);
  const std::uint64_t second = pick(0x0000271000000001u, 0x0001000000000001u);
  return ((bytes & 0x000000FF000000FFu) * first + ((bytes >> 16) & 0x000000FF000000FFu) * second) >>
         32;
}

// The `n` decimal digits at `p`, n <= 8, one a byte from the top down as a
// number: the first digit in the top byte, zeros after them. Such numbers
// compare as the digits do, as fractions. The 8 bytes at `p` may be read.
FABSET_ALWAYS_INLINE std::uint64_t bigEndianDigits(const char* p, unsigned n) {
#if defined(FABSET_LITTLE_ENDIAN)
  // The bytes after the digits cut off at the top, in two steps as above.
  const std::uint64_t kept = ~((~std::uint64_t{0} << 4 * n) << 4 * n);
  return __builtin_bswap64(load8(p) & kept & 0x0F0F0F0F0F0F0F0Fu);
#else
  std::uint64_t word = 0;
  for (unsigned i = 0; i < n; ++i) word |= std::uint64_t(p[i] - '0') << (56 - 8 * i);
  return word;
#endif
}

// The weights of a tag's three digits, by its length: the digits that are
// not part of it weigh nothing.
inline constexpr unsigned kTagWeights[4][3] = {{0, 0, 0}, {1, 0, 0}, {10, 1, 0}, {100, 10, 1}};

// Where a value's parts lie: "0x" and hexadecimal digits, or a sign, whole
// digits, a point and the fraction's digits.
struct ValueShape {
  bool hex;
  std::int64_t negative;  // 1 for a "-"
  unsigned start;         // the first digit
  unsigned whole;         // digits before the point, or hexadecimal digits
  unsigned point;         // just after them
  unsigned fraction;      // digits after the point
  unsigned end;           // just after the value
};

// The shape of the value at `value`, from the classes of the window's bytes,
// when it is one the fast path reads and only blanks follow it up to a "#"
// or the line's end (`hashOrEnd` has their bits): returns false otherwise. Reads without a
// branch on the kind of value, as the kinds come in any order.
FABSET_ALWAYS_INLINE bool readValueShape(const char* p, unsigned value, std::uint64_t digit,
                                         std::uint64_t hexDigit, std::uint64_t blank,
                                         std::uint64_t hashOrEnd, ValueShape& shape) {
  const char first = p[value];
  const bool hex = (first == '0') & ((p[value + 1] | 0x20) == 'x');
  // All ones for a hexadecimal value.
  const std::uint64_t hexMask = 0 - std::uint64_t{hex};
  // "0x" or a sign, then the digits; hexadecimal ones include the decimal.
  const unsigned start = value + 2 * hex + ((first == '-') | (first == '+'));
  const unsigned whole = runFrom(digit | (hexDigit & hexMask), start);
  const unsigned point = start + whole;
  // (A point past the window's end declines the line below.)
  const unsigned hasPoint = (p[point] == '.') & !hex;
  const unsigned fraction = runFrom(digit, point + 1) & (0u - hasPoint);
  const unsigned after = point + hasPoint + fraction;
  const unsigned mostWhole = 8 + (7 & static_cast<unsigned>(hexMask));
  if ((whole > mostWhole) | (fraction > 8) | ((whole + fraction == 0) & !hex) |
      (after >= kWindow)) {
    return false;
  }
  // Only blanks may follow, up to the comment or the end of the line.
  const unsigned rest = after + runFrom(blank, after);
  if ((hashOrEnd >> rest & 1) == 0) return false;
  shape = {hex, first == '-', start, whole, point, fraction, after};
  return true;
}

// The value of `shape` whose whole digits are worth `number`: rounded by its
// fraction, ties to the even number, and signed, without a branch.
FABSET_ALWAYS_INLINE std::int64_t roundedValue(std::int64_t number, const char* p,
                                               const ValueShape& shape) {
  // The fraction's digits against one half, as numbers of eight digits:
  // the first digit highest. No digits round nothing.
  const std::uint64_t fractionDigits = bigEndianDigits(p + shape.point + 1, shape.fraction);
  constexpr std::uint64_t kHalf = std::uint64_t{5} << 56;
  number += (fractionDigits > kHalf) | ((fractionDigits == kHalf) & (number & 1));
  // Eight digits always fit.
  return (number ^ -shape.negative) + shape.negative;
}

// The traits of a line whose value has `shape`, whose indentation ends at
// its first ":" (`colon`), its tag at `tagEnd`, its name at `equals`, and
// whose name holds a tab when `tabInName`: where its parts lie, and what
// readCommonLine() finds noteworthy in it. Its length is the caller's.
FABSET_ALWAYS_INLINE CommonLineTraits traitsOf(const char* p, const ValueShape& shape,
                                               bool tabInName, unsigned colon, unsigned tagEnd,
                                               unsigned equals) {
  const bool rounded = bigEndianDigits(p + shape.point + 1, shape.fraction) != 0;
  const bool general = tabInName | (shape.whole > 6) | (shape.hex & (shape.whole == 0));
  return {0,
          static_cast<std::uint8_t>(rounded * kRoundedFraction | general * kLeftToGeneralReading),
          static_cast<std::uint8_t>(colon),
          static_cast<std::uint8_t>(tagEnd),
          static_cast<std::uint8_t>(equals),
          static_cast<std::uint8_t>(shape.end)};
}

// Whether a tab stands from bit `from` up to bit `to` of `tab` (to < 64).
FABSET_ALWAYS_INLINE bool tabBetween(std::uint64_t tab, unsigned from, unsigned to) {
  return ((tab & ((std::uint64_t{1} << to) - 1)) >> from) != 0;
}

FABSET_ALWAYS_INLINE void putRecord(std::uint32_t word, std::uint8_t* at) {
  at[0] = static_cast<std::uint8_t>(word);
  at[1] = static_cast<std::uint8_t>(word >> 8);
  at[2] = static_cast<std::uint8_t>(word >> 16);
  at[3] = static_cast<std::uint8_t>(word >> 24);
}

// Lines one after another, for a one-line-at-a-time reading's loop: it reads
// the line at `at`, its record into `word` (and with kWithTraits its traits
// but the length into `told`), and hands its length to take().
template <bool kWithTraits>
struct LineRun {
  const char* const begin;
  const char* at;
  const char* const limit;
  std::uint8_t* records;
  std::size_t left;
  CommonLineTraits* traits;
  std::uint32_t word = 0;   // the record of the line just read
  CommonLineTraits told{};  // its traits

  FABSET_ALWAYS_INLINE bool more() const { return (at < limit) & (left != 0); }
  // Returns false when the line was declined.
  FABSET_ALWAYS_INLINE bool take(unsigned length) {
    if (length == 0) return false;
    putRecord(word, records);
    records += 4;
    if constexpr (kWithTraits) {
      told.length = static_cast<std::uint8_t>(length);
      *traits++ = told;
    }
    at += length;
    --left;
    return true;
  }
  EncodedLines taken(std::size_t capacity) const {
    return {static_cast<std::size_t>(at - begin), capacity - left};
  }
};

// The traits of a side-by-side reading's lines as its lanes hold them, two
// 32-bit lanes a line: `low` the length, the flags, the first ":" and the
// second, a byte each from the lowest; `high` the "=" and the value's end.
template <unsigned kLanes>
struct TraitLanes {
  alignas(64) std::uint32_t low[kLanes], high[kLanes];

  // The first `count` lines' traits, to `to` (a little-endian processor's).
  FABSET_ALWAYS_INLINE void put(unsigned count, CommonLineTraits* to) const {
    static_assert(sizeof(CommonLineTraits) == 6 && offsetof(CommonLineTraits, equals) == 4);
    for (unsigned i = 0; i < count; ++i) {
      std::memcpy(&to[i], &low[i], 4);
      std::memcpy(&to[i].equals, &high[i], 2);
    }
  }
};

// A reading of runs of lines, as encodeCommonParameterLines reads them.
using LinesFunction = EncodedLines (*)(const char*, const char*, std::uint8_t*, std::size_t,
                                       CommonLineTraits*);

// For tests: `level` reads with `lines` from now on, and is available,
// whatever the processor has (a level built over an emulation of its
// instructions). The best level is still the processor's own.
void readLevelWith(FastPathLevel level, LinesFunction lines);

#if defined(FABSET_FAST_PATH_AVX2)
// The AVX2 reading, for a processor that has AVX2, BMI1, BMI2 and POPCNT.
EncodedLines linesAvx2(const char* p, const char* limit, std::uint8_t* records,
                       std::size_t capacity, CommonLineTraits* traits);
#endif

#if defined(FABSET_FAST_PATH_AVX512)
// The AVX-512 reading, for a processor that also has AVX-512 F, BW, VL, CD
// and VBMI, GFNI and POPCNT.
EncodedLines linesAvx512(const char* p, const char* limit, std::uint8_t* records,
                         std::size_t capacity, CommonLineTraits* traits);
#endif

}  // namespace fabset::compiler::fastpath
