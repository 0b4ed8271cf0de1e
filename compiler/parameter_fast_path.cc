#include "compiler/parameter_fast_path.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define FABSET_FAST_PATH_SSE2 1
#endif

// AVX2 is chosen at run time, so it needs the compiler's per-function target
// attribute. Not on Windows: there the compilers at hand do not align the
// stack for the 32-byte values they may spill.
#if defined(FABSET_FAST_PATH_SSE2) && (defined(__GNUC__) || defined(__clang__)) && !defined(_WIN32)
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
#define FABSET_FAST_PATH_AVX2 1
// glibc has asked the processor already, before main: asking it again costs
// more than a small settings file's whole reading where the processor runs
// under a hypervisor.
#if defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
// The header is C: its _Bool is a type only GCC takes in C++.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define FABSET_GLIBC_CPU_FEATURES 1
#endif
#define FABSET_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#define FABSET_FAST_PATH_AVX512 1
#define FABSET_TARGET_AVX512 \
  __attribute__((target("avx2,bmi,bmi2,avx512f,avx512bw,avx512vl,avx512cd,avx512vbmi,gfni")))
#endif

#if defined(__GNUC__) || defined(__clang__)
#define FABSET_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define FABSET_ALWAYS_INLINE inline
#endif

namespace fabset::compiler {

namespace {

// --- The classes of a line's bytes -----------------------------------------
// A line is decided from its first 32 bytes, as one bit a byte per class of
// byte: bit i stands for byte i (bytes past the line's end too: its CR or LF
// is in no class, so no run of digits or blanks goes past it). What lies
// beyond the 32 bytes (the comment, mostly) does not matter, and a line whose
// value goes on past them is declined. Only the line's end is looked for in
// all kFastPathWindow bytes.

constexpr unsigned kWindow = 32;

struct Classes {
  std::uint64_t ends = 0;  // CR or LF, in all 64 bytes
  // indent: blanks and tabs alike, as the indentation may hold both.
  std::uint64_t blank = 0, indent = 0, digit = 0, hex = 0, equals = 0, hash = 0;
};

FABSET_ALWAYS_INLINE bool isDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }

Classes classesPortable(const char* p) {
  Classes classes;
  for (unsigned i = 0; i < kFastPathWindow; ++i) {
    if (p[i] == '\r' || p[i] == '\n') classes.ends |= std::uint64_t{1} << i;
  }
  for (unsigned i = 0; i < kWindow; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const char c = p[i];
    const auto lower = static_cast<char>(c | 0x20);
    if (c == ' ') classes.blank |= bit;
    if (c == ' ' || c == '\t') classes.indent |= bit;
    if (isDigit(c)) classes.digit |= bit;
    if (isDigit(c) || (lower >= 'a' && lower <= 'f')) classes.hex |= bit;
    if (c == '=') classes.equals |= bit;
    if (c == '#') classes.hash |= bit;
  }
  return classes;
}

#if defined(FABSET_FAST_PATH_SSE2)

FABSET_ALWAYS_INLINE std::uint64_t bitsOf(__m128i lanes) {
  return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes)));
}

FABSET_ALWAYS_INLINE std::uint64_t bitsOf(__m128i low, __m128i high) {
  return bitsOf(low) | bitsOf(high) << 16;
}

// Lanes of the bytes that are `c`.
FABSET_ALWAYS_INLINE __m128i equalTo(__m128i bytes, char c) {
  return _mm_cmpeq_epi8(bytes, _mm_set1_epi8(c));
}

// Lanes of the bytes b with b - base <= span, unsigned, by a saturating minimum.
FABSET_ALWAYS_INLINE __m128i within(__m128i bytes, char base, char span) {
  const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(base));
  return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(span)), shifted);
}

FABSET_ALWAYS_INLINE __m128i lineEnds(__m128i bytes) {
  return _mm_or_si128(equalTo(bytes, '\r'), equalTo(bytes, '\n'));
}

struct Sse2Half {
  __m128i blank, indent, digit, hex, equals, hash, ends;
};

FABSET_ALWAYS_INLINE Sse2Half classesSse2(__m128i bytes) {
  Sse2Half half;
  half.blank = equalTo(bytes, ' ');
  half.indent = _mm_or_si128(half.blank, equalTo(bytes, '\t'));
  half.digit = within(bytes, '0', 9);
  // Letters a-f in either case: with the 0x20 bit set, a to f.
  half.hex = _mm_or_si128(half.digit, within(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 5));
  half.equals = equalTo(bytes, '=');
  half.hash = equalTo(bytes, '#');
  half.ends = lineEnds(bytes);
  return half;
}

