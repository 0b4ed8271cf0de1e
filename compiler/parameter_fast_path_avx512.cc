#include <cstddef>
#include <cstring>

#include "compiler/parameter_fast_path_reading.h"

#if defined(FABSET_FAST_PATH_AVX512)

#define FABSET_LINES_TARGET FABSET_TARGET_AVX512
#include "compiler/parameter_fast_path_lines.h"

namespace fabset::compiler::fastpath {

namespace {

// --- With AVX-512: sixteen lines side by side ------------------------------
// A group of sixteen lines at a time, listed beforehand from the marks of
// the bytes ahead (parameter_fast_path_lines.h). Then the sixteen lines are
// read at once, one 32-bit lane (or 64-bit for the numbers) a line, exactly
// as encodeFrom reads one: the classes of their bytes by a half-byte lookup
// and one bit transposition, and every position and check a vector
// operation.

constexpr unsigned kSideBySide = 16;

using Lanes = __m512i;  // sixteen 32-bit lanes, a line each
using LaneMask = __mmask16;

FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE Lanes lanesOf(std::uint32_t value) {
  return _mm512_set1_epi32(static_cast<int>(value));
}

// Trailing zeros of each lane, 32 for none.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE Lanes trailingZeros(Lanes x) {
  const Lanes below = _mm512_andnot_si512(x, _mm512_add_epi32(x, lanesOf(0xFFFFFFFFu)));
  return _mm512_sub_epi32(lanesOf(32), _mm512_lzcnt_epi32(below));
}

// runFrom, lane by lane: the run of set bits of `mask` from bit `at` on.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE Lanes runsFrom(Lanes mask, Lanes at) {
  return trailingZeros(_mm512_xor_si512(_mm512_srlv_epi32(mask, at), lanesOf(0xFFFFFFFFu)));
}

// The lanes whose `mask` has bit `at` (none past bit 31).
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE LaneMask bitsAt(Lanes mask, Lanes at) {
  return _mm512_test_epi32_mask(_mm512_srlv_epi32(mask, at), lanesOf(1));
}

// The low or high eight lanes of `lanes`, for the 64-bit work.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE __m256i halfOf(Lanes lanes, unsigned half) {
  return half == 0 ? _mm512_castsi512_si256(lanes) : _mm512_extracti64x4_epi64(lanes, 1);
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

// The eight bytes at `at` in each of eight lines, from their four rows, a
// 64-bit lane a line. Bytes past a line's 32 are another line's: the
// readings keep only those within the line.
struct alignas(64) RowPicks {
  std::uint8_t spread[64];   // each 64-bit lane's low byte to all its bytes
  std::uint8_t offsets[64];  // where each lane's line lies in two rows
};

constexpr RowPicks makeRowPicks() {
  RowPicks picks{};
  for (unsigned i = 0; i < 64; ++i) {
    const unsigned lane = i / 8;
    picks.spread[i] = static_cast<std::uint8_t>(i & ~7u);
    picks.offsets[i] = static_cast<std::uint8_t>(lane % 2 * 32 + lane / 2 % 2 * 64 + i % 8);
  }
  return picks;
}

constexpr RowPicks kRowPicks = makeRowPicks();

FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE __m512i bytesAt(const __m512i* rows, __m256i at) {
  const __m512i spread =
      _mm512_shuffle_epi8(_mm512_cvtepu32_epi64(at), _mm512_load_si512(kRowPicks.spread));
  const __m512i picks = _mm512_add_epi8(spread, _mm512_load_si512(kRowPicks.offsets));
  // Lines 0-3 from the first two rows, 4-7 from the other two.
  return _mm512_mask_blend_epi64(0xF0, _mm512_permutex2var_epi8(rows[0], picks, rows[1]),
                                 _mm512_permutex2var_epi8(rows[2], picks, rows[3]));
}

// Of each lane's bytes, the first n (n <= 8) moved to the top, zeros below.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE __m512i firstBytesOnTop(__m512i bytes, __m256i n) {
  const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(8), n), 3);
  return _mm512_sllv_epi64(bytes, _mm512_cvtepu32_epi64(shift));
}

