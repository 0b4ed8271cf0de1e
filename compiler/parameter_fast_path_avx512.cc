#include "compiler/parameter_fast_path_reading.h"

#if defined(FABSET_FAST_PATH_AVX512)

namespace fabset::compiler::fastpath {

namespace {

// --- With AVX-512: sixteen lines side by side ------------------------------
// A group of sixteen lines at a time. First the span of bytes that holds them
// is marked (line ends, line starts, "=", a bit a byte) and their starts are
// found from the marks, two a step; near the end of the bytes read, where
// the span may not be read whole, each line's end is found from its own
// bytes instead. Then the sixteen lines are read at once, one 32-bit lane (or
// 64-bit for the numbers) a line, exactly as encodeFrom reads one: the
// classes of their bytes by a half-byte lookup and one bit transposition,
// and every position and check a vector operation.

constexpr unsigned kSideBySide = 16;

using Lanes = __m512i;  // sixteen 32-bit lanes, a line each
using LaneMask = __mmask16;

FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE Lanes lanesOf(std::uint32_t value) {
  return _mm512_set1_epi32(static_cast<int>(value));
}

FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE Lanes load(const std::uint32_t* lanes) {
  return _mm512_load_si512(lanes);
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

// The eight bytes at each line's start plus `at`, in the lanes of `lanes`
// (else zero); `at` is kept within the line's window, so that the lanes of
// lines declined read harmless bytes.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE __m512i bytesAt(const char* p, __m256i starts, __m256i at,
                                                          __mmask8 lanes) {
  const __m256i offset = _mm256_add_epi32(starts, _mm256_min_epu32(at, _mm256_set1_epi32(kWindow)));
  return _mm512_mask_i32gather_epi64(_mm512_setzero_si512(), lanes, offset, p, 1);
}

// Of each lane's bytes, the first n (n <= 8) moved to the top, zeros below.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE __m512i firstBytesOnTop(__m512i bytes, __m256i n) {
  const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(8), n), 3);
  return _mm512_sllv_epi64(bytes, _mm512_cvtepu32_epi64(shift));
}

// The span of bytes marked for a group of lines, in 64-byte words.
constexpr unsigned kSpanWords = 8;

// Marks the line ends (CR or LF), line starts (the byte after an LF, or after
// a CR that no LF follows) and "=" of the kSpanWords * 64 bytes at `p`, and
// the start just after them (the byte after them may be read): a bit a byte.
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

struct EightClasses {
  __m256i blank, tab, colon, digit, letter, equals, hash, dot;
};

struct LineClasses {
  Lanes blank, tab, colon, digit, letter, equals, hash, dot;
};