FABSET_ALWAYS_INLINE Classes classesSse2(const char* p) {
  const auto load = [p](unsigned at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  const Sse2Half low = classesSse2(load(0));
  const Sse2Half high = classesSse2(load(16));
  Classes classes;
  classes.blank = bitsOf(low.blank, high.blank);
  classes.indent = bitsOf(low.indent, high.indent);
  classes.digit = bitsOf(low.digit, high.digit);
  classes.hex = bitsOf(low.hex, high.hex);
  classes.equals = bitsOf(low.equals, high.equals);
  classes.hash = bitsOf(low.hash, high.hash);
  classes.ends = bitsOf(low.ends, high.ends) | bitsOf(lineEnds(load(32)), lineEnds(load(48))) << 32;
  return classes;
}

#endif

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
constexpr unsigned kTagWeights[4][3] = {{0, 0, 0}, {1, 0, 0}, {10, 1, 0}, {100, 10, 1}};

// Where a value's parts lie: "0x" and hexadecimal digits, or a sign, whole
// digits, a point and the fraction's digits.
struct ValueShape {
  bool hex;
  std::int64_t negative;  // 1 for a "-"
  unsigned start;         // the first digit
  unsigned whole;         // digits before the point, or hexadecimal digits
  unsigned point;         // just after them
  unsigned fraction;      // digits after the point
};

// The shape of the value at `value`, from the classes of the window's bytes,
// when it is one the fast path reads and only blanks follow it up to a "#"
// or `endBit`, the line's end: returns false otherwise. Reads without a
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
  shape = {hex, first == '-', start, whole, point, fraction};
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

// The line at `p` from its classes, as encodeCommonParameterLineAt reads it:
// its length with its terminator, or 0; its record in `word` (the tag in the
// top byte). Only the first checks branch, which nearly always pass: the
// kind of value, its sign, point and length are worked out alike.
FABSET_ALWAYS_INLINE unsigned encodeFrom(const char* p, const Classes& classes,
                                         std::uint32_t& word) {
  // The line's end: a CR or LF within the 64 bytes, or the line is declined.
  if (classes.ends == 0) return 0;
  const auto end = static_cast<unsigned>(__builtin_ctzll(classes.ends));
  const unsigned length = end < kWindow ? end : kWindow;
  // The bit of the line's end, when that is inside the window. Whatever
  // lies at or past the window's end declines the line.
  const std::uint64_t endBit = (std::uint64_t{1} << end) & 0xFFFFFFFFu;

  // The indentation, then ":", the tag of one to three digits up to 255, ":".
  const unsigned colon = runFrom(classes.indent, 0);
  if ((colon >= kWindow) | (p[colon] != ':')) return 0;
  const unsigned tagLength = runFrom(classes.digit, colon + 1);
  const unsigned secondColon = colon + 1 + tagLength;
  if ((tagLength - 1 > 2) | (secondColon >= kWindow) | (p[secondColon] != ':')) return 0;
  const unsigned* weight = kTagWeights[tagLength];
  const unsigned tag = static_cast<unsigned>(p[colon + 1] - '0') * weight[0] +
                       static_cast<unsigned>(p[colon + 2] - '0') * weight[1] +
                       static_cast<unsigned>(p[colon + 3] - '0') * weight[2];
  if (tag > 255) return 0;

  // The name, unused, up to the first "="; a "#" before it is an error the
  // general encoding reports.
  const unsigned equals = firstFrom(classes.equals, secondColon + 1);
  if ((equals >= length) | (firstFrom(classes.hash, secondColon + 1) < equals)) return 0;
  const unsigned value = equals + 1;

  // The value, straight after "=": "0x" and hexadecimal digits, of which
  // the last six are kept, or "[-|+] digits [. digits]", at most eight
  // digits on each side of the point, rounded to the nearest integer, ties
  // to the even one, on the digits: exactly as the general reading rounds
  // its double. That reading is correctly rounded, so the double lies within
  // half a step of the written number; below 2^27 half a step is at most
  // 2^-27, less than the 10^-8 by which eight digits after the point differ
  // from one half unless they are exactly one half, which a double holds
  // exactly. So the double and the digits fall on the same side of the half.
  ValueShape shape;
  if (!readValueShape(p, value, classes.digit, classes.hex, classes.blank, classes.hash | endBit,
                      shape)) {
    return 0;
  }
  // Of hexadecimal digits the last eight or fewer.
  const unsigned last = shape.whole < 8 ? shape.whole : 8;
  const std::uint64_t hexMask = 0 - std::uint64_t{shape.hex};
  auto number = static_cast<std::int64_t>(digitsValue(digitBytes(p + shape.point, last), hexMask));
  const std::int64_t rounded = roundedValue(number, p, shape);

  word = (static_cast<std::uint32_t>(rounded) & 0xFFFFFFu) | std::uint32_t{tag} << 24;
  // The line and its terminator: CR LF, or a lone CR or LF.
  return end + 1 + ((p[end] == '\r') & (p[end + 1] == '\n'));
}

#if defined(FABSET_FAST_PATH_AVX2)

// --- With AVX2 -------------------------------------------------------------
// The same reading, with the numbers worked out in vector registers: the
// processor's integer units are what limits the plain reading, and its vector
// units stand idle. The tag's and the value's digits go to the two halves of
// one register, each moved to its half's end, and are multiplied together in
// three steps.

FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE std::uint64_t bitsOf(__m256i lanes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes));
}

FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE __m256i equalTo(__m256i bytes, char c) {
  return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}

FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE __m256i lineEnds(__m256i bytes) {
  return _mm256_or_si256(equalTo(bytes, '\r'), equalTo(bytes, '\n'));
}

// Byte shuffles that move the first n bytes of 16 to the end, zeros before.
struct alignas(16) RightAlign {
  std::int8_t lanes[17][16];
};

constexpr RightAlign makeRightAlign() {
  RightAlign align{};
  for (int n = 0; n <= 16; ++n) {
    for (int i = 0; i < 16; ++i) {
      const int from = i + n - 16;
      align.lanes[n][i] = static_cast<std::int8_t>(from < 0 ? -128 : from);
    }
  }
  return align;
}

constexpr RightAlign kRightAlign = makeRightAlign();

// The multipliers of the three steps (digit pairs, pairs of pairs, the two
// halves of eight digits), decimal and hexadecimal: the low half of the
// first two for the value, the high half for the tag, always decimal.
struct alignas(32) DigitSteps {
  std::int8_t pairs[32];
  std::int16_t quads[16];
};