struct Avx512Level {
  FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE static WordEnds wordEnds(const char* p) {
    const __m512i bytes = _mm512_loadu_si512(p);
    return {_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r')),
            _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n'))};
  }
};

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

struct EightClasses {
  __m256i blank, tab, colon, digit, letter, equals, hash, dot;
};

struct LineClasses {
  Lanes blank, tab, colon, digit, letter, equals, hash, dot;
};

// The first 32 bytes of each of the sixteen lines at base + starts, two
// lines a register: row i holds lines 2i and 2i + 1.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE void rowsOfLines(const char* base,
                                                           const std::uint32_t* starts,
                                                           __m512i* rows) {
  for (unsigned row = 0; row < kSideBySide / 2; ++row) {
    rows[row] = _mm512_inserti64x4(
        _mm512_castsi256_si512(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + starts[2 * row]))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + starts[2 * row + 1])), 1);
  }
}

// The classes of the bytes of eight lines, from their four rows, a 32-bit
// lane a line: the bytes' class bits, each 8x8 block of bits turned over
// (bit c of byte i to bit i of byte c), then the bytes of a class put
// together.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE void classesOfEight(const __m512i* rows,
                                                              EightClasses& classes) {
  const __m512i low = _mm512_load_si512(kHalfTables.low);
  const __m512i high = _mm512_load_si512(kHalfTables.high);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i reverse = _mm512_load_si512(kByteMoves.reverse);
  const __m512i gather = _mm512_load_si512(kByteMoves.gather);
  // Per pair of lines, 64-bit word k: class k of both lines, a 32-bit mask each.
  __m512i pairs[4];
  for (unsigned pair = 0; pair < 4; ++pair) {
    const __m512i reversed = _mm512_shuffle_epi8(rows[pair], reverse);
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

// The same for the sixteen lines of `rows`, a lane a line.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE void classesOfLines(const __m512i* rows,
                                                              LineClasses& classes) {
  EightClasses low, high;
  classesOfEight(rows, low);
  classesOfEight(rows + 4, high);
  classes.blank = _mm512_inserti64x4(_mm512_castsi256_si512(low.blank), high.blank, 1);
  classes.tab = _mm512_inserti64x4(_mm512_castsi256_si512(low.tab), high.tab, 1);
  classes.colon = _mm512_inserti64x4(_mm512_castsi256_si512(low.colon), high.colon, 1);
  classes.digit = _mm512_inserti64x4(_mm512_castsi256_si512(low.digit), high.digit, 1);
  classes.letter = _mm512_inserti64x4(_mm512_castsi256_si512(low.letter), high.letter, 1);
  classes.equals = _mm512_inserti64x4(_mm512_castsi256_si512(low.equals), high.equals, 1);
  classes.hash = _mm512_inserti64x4(_mm512_castsi256_si512(low.hash), high.hash, 1);
  classes.dot = _mm512_inserti64x4(_mm512_castsi256_si512(low.dot), high.dot, 1);
}

// A group of lines read side by side: where each starts (from base), where
// its terminator starts (from its own start) and its length with the
// terminator, a lane each.
struct Group {
  const char* base;
  const std::uint32_t* starts;  // count of them; own when the group is short
  Lanes startsV, end, length;
  unsigned count = 0;
  const char* after;  // the byte after the group's last line
  alignas(64) std::uint32_t own[kSideBySide];
};

// Where the marks reach past the group: every start is known, the
// next group's too. A line's end is its terminator's start before the next
// line's, CR LF where the byte two before the next start is an end too (a
// line's bytes hold none). A line without its end in the window ends the
// group, as does one that starts at `limit` or past it.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE void groupFromMarks(const Marks& marks, unsigned line,
                                                              std::size_t most, const char* limit,
                                                              Group& group) {
  const char* const base = marks.base;
  const auto room = static_cast<LaneMask>((1u << most) - 1);
  group.base = base;
  group.starts = marks.starts + line;
  group.startsV = _mm512_maskz_loadu_epi32(room, group.starts);
  const Lanes next = _mm512_maskz_loadu_epi32(room, group.starts + 1);
  const Lanes withEnd = _mm512_sub_epi32(next, group.startsV);
  const Lanes pairAt = _mm512_sub_epi32(next, lanesOf(2));
  const Lanes pairWords = _mm512_mask_i32gather_epi32(
      _mm512_setzero_si512(), _mm512_mask_cmpge_epu32_mask(room, withEnd, lanesOf(2)),
      _mm512_srli_epi32(pairAt, 5), marks.ends, 4);
  const Lanes pair = _mm512_and_si512(
      _mm512_srlv_epi32(pairWords, _mm512_and_si512(pairAt, lanesOf(31))), lanesOf(1));
  group.end = _mm512_sub_epi32(_mm512_sub_epi32(withEnd, lanesOf(1)), pair);
  group.length = withEnd;
  const std::size_t beforeLimit = static_cast<std::size_t>(limit - base);
  const LaneMask stops =
      _mm512_cmpge_epu32_mask(group.end, lanesOf(kFastPathWindow)) |
      _mm512_cmpge_epu32_mask(
          group.startsV, lanesOf(beforeLimit < 0xFFFFFFFFu ? static_cast<std::uint32_t>(beforeLimit)
                                                           : 0xFFFFFFFFu));
  group.count = static_cast<unsigned>(__builtin_ctz((stops & room) | 1u << most));
  group.after = base + group.starts[group.count];
  // A short group's other lanes read the bytes at the base, as the lanes of
  // lines declined read harmless bytes.
  if (group.count < kSideBySide) {
    _mm512_store_si512(
        group.own,
        _mm512_maskz_mov_epi32(static_cast<LaneMask>((1u << group.count) - 1), group.startsV));
    group.starts = group.own;
  }
}

