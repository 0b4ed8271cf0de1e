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
#include <immintrin.h>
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

using LinesFunction = EncodedLines (*)(const char*, const char*, std::uint8_t*, std::size_t);

LinesFunction linesAt(FastPathLevel level) {
  switch (level) {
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
  if (CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(BMI1) && CPU_FEATURE_ACTIVE(BMI2)) {
    return FastPathLevel::kAvx2;
  }
#else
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