constexpr DigitSteps makeDigitSteps(std::int8_t base) {
  DigitSteps steps{};
  for (int i = 0; i < 32; ++i) {
    steps.pairs[i] = static_cast<std::int8_t>(i % 2 == 1 ? 1 : i < 16 ? base : 10);
  }
  for (int i = 0; i < 16; ++i) {
    steps.quads[i] = static_cast<std::int16_t>(i % 2 == 1 ? 1 : i < 8 ? base * base : 100);
  }
  return steps;
}

constexpr DigitSteps kDigitSteps[2] = {makeDigitSteps(10), makeDigitSteps(16)};
constexpr std::uint64_t kHalfOfEight[2] = {10000, 65536};

FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE unsigned encodeAvx2(const char* p, std::uint32_t& word) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + kWindow));
  const std::uint64_t ends = bitsOf(lineEnds(bytes)) | bitsOf(lineEnds(next)) << 32;
  if (ends == 0) return 0;
  const auto end = static_cast<unsigned>(__builtin_ctzll(ends));
  const unsigned length = end < kWindow ? end : kWindow;
  const std::uint64_t endBit = (std::uint64_t{1} << end) & 0xFFFFFFFFu;

  const __m256i blanks = equalTo(bytes, ' ');
  const std::uint64_t blank = bitsOf(blanks);
  const std::uint64_t indent = bitsOf(_mm256_or_si256(blanks, equalTo(bytes, '\t')));
  const std::uint64_t colons = bitsOf(equalTo(bytes, ':'));
  const __m256i shifted = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  const __m256i digits = _mm256_cmpeq_epi8(_mm256_min_epu8(shifted, _mm256_set1_epi8(9)), shifted);
  const std::uint64_t digit = bitsOf(digits);

  // The indentation, then ":", the tag of one to three digits, ":".
  const unsigned colon = runFrom(indent, 0);
  if ((colons >> colon & 1) == 0) return 0;
  const unsigned tagLength = runFrom(digit, colon + 1);
  const unsigned secondColon = colon + 1 + tagLength;
  if ((tagLength - 1 > 2) | ((colons >> secondColon & 1) == 0)) return 0;

  // The name up to the first "=" (none stands before it), with no "#".
  const std::uint64_t equalsBits = bitsOf(equalTo(bytes, '='));
  const std::uint64_t hash = bitsOf(equalTo(bytes, '#'));
  const auto equals = static_cast<unsigned>(__builtin_ctzll(equalsBits | std::uint64_t{1} << 63));
  if ((equals >= length) | ((hash & ((std::uint64_t{1} << equals) - 1)) != 0)) return 0;
  const unsigned value = equals + 1;

  // The value, read as encodeFrom reads it.
  const __m256i lower =
      _mm256_sub_epi8(_mm256_or_si256(bytes, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const std::uint64_t letter =
      bitsOf(_mm256_cmpeq_epi8(_mm256_min_epu8(lower, _mm256_set1_epi8(5)), lower));
  ValueShape shape;
  if (!readValueShape(p, value, digit, letter, blank, hash | endBit, shape)) return 0;
  const bool hex = shape.hex;

  // The value's digits in the low half, the tag's in the high one, each at
  // its half's end with zeros before; '0'-'9' and the letters to 0-15.
  const __m256i both = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + colon + 1),
                                           reinterpret_cast<const __m128i*>(p + shape.start));
  const __m256i align =
      _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(kRightAlign.lanes[tagLength]),
                          reinterpret_cast<const __m128i*>(kRightAlign.lanes[shape.whole]));
  const __m256i moved = _mm256_shuffle_epi8(both, align);
  const __m256i nibbles = _mm256_add_epi8(
      _mm256_and_si256(moved, _mm256_set1_epi8(0x0F)),
      _mm256_and_si256(_mm256_cmpgt_epi8(moved, _mm256_set1_epi8('9')), _mm256_set1_epi8(9)));
  const DigitSteps& steps = kDigitSteps[hex];
  const __m256i pairs = _mm256_maddubs_epi16(
      nibbles, _mm256_load_si256(reinterpret_cast<const __m256i*>(steps.pairs)));
  const __m256i quads =
      _mm256_madd_epi16(pairs, _mm256_load_si256(reinterpret_cast<const __m256i*>(steps.quads)));
  // The last eight digits of the value (its lanes 2 and 3), the tag (lane 7).
  const auto halves = static_cast<std::uint64_t>(_mm256_extract_epi64(quads, 1));
  const auto tag = static_cast<std::uint32_t>(_mm256_extract_epi32(quads, 7));
  if (tag > 255) return 0;
  auto number =
      static_cast<std::int64_t>((halves & 0xFFFFFFFFu) * kHalfOfEight[hex] + (halves >> 32));

  const std::int64_t rounded = roundedValue(number, p, shape);

  word = (static_cast<std::uint32_t>(rounded) & 0xFFFFFFu) | tag << 24;
  return end + 1 + ((p[end] == '\r') & (p[end + 1] == '\n'));
}

#endif

FABSET_ALWAYS_INLINE void putRecord(std::uint32_t word, std::uint8_t* at) {
  at[0] = static_cast<std::uint8_t>(word);
  at[1] = static_cast<std::uint8_t>(word >> 8);
  at[2] = static_cast<std::uint8_t>(word >> 16);
  at[3] = static_cast<std::uint8_t>(word >> 24);
}