// Near the end of the bytes that may be read, or of those marked: line by
// line from `p`.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE void groupLineByLine(const Marks& marks, unsigned line,
                                                               std::size_t most, const char* p,
                                                               const char* limit, Group& group) {
  LinesListed<kSideBySide> listed;
  listLineByLine<Avx512Level>(marks, line, most, p, limit, listed);
  group.base = marks.base;
  std::memcpy(group.own, listed.starts, sizeof group.own);
  group.starts = group.own;
  group.startsV = _mm512_load_si512(listed.starts);
  group.end = _mm512_load_si512(listed.ends);
  group.length = _mm512_load_si512(listed.lengths);
  group.count = listed.count;
  group.after = listed.after;
}

// Reads the group's lines side by side, as encodeFrom reads each,
// and stores the records of the lines up to the first one declined, and with
// kWithTraits their traits. Returns how many it stored.
//
// The lanes' layout. A Lanes value holds sixteen 32-bit lanes, one a line:
//
//   lane:  |  0  |  1  |  2  | ... | 15  |
//   line:  |  0  |  1  |  2  | ... | 15  |   of the group
//
// and each lane of a value holds that line's datum: a position or a length
// counted from the line's start, or a class of its first 32 bytes as a mask
// (bit i: byte i). The lines' bytes stand in eight rows, two lines a row:
//
//   rows[r]: | line 2r: bytes 0-31 | line 2r + 1: bytes 0-31 |
//
// and the numbers are worked out in two halves of eight 64-bit lanes, half h
// holding lines 8h to 8h + 7 (rows 4h to 4h + 3), then narrowed back.
template <bool kWithTraits>
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE unsigned decodeGroup(const Group& group,
                                                               std::uint8_t* records,
                                                               CommonLineTraits* traits) {
  const unsigned count = group.count;
  const Lanes end = group.end;
  // First the classes of the lines' bytes, a lane a line.
  LineClasses classes;
  __m512i rows[kSideBySide / 2];
  rowsOfLines(group.base, group.starts, rows);
  classesOfLines(rows, classes);
  const Lanes one = lanesOf(1);
  const Lanes length = _mm512_min_epu32(end, lanesOf(kWindow));
  const Lanes colonsV = classes.colon, digitV = classes.digit, hashV = classes.hash;
  // The lanes that hold lines.
  const auto filled = static_cast<LaneMask>((1u << count) - 1);
  LaneMask ok = filled;

  const Lanes colon = trailingZeros(
      _mm512_xor_si512(_mm512_or_si512(classes.blank, classes.tab), lanesOf(0xFFFFFFFFu)));
  ok &= bitsAt(colonsV, colon);
  const Lanes tagStart = _mm512_add_epi32(colon, one);
  const Lanes tagLength = runsFrom(digitV, tagStart);
  const Lanes secondColon = _mm512_add_epi32(tagStart, tagLength);
  ok &= _mm512_cmple_epu32_mask(_mm512_sub_epi32(tagLength, one), lanesOf(2));
  ok &= bitsAt(colonsV, secondColon);

  const Lanes equalsAt = trailingZeros(classes.equals);
  ok &= _mm512_cmplt_epu32_mask(equalsAt, length);
  const Lanes before = _mm512_sub_epi32(_mm512_sllv_epi32(one, equalsAt), one);
  ok &= _mm512_testn_epi32_mask(hashV, before);
  const Lanes value = _mm512_add_epi32(equalsAt, one);

  // The value's first two bytes, then its shape.
  const Lanes two = _mm512_inserti64x4(
      _mm512_castsi256_si512(_mm512_cvtepi64_epi32(bytesAt(rows, halfOf(value, 0)))),
      _mm512_cvtepi64_epi32(bytesAt(rows + 4, halfOf(value, 1))), 1);
  const Lanes first = _mm512_and_si512(two, lanesOf(0xFF));
  const Lanes second = _mm512_and_si512(_mm512_srli_epi32(two, 8), lanesOf(0xFF));
  const LaneMask hex =
      _mm512_cmpeq_epi32_mask(first, lanesOf('0')) &
      _mm512_cmpeq_epi32_mask(_mm512_or_si512(second, lanesOf(0x20)), lanesOf('x'));
  const LaneMask negative = _mm512_cmpeq_epi32_mask(first, lanesOf('-'));
  const LaneMask sign = negative | _mm512_cmpeq_epi32_mask(first, lanesOf('+'));
  const Lanes afterPrefix = _mm512_mask_add_epi32(value, hex, value, lanesOf(2));
  const Lanes start = _mm512_mask_add_epi32(afterPrefix, sign, afterPrefix, one);
  const Lanes whole = runsFrom(_mm512_mask_or_epi32(digitV, hex, digitV, classes.letter), start);
  const Lanes point = _mm512_add_epi32(start, whole);
  const LaneMask hasPoint = bitsAt(classes.dot, point) & static_cast<LaneMask>(~hex);
  const Lanes fraction =
      _mm512_maskz_mov_epi32(hasPoint, runsFrom(digitV, _mm512_add_epi32(point, one)));
  const Lanes after =
      _mm512_add_epi32(_mm512_mask_add_epi32(point, hasPoint, point, one), fraction);
  const Lanes mostWhole = _mm512_mask_blend_epi32(hex, lanesOf(8), lanesOf(15));
  ok &= _mm512_cmple_epu32_mask(whole, mostWhole) & _mm512_cmple_epu32_mask(fraction, lanesOf(8));
  ok &= _mm512_cmpneq_epi32_mask(_mm512_add_epi32(whole, fraction), _mm512_setzero_si512()) | hex;
  ok &= _mm512_cmplt_epu32_mask(after, lanesOf(kWindow));
  const Lanes rest = _mm512_add_epi32(after, runsFrom(classes.blank, after));
  ok &= bitsAt(_mm512_or_si512(hashV, _mm512_sllv_epi32(one, end)), rest);

  // The numbers, eight lanes at a time: the value's last eight whole
  // digits, its fraction's digits against one half, the tag.
  const Lanes last = _mm512_min_epu32(whole, lanesOf(8));
  const Lanes wholeAt = _mm512_sub_epi32(point, last);
  const Lanes fractionAt = _mm512_add_epi32(point, one);
  __m256i words[2];
  LaneMask rounded = 0;  // the lanes whose fraction has a digit other than 0
  for (unsigned half = 0; half < 2; ++half) {
    const auto hexHalf = static_cast<__mmask8>(hex >> 8 * half);
    __m512i number =
        digitsValues(nibblesOf(firstBytesOnTop(bytesAt(rows + 4 * half, halfOf(wholeAt, half)),
                                               halfOf(last, half))),
                     hexHalf);
    const __m512i fractionBytes = bytesAt(rows + 4 * half, halfOf(fractionAt, half));
    // The first `fraction` bytes kept, then as a big-endian number.
    const __m512i keep = _mm512_cvtepu32_epi64(
        _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(8), halfOf(fraction, half)), 3));
    const __m512i fractionDigits = _mm512_shuffle_epi8(
        _mm512_and_si512(_mm512_srlv_epi64(_mm512_sllv_epi64(fractionBytes, keep), keep),
                         _mm512_set1_epi8(0x0F)),
        _mm512_set_epi64(0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F,
                         0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607,
                         0x08090A0B0C0D0E0F, 0x0001020304050607));
    if constexpr (kWithTraits) {
      rounded |= static_cast<LaneMask>(
          static_cast<unsigned>(_mm512_test_epi64_mask(fractionDigits, fractionDigits))
          << 8 * half);
    }
    const __m512i half5 = _mm512_set1_epi64(static_cast<long long>(std::uint64_t{5} << 56));
    const __mmask8 up = _mm512_cmpgt_epu64_mask(fractionDigits, half5) |
                        (_mm512_cmpeq_epi64_mask(fractionDigits, half5) &
                         _mm512_test_epi64_mask(number, _mm512_set1_epi64(1)));
    number = _mm512_mask_add_epi64(number, up, number, _mm512_set1_epi64(1));
    number = _mm512_mask_sub_epi64(number, static_cast<__mmask8>(negative >> 8 * half),
                                   _mm512_setzero_si512(), number);
    const __m512i tag =
        digitsValues(nibblesOf(firstBytesOnTop(bytesAt(rows + 4 * half, halfOf(tagStart, half)),
                                               halfOf(tagLength, half))),
                     0);
    ok &= static_cast<LaneMask>(
        ~(static_cast<unsigned>(_mm512_cmpgt_epu64_mask(tag, _mm512_set1_epi64(255))) << 8 * half));
    words[half] = _mm512_cvtepi64_epi32(_mm512_or_si512(
        _mm512_and_si512(number, _mm512_set1_epi64(0xFFFFFF)), _mm512_slli_epi64(tag, 24)));
  }
  // The lines up to the first one declined.
  const auto answered = static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(ok)));
  const auto stored = static_cast<LaneMask>((1u << answered) - 1);
  _mm512_mask_storeu_epi32(records, stored,
                           _mm512_inserti64x4(_mm512_castsi256_si512(words[0]), words[1], 1));
  if constexpr (kWithTraits) {
    // A tab in the name: between the ":" and the "=", past the indentation.
    const Lanes indentation = _mm512_sub_epi32(_mm512_sllv_epi32(one, colon), one);
    const LaneMask tabInName = _mm512_test_epi32_mask(
        _mm512_andnot_si512(indentation, _mm512_and_si512(classes.tab, before)),
        lanesOf(0xFFFFFFFFu));
    const LaneMask general = tabInName | _mm512_cmpgt_epu32_mask(whole, lanesOf(6)) |
                             (hex & _mm512_cmpeq_epi32_mask(whole, _mm512_setzero_si512()));
    const Lanes flags =
        _mm512_or_si512(_mm512_maskz_mov_epi32(rounded, lanesOf(kRoundedFraction)),
                        _mm512_maskz_mov_epi32(general, lanesOf(kLeftToGeneralReading)));
    TraitLanes<kSideBySide> told;
    _mm512_store_si512(told.low,
                       _mm512_or_si512(_mm512_or_si512(group.length, _mm512_slli_epi32(flags, 8)),
                                       _mm512_or_si512(_mm512_slli_epi32(colon, 16),
                                                       _mm512_slli_epi32(secondColon, 24))));
    _mm512_store_si512(told.high, _mm512_or_si512(equalsAt, _mm512_slli_epi32(after, 8)));
    told.put(answered, traits);
  }
  return answered;
}