// The classes of the first 32 bytes of the eight lines at p + starts, a
// 32-bit lane a line: the bytes' class bits, each 8x8 block of bits turned
// over (bit c of byte i to bit i of byte c), then the bytes of a class put
// together.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE void classesOfEight(const char* p,
                                                              const std::uint32_t* starts,
                                                              EightClasses& classes) {
  const __m512i low = _mm512_load_si512(kHalfTables.low);
  const __m512i high = _mm512_load_si512(kHalfTables.high);
  const __m512i nibble = _mm512_set1_epi8(0x0F);
  const __m512i reverse = _mm512_load_si512(kByteMoves.reverse);
  const __m512i gather = _mm512_load_si512(kByteMoves.gather);
  // Per pair of lines, 64-bit word k: class k of both lines, a 32-bit mask each.
  __m512i pairs[4];
  for (unsigned pair = 0; pair < 4; ++pair) {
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

// The same for the sixteen lines at p + starts, a lane a line.
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE void classesOfLines(const char* p,
                                                              const std::uint32_t* starts,
                                                              LineClasses& classes) {
  EightClasses low, high;
  classesOfEight(p, starts, low);
  classesOfEight(p, starts + 8, high);
  classes.blank = _mm512_inserti64x4(_mm512_castsi256_si512(low.blank), high.blank, 1);
  classes.tab = _mm512_inserti64x4(_mm512_castsi256_si512(low.tab), high.tab, 1);
  classes.colon = _mm512_inserti64x4(_mm512_castsi256_si512(low.colon), high.colon, 1);
  classes.digit = _mm512_inserti64x4(_mm512_castsi256_si512(low.digit), high.digit, 1);
  classes.letter = _mm512_inserti64x4(_mm512_castsi256_si512(low.letter), high.letter, 1);
  classes.equals = _mm512_inserti64x4(_mm512_castsi256_si512(low.equals), high.equals, 1);
  classes.hash = _mm512_inserti64x4(_mm512_castsi256_si512(low.hash), high.hash, 1);
  classes.dot = _mm512_inserti64x4(_mm512_castsi256_si512(low.dot), high.dot, 1);
}

// The start of the line after the one at `offset` in a marked span (an
// offset past the last line start the span has room for reads its last).
FABSET_TARGET_AVX512 FABSET_ALWAYS_INLINE unsigned nextStart(const std::uint64_t* starts,
                                                             unsigned offset) {
  constexpr unsigned kLastStart = kSpanWords * 64 - kFastPathWindow;
  offset = offset < kLastStart ? offset : kLastStart;
  return offset + 1 + static_cast<unsigned>(_tzcnt_u64(bitsFrom(starts, offset + 1)));
}

}  // namespace

FABSET_TARGET_AVX512 EncodedLines linesAvx512(const char* p, const char* limit,
                                              std::uint8_t* records, std::size_t capacity) {
  const char* const begin = p;
  std::size_t taken = 0;
  const __m512i cr = _mm512_set1_epi8('\r');
  const __m512i lf = _mm512_set1_epi8('\n');
  for (;;) {
    // Where each line starts and ends, and the first two bytes of its value,
    // a lane each. A line without its end in the window ends the group.
    alignas(64) std::uint32_t starts[kSideBySide] = {}, ends[kSideBySide] = {},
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
    alignas(64) std::uint32_t offsets[kSideBySide + 2];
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
        const std::uint64_t lineEnds =
            _mm512_cmpeq_epi8_mask(window, cr) | _mm512_cmpeq_epi8_mask(window, lf);
        if (lineEnds == 0) break;
        end = static_cast<unsigned>(__builtin_ctzll(lineEnds));
        next = at + withTerminator(at, end);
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
    const Lanes startsV = load(starts);
    const Lanes two = load(firstTwo);
    const Lanes first = _mm512_and_si512(two, lanesOf(0xFF));
    const Lanes second = _mm512_srli_epi32(two, 8);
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
    for (unsigned half = 0; half < 2; ++half) {
      const auto lanes = static_cast<__mmask8>(filled >> 8 * half);
      const auto hexHalf = static_cast<__mmask8>(hex >> 8 * half);
      const __m256i starting = halfOf(startsV, half);
      __m512i number =
          digitsValues(nibblesOf(firstBytesOnTop(bytesAt(p, starting, halfOf(wholeAt, half), lanes),
                                                 halfOf(last, half))),
                       hexHalf);
      const __m512i fractionBytes = bytesAt(p, starting, halfOf(fractionAt, half), lanes);
      // The first `fraction` bytes kept, then as a big-endian number.
      const __m512i keep = _mm512_cvtepu32_epi64(
          _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(8), halfOf(fraction, half)), 3));
      const __m512i fractionDigits = _mm512_shuffle_epi8(
          _mm512_and_si512(_mm512_srlv_epi64(_mm512_sllv_epi64(fractionBytes, keep), keep),
                           _mm512_set1_epi8(0x0F)),
          _mm512_set_epi64(0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F,
                           0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607,
                           0x08090A0B0C0D0E0F, 0x0001020304050607));
      const __m512i half5 = _mm512_set1_epi64(static_cast<long long>(std::uint64_t{5} << 56));
      const __mmask8 up = _mm512_cmpgt_epu64_mask(fractionDigits, half5) |
                          (_mm512_cmpeq_epi64_mask(fractionDigits, half5) &
                           _mm512_test_epi64_mask(number, _mm512_set1_epi64(1)));
      number = _mm512_mask_add_epi64(number, up, number, _mm512_set1_epi64(1));
      number = _mm512_mask_sub_epi64(number, static_cast<__mmask8>(negative >> 8 * half),
                                     _mm512_setzero_si512(), number);
      const __m512i tag = digitsValues(
          nibblesOf(firstBytesOnTop(bytesAt(p, starting, halfOf(tagStart, half), lanes),
                                    halfOf(tagLength, half))),
          0);
      ok &= static_cast<LaneMask>(~(
          static_cast<unsigned>(_mm512_cmpgt_epu64_mask(tag, _mm512_set1_epi64(255))) << 8 * half));
      words[half] = _mm512_cvtepi64_epi32(_mm512_or_si512(
          _mm512_and_si512(number, _mm512_set1_epi64(0xFFFFFF)), _mm512_slli_epi64(tag, 24)));
    }
    // The lines up to the first one declined.
    const auto answered = static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(ok)));
    _mm512_mask_storeu_epi32(records + 4 * taken, static_cast<LaneMask>((1u << answered) - 1),
                             _mm512_inserti64x4(_mm512_castsi256_si512(words[0]), words[1], 1));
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

}  // namespace fabset::compiler::fastpath

#endif