// Lines one after another, for a level's loop: each loop classifies the
// line at() and hands what encodeFrom made of it to take().
struct LineRun {
  const char* const begin;
  const char* at;
  const char* const limit;
  std::uint8_t* records;
  std::size_t left;
  std::uint32_t word = 0;  // the record of the line just read

  FABSET_ALWAYS_INLINE bool more() const { return (at < limit) & (left != 0); }
  // Returns false when the line was declined.
  FABSET_ALWAYS_INLINE bool take(unsigned length) {
    if (length == 0) return false;
    putRecord(word, records);
    records += 4;
    at += length;
    --left;
    return true;
  }
  EncodedLines taken(std::size_t capacity) const {
    return {static_cast<std::size_t>(at - begin), capacity - left};
  }
};

// The plain reading, with the classes of bytes that `classify` finds.
template <Classes (*classify)(const char*)>
EncodedLines linesWith(const char* p, const char* limit, std::uint8_t* records,
                       std::size_t capacity) {
  LineRun run{p, p, limit, records, capacity};
  while (run.more() && run.take(encodeFrom(run.at, classify(run.at), run.word))) {
  }
  return run.taken(capacity);
}

#if defined(FABSET_FAST_PATH_AVX2)
FABSET_TARGET_AVX2 EncodedLines linesAvx2(const char* p, const char* limit, std::uint8_t* records,
                                          std::size_t capacity) {
  LineRun run{p, p, limit, records, capacity};
  while (run.more() && run.take(encodeAvx2(run.at, run.word))) {
  }
  return run.taken(capacity);
}
#endif

#if defined(FABSET_FAST_PATH_AVX512)

// --- With AVX-512: eight lines side by side --------------------------------
// Each line's end and the classes of its first 32 bytes are found one line
// after another; then the eight lines are read at once, one 32-bit lane (or
// 64-bit for the numbers) a line, exactly as encodeFrom reads one: every
// position and check is a vector operation, so a line costs a few
// instructions instead of a few hundred, and no line waits for another's
// reading.

constexpr unsigned kSideBySide = 8;

using Lanes = __m256i;  // eight 32-bit lanes, a line each

FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE Lanes lanesOf(std::uint32_t value) {
  return _mm256_set1_epi32(static_cast<int>(value));
}

FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE Lanes load(const std::uint32_t* lanes) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes));
}

// Trailing zeros of each lane, 32 for none.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE Lanes trailingZeros(Lanes x) {
  const Lanes below = _mm256_andnot_si256(x, _mm256_add_epi32(x, lanesOf(0xFFFFFFFFu)));
  return _mm256_sub_epi32(lanesOf(32), _mm256_lzcnt_epi32(below));
}

// runFrom, lane by lane: the run of set bits of `mask` from bit `at` on.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE Lanes runsFrom(Lanes mask, Lanes at) {
  return trailingZeros(_mm256_xor_si256(_mm256_srlv_epi32(mask, at), lanesOf(0xFFFFFFFFu)));
}

// The lanes whose `mask` has bit `at` (none past bit 31).
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE __mmask8 bitsAt(Lanes mask, Lanes at) {
  return _mm256_test_epi32_mask(_mm256_srlv_epi32(mask, at), lanesOf(1));
}

// Each 64-bit lane's bytes as digits: '0'-'9' and the letters to 0-15, zero
// bytes to zero.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE __m512i nibblesOf(__m512i bytes) {
  const __m512i letters = _mm512_and_si512(_mm512_srli_epi64(bytes, 6), _mm512_set1_epi8(1));
  return _mm512_add_epi64(_mm512_and_si512(bytes, _mm512_set1_epi8(0x0F)),
                          _mm512_add_epi64(_mm512_slli_epi64(letters, 3), letters));
}

// The value of each lane's eight digit bytes (as digitBytes makes them) in
// base 16 where `hex` has the lane, else 10: pairs, fours, then the two fours.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE __m512i digitsValues(__m512i digits, __mmask8 hex) {
  const __m512i pairs = _mm512_maddubs_epi16(
      digits, _mm512_mask_blend_epi64(hex, _mm512_set1_epi16(0x010A), _mm512_set1_epi16(0x0110)));
  const __m512i fours = _mm512_madd_epi16(
      pairs,
      _mm512_mask_blend_epi64(hex, _mm512_set1_epi32(0x00010064), _mm512_set1_epi32(0x00010100)));
  const __m512i high = _mm512_mul_epu32(
      fours, _mm512_mask_blend_epi64(hex, _mm512_set1_epi64(10000), _mm512_set1_epi64(65536)));
  return _mm512_add_epi64(high, _mm512_srli_epi64(fours, 32));
}

// The eight bytes at each line's start plus `at`, in the lanes of `lanes`
// (else zero); `at` is kept within the line's window, so that the lanes of
// lines declined read harmless bytes.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE __m512i bytesAt(const char* p, Lanes starts, Lanes at,
                                                          __mmask8 lanes) {
  const Lanes offset = _mm256_add_epi32(starts, _mm256_min_epu32(at, _mm256_set1_epi32(kWindow)));
  return _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), lanes, offset, p, 1);
}

// Of each lane's bytes, the first n (n <= 8) moved to the top, zeros below.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE __m512i firstBytesOnTop(__m512i bytes, Lanes n) {
  const Lanes shift = _mm256_slli_epi32(_mm256_sub_epi32(lanesOf(8), n), 3);
  return _mm512_sllv_epi64(bytes, _mm512_cvtepu32_epi64(shift));
}