template <bool kWithTraits>
FABSET_TARGET_AVX512 EncodedLines linesEach(const char* p, const char* limit, std::uint8_t* records,
                                            std::size_t capacity, CommonLineTraits* traits) {
  const char* const begin = p;
  std::size_t taken = 0;
  Marks marks;
  restartMarks(marks, p, limit);
  unsigned line = 0;  // the index in marks.starts of the line at p
  for (;;) {
    const std::size_t most = capacity - taken < kSideBySide ? capacity - taken : kSideBySide;
    // The starts of the group's lines and of the line after them.
    const auto wanted = static_cast<unsigned>(line + most + 1);
    if (!markAhead<Avx512Level>(marks, line, wanted)) {
      restartMarks(marks, p, limit);
      line = 0;
      continue;
    }
    Group group;
    if (wanted <= marks.found) {
      groupFromMarks(marks, line, most, limit, group);
    } else {
      groupLineByLine(marks, line, most, p, limit, group);
    }
    if (group.count == 0) break;
    const unsigned answered = decodeGroup<kWithTraits>(group, records + 4 * taken,
                                                       kWithTraits ? traits + taken : nullptr);
    taken += answered;
    if (answered < group.count) {
      p = group.base + group.starts[answered];
      break;
    }
    p = group.after;
    line += group.count;
    if (group.count < kSideBySide) break;
  }
  return {static_cast<std::size_t>(p - begin), taken};
}

}  // namespace

FABSET_TARGET_AVX512 EncodedLines linesAvx512(const char* p, const char* limit,
                                              std::uint8_t* records, std::size_t capacity,
                                              CommonLineTraits* traits) {
  return traits == nullptr ? linesEach<false>(p, limit, records, capacity, nullptr)
                           : linesEach<true>(p, limit, records, capacity, traits);
}

}  // namespace fabset::compiler::fastpath

#endif