// The span of bytes marked for a group of lines, in 64-byte words.
constexpr unsigned kSpanWords = 6;

// Marks the line ends (CR or LF), line starts (the byte after an LF, or
// after a CR that no LF follows) and "=" of the kSpanWords * 64 bytes at `p`, and the
// start just after them (the byte after them may be read): a bit a byte.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE void markLines(const char* p, std::uint64_t* ends,
                                                         std::uint64_t* starts,
                                                         std::uint64_t* equals) {
  std::uint64_t crBefore = 0, lfBefore = 0;
  for (unsigned word = 0; word < kSpanWords; ++word) {
    const __m512i bytes = _mm512_loadu_si512(p + 64 * word);
    const std::uint64_t crs = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
    const std::uint64_t lfs = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'));
    ends[word] = crs | lfs;
    equals[word] = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('='));
    starts[word] = (lfs << 1 | lfBefore) | ((crs << 1 | crBefore) & ~lfs);
    crBefore = crs >> 63;
    lfBefore = lfs >> 63;
  }
  ends[kSpanWords] = 0;
  equals[kSpanWords] = 0;
  starts[kSpanWords] = lfBefore | (crBefore & (p[64 * kSpanWords] != '\n'));
}

// The 64 bits of `words` from bit `at` on; the word after the one that
// holds bit `at` is read.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE std::uint64_t bitsFrom(const std::uint64_t* words,
                                                                 unsigned at) {
  const unsigned word = at / 64, bit = at % 64;
  return words[word] >> bit | (words[word + 1] << 1) << (63 - bit);
}

// The classes of bytes the side-by-side reading needs, a bit each, looked
// up by a byte's low and high half: a byte is in a class when both halves
// are, and each class is such a product of halves (a blank is 0x20, a tab
// 0x09, digits 0x30-0x39, hexadecimal letters 0x41-0x46 and 0x61-0x66).
// Bytes from 0x80 on are in none.
enum SideBySideClass : unsigned {
  kBlankClass,
  kTabClass,
  kColonClass,
  kDigitClass,
  kLetterClass,
  kEqualsClass,
  kHashClass,
  kDotClass,
};

struct alignas(64) HalfTables {
  std::uint8_t low[64];   // by the low half, each 16-byte lane alike
  std::uint8_t high[64];  // by the high half
};

constexpr HalfTables makeHalfTables() {
  HalfTables tables{};
  const auto add = [&tables](unsigned bit, unsigned high, unsigned lowFirst, unsigned lowLast) {
    for (unsigned lane = 0; lane < 64; lane += 16) {
      tables.high[lane + high] = static_cast<std::uint8_t>(tables.high[lane + high] | 1u << bit);
      for (unsigned low = lowFirst; low <= lowLast; ++low) {
        tables.low[lane + low] = static_cast<std::uint8_t>(tables.low[lane + low] | 1u << bit);
      }
    }
  };
  add(kBlankClass, 2, 0, 0);
  add(kTabClass, 0, 9, 9);
  add(kColonClass, 3, 10, 10);
  add(kDigitClass, 3, 0, 9);
  add(kLetterClass, 4, 1, 6);
  add(kLetterClass, 6, 1, 6);
  add(kEqualsClass, 3, 13, 13);
  add(kHashClass, 2, 3, 3);
  add(kDotClass, 2, 14, 14);
  return tables;
}

constexpr HalfTables kHalfTables = makeHalfTables();

// Byte moves: each 8-byte word's bytes reversed; and, after the bit
// transposition, each class's four bytes of two lines gathered (the 4-byte
// mask of the first line of the two, then the second's, class by class).
struct alignas(64) ByteMoves {
  std::uint8_t reverse[64];
  std::uint8_t gather[64];
};

constexpr ByteMoves makeByteMoves() {
  ByteMoves moves{};
  for (unsigned i = 0; i < 64; ++i) {
    moves.reverse[i] = static_cast<std::uint8_t>((i & ~7u) + 7 - (i & 7u));
    const unsigned kind = i / 8, line = i / 4 % 2, byte = i % 4;
    moves.gather[i] = static_cast<std::uint8_t>(32 * line + 8 * byte + kind);
  }
  return moves;
}

constexpr ByteMoves kByteMoves = makeByteMoves();

struct LineClasses {
  Lanes blank, tab, colon, digit, letter, equals, hash, dot;
};

// The classes of the first 32 bytes of the eight lines at p + starts, a
// 32-bit lane a line: the bytes' class bits, each 8x8 block of bits turned
// over (bit c of byte i to bit i of byte c), then the bytes of a class put
// together.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE void classesOfLines(const char* p,
                                                              const std::uint32_t* starts,
                                                              LineClasses& classes) {
  const __m512i low = _mm512_load_si512(kHalfTables.low);
  const __m512i high = _mm512_load_si512(kHalfTables.high);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i reverse = _mm512_load_si512(kByteMoves.reverse);
  const __m512i gather = _mm512_load_si512(kByteMoves.gather);
  // Per pair of lines, 64-bit word k: class k of both lines, a 32-bit mask each.
  __m512i pairs[kSideBySide / 2];
  for (unsigned pair = 0; pair < kSideBySide / 2; ++pair) {
    const __m512i bytes = _mm512_inserti64x4(
        _mm512_castsi256_si512(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + starts[2 * pair]))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + starts[2 * pair + 1])), 1);
    const __m512i reversed = _mm512_shuffle_epi8(bytes, reverse);
    const __m512i bits = _mm512_and_si512(
        _mm512_shuffle_epi8(low, _mm512_and_si512(reversed, nibble)),
        _mm512_shuffle_epi8(high, _mm512_and_si512(_mm512_srli_epi16(reversed, 4), nibble)));
    const __m512i turned =
        _mm512_gf2p8affine_epi64_epi8(_mm512_set1_epi64(0x8040201008040201), bits, 0);
    pairs[pair] = _mm512_permutexvar_epi8(gather, turned);
  }
  // The 64-bit words of one class from the four pairs, in line order.
  const __m512i evenLow = _mm512_unpacklo_epi64(pairs[0], pairs[1]);
  const __m512i evenHigh = _mm512_unpacklo_epi64(pairs[2], pairs[3]);
  const __m512i oddLow = _mm512_unpackhi_epi64(pairs[0], pairs[1]);
  const __m512i oddHigh = _mm512_unpackhi_epi64(pairs[2], pairs[3]);
  // Lanes 0 and 1 of each (classes 0-3), then 2 and 3 (classes 4-7); then
  // each class's two 128-bit halves next to each other.
  const __m512i even01 = _mm512_shuffle_i64x2(evenLow, evenHigh, 0x44);
  const __m512i even23 = _mm512_shuffle_i64x2(evenLow, evenHigh, 0xEE);
  const __m512i odd01 = _mm512_shuffle_i64x2(oddLow, oddHigh, 0x44);
  const __m512i odd23 = _mm512_shuffle_i64x2(oddLow, oddHigh, 0xEE);
  const __m512i c02 = _mm512_shuffle_i64x2(even01, even01, 0xD8);
  const __m512i c46 = _mm512_shuffle_i64x2(even23, even23, 0xD8);
  const __m512i c13 = _mm512_shuffle_i64x2(odd01, odd01, 0xD8);
  const __m512i c57 = _mm512_shuffle_i64x2(odd23, odd23, 0xD8);
  classes.blank = _mm512_castsi512_si256(c02);
  classes.colon = _mm512_extracti64x4_epi64(c02, 1);
  classes.letter = _mm512_castsi512_si256(c46);
  classes.hash = _mm512_extracti64x4_epi64(c46, 1);
  classes.tab = _mm512_castsi512_si256(c13);
  classes.digit = _mm512_extracti64x4_epi64(c13, 1);
  classes.equals = _mm512_castsi512_si256(c57);
  classes.dot = _mm512_extracti64x4_epi64(c57, 1);
}

// The start of the line after the one at `offset` in a marked span (an
// offset past the last line start the span has room for reads its last).
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE unsigned nextStart(const std::uint64_t* starts,
                                                             unsigned offset) {
  constexpr unsigned kLastStart = kSpanWords * 64 - kFastPathWindow;
  offset = offset < kLastStart ? offset : kLastStart;
  return offset + 1 + static_cast<unsigned>(_tzcnt_u64(bitsFrom(starts, offset + 1)));
}

FABSET_TARGET_AVX512 EncodedLines linesAvx512(const char* p, const char* limit,
                                              std::uint8_t* records, std::size_t capacity) {
  const char* const begin = p;
  std::size_t taken = 0;
  const __m512i cr = _mm512_set1_epi8('\r');
  const __m512i lf = _mm512_set1_epi8('\n');
  for (;;) {
    // The lines one after another: where each starts and ends, and its
    // classes of bytes, a lane each. A line without its end in the window,
    // or with its CR the window's last byte but one, ends the group.
    alignas(32) std::uint32_t starts[kSideBySide] = {}, ends[kSideBySide] = {},
                              firstTwo[kSideBySide] = {};
    const std::size_t most = capacity - taken < kSideBySide ? capacity - taken : kSideBySide;
    // Where the lines end and where the next ones start, for the span of
    // bytes that holds the group's lines (when all of it may be read), a bit
    // a byte: a line's next one is then found from these bits, without
    // waiting for a load of its own bytes.
    alignas(64) std::uint64_t spanEnds[kSpanWords + 1], spanStarts[kSpanWords + 1],
        spanEquals[kSpanWords + 1];
    const bool spanned = p + kSpanWords * 64 + 1 <= limit + kFastPathWindow;
    // The lines' starts in the span, two a step: the second start after a
    // line is mostly among the 64 bits the first is found in.
    alignas(32) std::uint32_t offsets[kSideBySide + 2];
    if (spanned) {
      markLines(p, spanEnds, spanStarts, spanEquals);
      constexpr unsigned kLastStart = kSpanWords * 64 - kFastPathWindow;
      offsets[0] = 0;
      for (unsigned k = 0; k < kSideBySide; k += 2) {
        const unsigned offset = offsets[k] < kLastStart ? offsets[k] : kLastStart;
        const std::uint64_t after = bitsFrom(spanStarts, offset + 1);
        offsets[k + 1] = offset + 1 + static_cast<unsigned>(_tzcnt_u64(after));
        const std::uint64_t further = _blsr_u64(after);
        offsets[k + 2] = further != 0 ? offset + 1 + static_cast<unsigned>(_tzcnt_u64(further))
                                      : nextStart(spanStarts, offsets[k + 1]);
      }
    }
    // Whether the line's start is marked and its window lies in the span.
    bool marked = spanned;
    const char* at = p;
    unsigned count = 0;
    for (; count < most && at < limit; ++count) {
      const auto offset = static_cast<unsigned>(at - p);
      unsigned end;
      const char* next;
      std::uint64_t equalsBits;
      marked = marked && offset + kFastPathWindow <= kSpanWords * 64;
      if (marked) {
        const std::uint64_t lineEnds = bitsFrom(spanEnds, offset);
        if (lineEnds == 0) break;
        end = static_cast<unsigned>(__builtin_ctzll(lineEnds));
        next = p + offsets[count + 1];
        equalsBits = bitsFrom(spanEquals, offset);
      } else {
        const __m512i window = _mm512_loadu_si512(at);
        const std::uint64_t crs = _mm512_cmpeq_epi8_mask(window, cr);
        const std::uint64_t lfs = _mm512_cmpeq_epi8_mask(window, lf);
        if ((crs | lfs) == 0) break;
        end = static_cast<unsigned>(__builtin_ctzll(crs | lfs));
        // The terminator: CR LF, or a lone CR or LF (the byte after the
        // window counts for a CR at its end).
        const std::uint64_t lfAfter = lfs >> 1 | std::uint64_t{at[kFastPathWindow] == '\n'} << 63;
        next = at + end + 1 + ((crs & lfAfter) >> end & 1);
        equalsBits = _mm512_cmpeq_epi8_mask(window, _mm512_set1_epi8('='));
      }
      starts[count] = static_cast<std::uint32_t>(at - p);
      ends[count] = end;
      // The two bytes after the first "=" in the window, the value's first.
      const auto valueAt = static_cast<unsigned>(__builtin_ctzll((equalsBits & 0xFFFFFFFFu) |
                                                                 std::uint64_t{1} << kWindow)) +
                           1;
      std::uint16_t two;
      std::memcpy(&two, at + valueAt, 2);
      firstTwo[count] = two;
      at = next;
    }
    if (count == 0) break;

    // The lines side by side, read as encodeFrom reads each: first the
    // classes of their bytes, a lane a line.
    LineClasses classes;
    classesOfLines(p, starts, classes);
    const Lanes one = lanesOf(1);
    const Lanes end = load(ends);
    const Lanes length = _mm256_min_epu32(end, lanesOf(kWindow));
    const Lanes colonsV = classes.colon, digitV = classes.digit, hashV = classes.hash;
    // The lanes that hold lines.
    const auto filled = static_cast<__mmask8>((1u << count) - 1);
    __mmask8 ok = filled;

    const Lanes colon = trailingZeros(
        _mm256_xor_si256(_mm256_or_si256(classes.blank, classes.tab), lanesOf(0xFFFFFFFFu)));
    ok &= bitsAt(colonsV, colon);
    const Lanes tagStart = _mm256_add_epi32(colon, one);
    const Lanes tagLength = runsFrom(digitV, tagStart);
    const Lanes secondColon = _mm256_add_epi32(tagStart, tagLength);
    ok &= _mm256_cmple_epu32_mask(_mm256_sub_epi32(tagLength, one), lanesOf(2));
    ok &= bitsAt(colonsV, secondColon);

    const Lanes equalsAt = trailingZeros(classes.equals);
    ok &= _mm256_cmplt_epu32_mask(equalsAt, length);
    const Lanes before = _mm256_sub_epi32(_mm256_sllv_epi32(one, equalsAt), one);
    ok &= _mm256_testn_epi32_mask(hashV, before);
    const Lanes value = _mm256_add_epi32(equalsAt, one);

    // The value's first two bytes, then its shape.
    const Lanes startsV = load(starts);
    const Lanes two = load(firstTwo);
    const Lanes first = _mm256_and_si256(two, lanesOf(0xFF));
    const Lanes second = _mm256_srli_epi32(two, 8);
    const __mmask8 hex =
        _mm256_cmpeq_epi32_mask(first, lanesOf('0')) &
        _mm256_cmpeq_epi32_mask(_mm256_or_si256(second, lanesOf(0x20)), lanesOf('x'));
    const __mmask8 negative = _mm256_cmpeq_epi32_mask(first, lanesOf('-'));
    const __mmask8 sign = negative | _mm256_cmpeq_epi32_mask(first, lanesOf('+'));
    const Lanes afterPrefix = _mm256_mask_add_epi32(value, hex, value, lanesOf(2));
    const Lanes start = _mm256_mask_add_epi32(afterPrefix, sign, afterPrefix, one);
    const Lanes whole = runsFrom(_mm256_mask_or_epi32(digitV, hex, digitV, classes.letter), start);
    const Lanes point = _mm256_add_epi32(start, whole);
    const __mmask8 hasPoint = bitsAt(classes.dot, point) & static_cast<__mmask8>(~hex);
    const Lanes fraction =
        _mm256_maskz_mov_epi32(hasPoint, runsFrom(digitV, _mm256_add_epi32(point, one)));
    const Lanes after =
        _mm256_add_epi32(_mm256_mask_add_epi32(point, hasPoint, point, one), fraction);
    const Lanes mostWhole = _mm256_mask_blend_epi32(hex, lanesOf(8), lanesOf(15));
    ok &= _mm256_cmple_epu32_mask(whole, mostWhole) & _mm256_cmple_epu32_mask(fraction, lanesOf(8));
    ok &= _mm256_cmpneq_epi32_mask(_mm256_add_epi32(whole, fraction), _mm256_setzero_si256()) | hex;
    ok &= _mm256_cmplt_epu32_mask(after, lanesOf(kWindow));
    const Lanes rest = _mm256_add_epi32(after, runsFrom(classes.blank, after));
    ok &= bitsAt(_mm256_or_si256(hashV, _mm256_sllv_epi32(one, end)), rest);

    // The numbers, eight at a time: the value's last eight whole digits, its
    // fraction's digits against one half, the tag.
    const Lanes last = _mm256_min_epu32(whole, lanesOf(8));
    __m512i number =
        digitsValues(nibblesOf(firstBytesOnTop(
                         bytesAt(p, startsV, _mm256_sub_epi32(point, last), filled), last)),
                     hex);
    const __m512i fractionBytes = bytesAt(p, startsV, _mm256_add_epi32(point, one), filled);
    // The first `fraction` bytes kept, then as a big-endian number.
    const __m512i keep =
        _mm512_cvtepu32_epi64(_mm256_slli_epi32(_mm256_sub_epi32(lanesOf(8), fraction), 3));
    const __m512i fractionDigits = _mm512_shuffle_epi8(
        _mm512_and_si512(_mm512_srlv_epi64(_mm512_sllv_epi64(fractionBytes, keep), keep),
                         _mm512_set1_epi8(0x0F)),
        _mm512_set_epi64(0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F,
                         0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607,
                         0x08090A0B0C0D0E0F, 0x0001020304050607));
    const __m512i half = _mm512_set1_epi64(static_cast<long long>(std::uint64_t{5} << 56));
    const __mmask8 up = _mm512_cmpgt_epu64_mask(fractionDigits, half) |
                        (_mm512_cmpeq_epi64_mask(fractionDigits, half) &
                         _mm512_test_epi64_mask(number, _mm512_set1_epi64(1)));
    number = _mm512_mask_add_epi64(number, up, number, _mm512_set1_epi64(1));
    number = _mm512_mask_sub_epi64(number, negative, _mm512_setzero_si512(), number);
    const __m512i tag = digitsValues(
        nibblesOf(firstBytesOnTop(bytesAt(p, startsV, tagStart, filled), tagLength)), 0);
    ok &= _mm512_cmple_epu64_mask(tag, _mm512_set1_epi64(255));

    const __m512i words = _mm512_or_si512(_mm512_and_si512(number, _mm512_set1_epi64(0xFFFFFF)),
                                          _mm512_slli_epi64(tag, 24));
    // The lines up to the first one declined.
    const auto answered = static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(ok)));
    _mm256_mask_storeu_epi32(records + 4 * taken, static_cast<__mmask8>((1u << answered) - 1),
                             _mm512_cvtepi64_epi32(words));
    taken += answered;
    if (answered < count) {
      p += starts[answered];
      break;
    }
    p = at;
    if (count < kSideBySide) break;
  }
  return {static_cast<std::size_t>(p - begin), taken};
}

#endif

using LinesFunction = EncodedLines (*)(const char*, const char*, std::uint8_t*, std::size_t);

LinesFunction linesAt(FastPathLevel level) {
  switch (level) {
#if defined(FABSET_FAST_PATH_AVX512)
    case FastPathLevel::kAvx512:
      return linesAvx512;
#endif
#if defined(FABSET_FAST_PATH_AVX2)
    case FastPathLevel::kAvx2:
      return linesAvx2;
#endif
#if defined(FABSET_FAST_PATH_SSE2)
    case FastPathLevel::kSse2:
      return linesWith<classesSse2>;
#endif
    default:
      return linesWith<classesPortable>;
  }
}

FastPathLevel bestLevel() {
#if defined(FABSET_FAST_PATH_AVX2)
#if defined(FABSET_GLIBC_CPU_FEATURES)
  if (CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL) &&
      CPU_FEATURE_ACTIVE(AVX512CD) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2)) {
    return FastPathLevel::kAvx512;
  }
  if (CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2)) {
    return FastPathLevel::kAvx2;
  }
#else
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd") &&
      __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni") &&
      __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")) {
    return FastPathLevel::kAvx512;
  }
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
      __builtin_cpu_supports("bmi2")) {
    return FastPathLevel::kAvx2;
  }
#endif
#endif
#if defined(FABSET_FAST_PATH_SSE2)
  return FastPathLevel::kSse2;
#else
  return FastPathLevel::kPortable;
#endif
}

LinesFunction bestLines() {
  static const LinesFunction best = linesAt(bestLevel());
  return best;
}

}  // namespace

bool fastPathLevelAvailable(FastPathLevel level) {
  return static_cast<unsigned>(level) <= static_cast<unsigned>(bestLevel());
}

EncodedLines encodeCommonParameterLines(const char* p, const char* limit, std::uint8_t* records,
                                        std::size_t capacity) {
  return bestLines()(p, limit, records, capacity);
}

EncodedLines encodeCommonParameterLines(const char* p, const char* limit, std::uint8_t* records,
                                        std::size_t capacity, FastPathLevel level) {
  return linesAt(level)(p, limit, records, capacity);
}

unsigned encodeCommonParameterLineAt(const char* p, ParameterRecord& record, FastPathLevel level) {
  // One line: a run of at most one, that may start at `p` only.
  const EncodedLines encoded = linesAt(level)(p, p + 1, record.bytes.data(), 1);
  return static_cast<unsigned>(encoded.length);
}

unsigned encodeCommonParameterLineAt(const char* p, ParameterRecord& record) {
  const EncodedLines encoded = bestLines()(p, p + 1, record.bytes.data(), 1);
  return static_cast<unsigned>(encoded.length);
}

bool encodeCommonParameterLine(std::string_view line, ParameterRecord& record) {
  // The line holds no CR or LF, and one follows it: the line found is it.
  return encodeCommonParameterLineAt(line.data(), record) != 0;
}

}  // namespace fabset::compiler
