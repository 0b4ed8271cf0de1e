#include <cstddef>
#include <cstring>

#include "compiler/parameter_fast_path_reading.h"

#if defined(FABSET_FAST_PATH_AVX2)

#define FABSET_LINES_TARGET FABSET_TARGET_AVX2
#include "compiler/parameter_fast_path_lines.h"

namespace fabset::compiler::fastpath {

namespace {

// --- With AVX2: sixteen lines side by side --------------------------------
// A group of sixteen lines at a time, listed beforehand from the marks of the
// bytes ahead (parameter_fast_path_lines.h). The classes of each line's
// first 32 bytes come from one half-byte lookup, as six bit-planes a line;
// then the sixteen lines are read at once, one 32-bit lane (or 64-bit for the
// numbers) a line, exactly as encodeFrom reads one, every position and check
// a vector operation, so that no line's reading waits on another's.

constexpr unsigned kSideBySide = 16;
constexpr unsigned kHalf = 8;  // lines a register holds

struct Avx2Level {
  FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE static WordEnds wordEnds(const char* p) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const auto bits = [low, high](char c) FABSET_TARGET_AVX2 {
      const __m256i byte = _mm256_set1_epi8(c);
      const auto mask = [byte](__m256i bytes) FABSET_TARGET_AVX2 {
        return static_cast<std::uint64_t>(
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, byte))));
      };
      return mask(low) | mask(high) << 32;
    };
    return {bits('\r'), bits('\n')};
  }
};

// Sixteen 32-bit lanes, a line each, in two registers: lane i is lane i % 8
// of half i / 8. Two halves rather than one group of eight, so that the
// processor has two readings to work on while each waits on its own chain
// of steps.
struct Lanes {
  __m256i half[2];
};

#define FABSET_LANES(name, intrinsic)                                            \
  FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE Lanes name(Lanes a, Lanes b) {         \
    return {{intrinsic(a.half[0], b.half[0]), intrinsic(a.half[1], b.half[1])}}; \
  }
FABSET_LANES(operator+, _mm256_add_epi32)
FABSET_LANES(operator-, _mm256_sub_epi32)
FABSET_LANES(operator&, _mm256_and_si256)
FABSET_LANES(operator|, _mm256_or_si256)
FABSET_LANES(operator^, _mm256_xor_si256)
FABSET_LANES(andNot, _mm256_andnot_si256)  // ~a & b
FABSET_LANES(shiftedRight, _mm256_srlv_epi32)
FABSET_LANES(shiftedLeft, _mm256_sllv_epi32)
FABSET_LANES(equal, _mm256_cmpeq_epi32)
FABSET_LANES(greater, _mm256_cmpgt_epi32)  // signed
FABSET_LANES(least, _mm256_min_epu32)
FABSET_LANES(greatest, _mm256_max_epu32)
#undef FABSET_LANES

FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE Lanes lanesOf(std::uint32_t value) {
  const __m256i all = _mm256_set1_epi32(static_cast<int>(value));
  return {{all, all}};
}

FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE Lanes loadLanes(const std::uint32_t* from) {
  return {{_mm256_load_si256(reinterpret_cast<const __m256i*>(from)),
           _mm256_load_si256(reinterpret_cast<const __m256i*>(from + kHalf))}};
}

// Each lane shifted by `n` bits.
template <int n>
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE Lanes shiftedLeftBy(Lanes a) {
  return {{_mm256_slli_epi32(a.half[0], n), _mm256_slli_epi32(a.half[1], n)}};
}
template <int n>
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE Lanes shiftedRightBy(Lanes a) {
  return {{_mm256_srli_epi32(a.half[0], n), _mm256_srli_epi32(a.half[1], n)}};
}

// The lanes below `count` as all ones.
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE Lanes lanesBelow(std::size_t count) {
  const __m256i n = _mm256_set1_epi32(static_cast<int>(count));
  const __m256i index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  return {{_mm256_cmpgt_epi32(n, index),
           _mm256_cmpgt_epi32(n, _mm256_add_epi32(index, _mm256_set1_epi32(kHalf)))}};
}

// The lanes' top bits, a bit a lane.
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE unsigned laneBits(Lanes lanes) {
  return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(lanes.half[0]))) |
         static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(lanes.half[1]))) << kHalf;
}

// Trailing zeros of each lane, 32 for none: the exponent of the lowest set
// bit as a float (AVX2 counts no zeros).
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE Lanes trailingZeros(Lanes x) {
  const Lanes lowest = x & (lanesOf(0) - x);
  Lanes exponent;
#pragma GCC unroll 2
  for (unsigned h = 0; h < 2; ++h) {
    exponent.half[h] = _mm256_castps_si256(_mm256_cvtepi32_ps(lowest.half[h]));
  }
  // No bit: the exponent is 0, so the count wraps and the minimum gives 32.
  return least((shiftedRightBy<23>(exponent) & lanesOf(0xFF)) - lanesOf(127), lanesOf(32));
}

// runFrom, lane by lane: the run of set bits of `mask` from bit `at` on.
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE Lanes runsFrom(Lanes mask, Lanes at) {
  return trailingZeros(shiftedRight(mask, at) ^ lanesOf(0xFFFFFFFFu));
}

// Bit `at` of each lane of `mask`, as 0 or 1 (0 past bit 31).
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE Lanes bitsAt(Lanes mask, Lanes at) {
  return shiftedRight(mask, at) & lanesOf(1);
}

// All ones in the lanes where a <= b, unsigned.
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE Lanes atMost(Lanes a, Lanes b) {
  return equal(least(a, b), a);
}

// --- The numbers, four lines at a time in 64-bit lanes ---------------------
// Quarter q holds lines 4q to 4q + 3.

FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE __m128i quarterOf(Lanes lanes, unsigned q) {
  const __m256i half = lanes.half[q / 2];
  return q % 2 == 0 ? _mm256_castsi256_si128(half) : _mm256_extracti128_si256(half, 1);
}

// A quarter's lanes widened to 64 bits, signed (all ones stay all ones).
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE __m256i wideQuarter(Lanes lanes, unsigned q) {
  return _mm256_cvtepi32_epi64(quarterOf(lanes, q));
}

// The low 32 bits of the four 64-bit lanes of each of two quarters, as a
// half: those of `low` first.
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE __m256i narrow(__m256i low, __m256i high) {
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(low, evens),
                            _mm256_permutevar8x32_epi32(high, evens), 0xF0);
}

FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE Lanes narrow(const __m256i* quarters) {
  return {{narrow(quarters[0], quarters[1]), narrow(quarters[2], quarters[3])}};
}

// The 8 bytes at each lane's offset from `base`, in quarters of four 64-bit
// lanes. Loaded one by one: a gather costs more than sixteen loads.
struct EightBytes {
  alignas(32) std::uint64_t lanes[kSideBySide];

  FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE __m256i quarter(unsigned q) const {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes + 4 * q));
  }
};

FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE void storeLanes(Lanes lanes, std::uint32_t* to) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(to), lanes.half[0]);
  _mm256_store_si256(reinterpret_cast<__m256i*>(to + kHalf), lanes.half[1]);
}

FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE void loadEightBytes(const char* base, Lanes at,
                                                            EightBytes& bytes) {
  alignas(32) std::uint32_t offsets[kSideBySide];
  storeLanes(at, offsets);
#pragma GCC unroll 16
  for (unsigned i = 0; i < kSideBySide; ++i) std::memcpy(&bytes.lanes[i], base + offsets[i], 8);
}

// Each 64-bit lane's bytes as digits: '0'-'9' and the letters to 0-15, zero
// bytes to zero.
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE __m256i nibblesOf(__m256i bytes) {
  const __m256i letters = _mm256_and_si256(_mm256_srli_epi64(bytes, 6), _mm256_set1_epi8(1));
  return _mm256_add_epi64(_mm256_and_si256(bytes, _mm256_set1_epi8(0x0F)),
                          _mm256_add_epi64(_mm256_slli_epi64(letters, 3), letters));
}

// The value of each lane's eight digit bytes (the first digit lowest, as
// digitBytes makes them) in base 16 where `hex` is all ones, else 10.
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE __m256i digitsValues(__m256i digits, __m256i hex) {
  const auto pick = [hex](__m256i decimal, __m256i hexadecimal) FABSET_TARGET_AVX2 {
    return _mm256_blendv_epi8(decimal, hexadecimal, hex);
  };
  const __m256i pairs =
      _mm256_maddubs_epi16(digits, pick(_mm256_set1_epi16(0x010A), _mm256_set1_epi16(0x0110)));
  const __m256i fours =
      _mm256_madd_epi16(pairs, pick(_mm256_set1_epi32(0x00010064), _mm256_set1_epi32(0x00010100)));
  const __m256i high =
      _mm256_mul_epu32(fours, pick(_mm256_set1_epi64x(10000), _mm256_set1_epi64x(65536)));
  return _mm256_add_epi64(high, _mm256_srli_epi64(fours, 32));
}

// --- The classes of the lines' bytes ---------------------------------------

// The classes of bytes the reading needs, looked up by a byte's low and
// high half: a bit is set where both halves have it. Six bits, each a
// product of halves, in two-bit codes where a row of the table (a high
// half) holds more than one class:
//   0x3_: bits 7 and 6, a digit 10, a ":" 01, an "=" 11
//   0x2_: bits 5 and 4, a blank 10, a "#" 01, a "." 11
//   0x09 (a tab): bit 3; 0x41-0x46 and 0x61-0x66: bit 2
// Bytes from 0x80 on are in none.
struct alignas(32) HalfTables {
  std::uint8_t low[32];   // by the low half, each 16-byte lane alike
  std::uint8_t high[32];  // by the high half
};

constexpr HalfTables makeHalfTables() {
  HalfTables tables{};
  const auto add = [&tables](unsigned bit, unsigned high, unsigned lowFirst, unsigned lowLast) {
    for (unsigned lane = 0; lane < 32; lane += 16) {
      tables.high[lane + high] = static_cast<std::uint8_t>(tables.high[lane + high] | 1u << bit);
      for (unsigned low = lowFirst; low <= lowLast; ++low) {
        tables.low[lane + low] = static_cast<std::uint8_t>(tables.low[lane + low] | 1u << bit);
      }
    }
  };
  add(7, 3, 0, 9);    // digits
  add(7, 3, 13, 13);  // "="
  add(6, 3, 10, 10);  // ":"
  add(6, 3, 13, 13);  // "="
  add(5, 2, 0, 0);    // blank
  add(5, 2, 14, 14);  // "."
  add(4, 2, 3, 3);    // "#"
  add(4, 2, 14, 14);  // "."
  add(3, 0, 9, 9);    // tab
  add(2, 4, 1, 6);    // A-F
  add(2, 6, 1, 6);    // a-f
  return tables;
}

constexpr HalfTables kHalfTables = makeHalfTables();

constexpr unsigned kPlanes = 6;

// The classes of the first 32 bytes of each line, a lane a line, bit i for
// byte i; and the 4 bytes after the line's first "=" and after its
// indentation's end (a value's first bytes, a tag's digits), found from its
// classes while they are at hand a line at a time.
struct LineClasses {
  Lanes blank, tab, colon, digit, letter, equals, hash, dot;
  Lanes valueBytes, tagBytes;
};

FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE void classesOfLines(const char* base,
                                                            const std::uint32_t* starts,
                                                            LineClasses& classes) {
  const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(kHalfTables.low));
  const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(kHalfTables.high));
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  // Plane k, line i: bit 7 - k of each byte's classes.
  alignas(32) std::uint32_t planes[kPlanes][kSideBySide];
  alignas(32) std::uint32_t value[kSideBySide], tag[kSideBySide];
#pragma GCC unroll 16
  for (unsigned line = 0; line < kSideBySide; ++line) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(base + starts[line]));
    const __m256i bits = _mm256_and_si256(
        _mm256_shuffle_epi8(low, bytes),
        _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble)));
    planes[0][line] = static_cast<std::uint32_t>(_mm256_movemask_epi8(bits));
    planes[1][line] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(bits, 1)));
    planes[2][line] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(bits, 2)));
    planes[3][line] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(bits, 3)));
    planes[4][line] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(bits, 4)));
    planes[5][line] = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(bits, 5)));
    // (32 where there is none: the bytes read still lie in the window.)
    const std::uint32_t equalsAt = _tzcnt_u32(planes[0][line] & planes[1][line]);
    const std::uint32_t indent = (planes[2][line] & ~planes[3][line]) | planes[4][line];
    const std::uint32_t colonAt = _tzcnt_u32(~indent);
    std::memcpy(&value[line], base + starts[line] + equalsAt + 1, 4);
    std::memcpy(&tag[line], base + starts[line] + colonAt + 1, 4);
  }
  classes.valueBytes = loadLanes(value);
  classes.tagBytes = loadLanes(tag);
  const Lanes digitRow = loadLanes(planes[0]), colonRow = loadLanes(planes[1]);
  const Lanes blankRow = loadLanes(planes[2]), hashRow = loadLanes(planes[3]);
  classes.digit = andNot(colonRow, digitRow);
  classes.colon = andNot(digitRow, colonRow);
  classes.equals = digitRow & colonRow;
  classes.blank = andNot(hashRow, blankRow);
  classes.hash = andNot(blankRow, hashRow);
  classes.dot = blankRow & hashRow;
  classes.tab = loadLanes(planes[4]);
  classes.letter = loadLanes(planes[5]);
}

// --- The group of lines ----------------------------------------------------

// A group of lines read side by side: where each starts (from base), where
// its terminator starts (from its own start) and its length with the
// terminator, a lane each. Lanes past `count` start at the base.
struct Group {
  const char* base;
  Lanes startsV, end, length;
  unsigned count = 0;
  const char* after;  // the byte after the group's last line
  alignas(32) std::uint32_t starts[kSideBySide];
};

// Where the marks reach past the group: every start is known, the next
// group's too. A line's end is its terminator's start before the next
// line's, CR LF where the byte two before the next start is an end too (a
// line's bytes hold none). A line without its end in the window ends the
// group, as does one that starts at `limit` or past it.
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE void groupFromMarks(const Marks& marks, unsigned line,
                                                            std::size_t most, const char* limit,
                                                            Group& group) {
  const char* const base = marks.base;
  const Lanes room = lanesBelow(most);
  group.base = base;
  const auto* starts = reinterpret_cast<const int*>(marks.starts + line);
  Lanes next;
#pragma GCC unroll 2
  for (unsigned h = 0; h < 2; ++h) {
    group.startsV.half[h] = _mm256_maskload_epi32(starts + kHalf * h, room.half[h]);
    next.half[h] = _mm256_maskload_epi32(starts + kHalf * h + 1, room.half[h]);
  }
  const Lanes withEnd = next - group.startsV;
  const Lanes pairAt = next - lanesOf(2);
  const Lanes pairWordAt = shiftedRightBy<5>(pairAt);
  const Lanes gathered = room & greater(withEnd, lanesOf(1));
  Lanes pairWords;
#pragma GCC unroll 2
  for (unsigned h = 0; h < 2; ++h) {
    pairWords.half[h] = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(),
                                                    reinterpret_cast<const int*>(marks.ends),
                                                    pairWordAt.half[h], gathered.half[h], 4);
  }
  const Lanes pair = bitsAt(pairWords, pairAt & lanesOf(31));
  group.end = withEnd - lanesOf(1) - pair;
  group.length = withEnd;
  const std::size_t beforeLimit = static_cast<std::size_t>(limit - base);
  const Lanes limitV =
      lanesOf(beforeLimit < 0xFFFFFFFFu ? static_cast<std::uint32_t>(beforeLimit) : 0xFFFFFFFFu);
  const Lanes stops = greater(group.end, lanesOf(kFastPathWindow - 1)) |
                      equal(greatest(group.startsV, limitV), group.startsV);
  group.count = static_cast<unsigned>(__builtin_ctz(laneBits(stops & room) | 1u << most));
  group.after = base + marks.starts[line + group.count];
  // A short group's other lanes read the bytes at the base, as the lanes of
  // lines declined read harmless bytes.
  group.startsV = group.startsV & lanesBelow(group.count);
#pragma GCC unroll 2
  for (unsigned h = 0; h < 2; ++h) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(group.starts + kHalf * h), group.startsV.half[h]);
  }
}

// Near the end of the bytes that may be read, or of those marked: line by
// line from `p`.
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE void groupLineByLine(const Marks& marks, unsigned line,
                                                             std::size_t most, const char* p,
                                                             const char* limit, Group& group) {
  LinesListed<kSideBySide> listed;
  listLineByLine<Avx2Level>(marks, line, most, p, limit, listed);
  group.base = marks.base;
  std::memcpy(group.starts, listed.starts, sizeof group.starts);
  group.startsV = loadLanes(listed.starts);
  group.end = loadLanes(listed.ends);
  group.length = loadLanes(listed.lengths);
  group.count = listed.count;
  group.after = listed.after;
}

// --- Reading the group -----------------------------------------------------

// Reads the group's lines side by side, as encodeFrom reads each, and
// stores the records of the lines up to the first one declined, and with
// kWithTraits their traits. Returns how many it stored.
//
// Each Lanes value holds a datum of each of the group's lines, lane i of
// line i: a position or a length counted from the line's start, a class of
// its first 32 bytes as a mask (bit j: byte j), or a truth as all ones or
// none (or as 1 or 0 where it says so).
template <bool kWithTraits>
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE unsigned decodeGroup(const Group& group,
                                                             std::uint8_t* records,
                                                             CommonLineTraits* traits) {
  const char* const base = group.base;
  const Lanes starts = group.startsV;
  const Lanes end = group.end;
  LineClasses classes;
  classesOfLines(base, group.starts, classes);
  const Lanes zero = lanesOf(0), one = lanesOf(1), ones = lanesOf(0xFFFFFFFFu);
  const Lanes length = least(end, lanesOf(kWindow));
  // Bit 0 of each lane: the line is read so far.
  const Lanes colon = trailingZeros((classes.blank | classes.tab) ^ ones);
  Lanes ok = lanesBelow(group.count) & bitsAt(classes.colon, colon);
  const Lanes tagStart = colon + one;
  const Lanes tagLength = runsFrom(classes.digit, tagStart);
  const Lanes secondColon = tagStart + tagLength;
  ok = ok & atMost(tagLength - one, lanesOf(2)) & bitsAt(classes.colon, secondColon);

  const Lanes equalsAt = trailingZeros(classes.equals);
  const Lanes before = shiftedLeft(one, equalsAt) - one;
  ok = ok & greater(length, equalsAt) & equal(classes.hash & before, zero);
  const Lanes value = equalsAt + one;

  // The value's first two bytes, then its shape.
  const Lanes two = classes.valueBytes;
  const Lanes first = two & lanesOf(0xFF);
  const Lanes second = shiftedRightBy<8>(two) & lanesOf(0xFF);
  const Lanes hex = equal(first, lanesOf('0')) & equal(second | lanesOf(0x20), lanesOf('x'));
  const Lanes negative = equal(first, lanesOf('-'));
  const Lanes sign = negative | equal(first, lanesOf('+'));
  const Lanes start = value + ((hex & lanesOf(2)) | (sign & one));
  const Lanes whole = runsFrom(classes.digit | (classes.letter & hex), start);
  const Lanes point = start + whole;
  const Lanes hasPoint = andNot(hex, bitsAt(classes.dot, point));  // 1 or 0
  const Lanes fractionAt = point + one;
  const Lanes fraction = runsFrom(classes.digit, fractionAt) & equal(hasPoint, one);
  const Lanes after = point + hasPoint + fraction;
  const Lanes mostWhole = lanesOf(8) + (hex & lanesOf(7));
  ok = ok & atMost(whole, mostWhole) & atMost(fraction, lanesOf(8));
  ok = andNot(andNot(hex, equal(whole + fraction, zero)), ok);
  ok = ok & greater(lanesOf(kWindow), after);
  const Lanes rest = after + runsFrom(classes.blank, after);
  ok = ok & bitsAt(classes.hash | shiftedLeft(one, end), rest);

  // The tag: its digits at the top of a lane, then pairs and the pairs.
  const Lanes tagBytes =
      shiftedLeft(classes.tagBytes, shiftedLeftBy<3>(lanesOf(4) - tagLength)) & lanesOf(0x0F0F0F0F);
  Lanes tag;
#pragma GCC unroll 2
  for (unsigned h = 0; h < 2; ++h) {
    tag.half[h] =
        _mm256_madd_epi16(_mm256_maddubs_epi16(tagBytes.half[h], _mm256_set1_epi16(0x010A)),
                          _mm256_set1_epi32(0x00010064));
  }
  ok = ok & atMost(tag, lanesOf(255));

  // The numbers, a quarter at a time: the value's last eight whole digits,
  // its fraction's digits against one half.
  const Lanes last = least(whole, lanesOf(8));
  const Lanes wholeFrom = starts + point - last;
  const Lanes fractionFrom = starts + fractionAt;
  const Lanes wholeShift = shiftedLeftBy<3>(lanesOf(8) - last);
  const Lanes fractionShift = shiftedLeftBy<3>(lanesOf(8) - fraction);
  const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7,
                                           6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m256i half5 = _mm256_set1_epi64x(static_cast<long long>(std::uint64_t{5} << 56));
  const __m256i low = _mm256_set1_epi64x(1);
  EightBytes wholeBytes, fractionBytes;
  loadEightBytes(base, wholeFrom, wholeBytes);
  loadEightBytes(base, fractionFrom, fractionBytes);
  __m256i numbers[4], zeroFractions[4];
#pragma GCC unroll 4
  for (unsigned q = 0; q < 4; ++q) {
    // The whole digits at the top of each lane, zeros below.
    const __m256i wholeDigits =
        _mm256_sllv_epi64(wholeBytes.quarter(q), _mm256_cvtepu32_epi64(quarterOf(wholeShift, q)));
    __m256i number = digitsValues(nibblesOf(wholeDigits), wideQuarter(hex, q));
    // The first `fraction` bytes kept, then as a big-endian number.
    const __m256i shift = _mm256_cvtepu32_epi64(quarterOf(fractionShift, q));
    const __m256i fractionDigits = _mm256_shuffle_epi8(
        _mm256_and_si256(
            _mm256_srlv_epi64(_mm256_sllv_epi64(fractionBytes.quarter(q), shift), shift),
            _mm256_set1_epi8(0x0F)),
        reverse);
    if constexpr (kWithTraits) {
      zeroFractions[q] = _mm256_cmpeq_epi64(fractionDigits, _mm256_setzero_si256());
    }
    // Up: past one half, or at it with the number odd (the digits are below
    // 2^63, so the signed comparison holds).
    const __m256i up =
        _mm256_or_si256(_mm256_cmpgt_epi64(fractionDigits, half5),
                        _mm256_and_si256(_mm256_cmpeq_epi64(fractionDigits, half5),
                                         _mm256_cmpeq_epi64(_mm256_and_si256(number, low), low)));
    number = _mm256_sub_epi64(number, up);
    const __m256i negativeQuarter = wideQuarter(negative, q);
    numbers[q] = _mm256_sub_epi64(_mm256_xor_si256(number, negativeQuarter), negativeQuarter);
  }
  const Lanes words = (narrow(numbers) & lanesOf(0xFFFFFF)) | shiftedLeftBy<24>(tag);

  // The lines up to the first one declined.
  const unsigned read = laneBits(shiftedLeftBy<31>(ok));
  const auto answered = static_cast<unsigned>(__builtin_ctz(~read));
  const Lanes stored = lanesBelow(answered);
#pragma GCC unroll 2
  for (unsigned h = 0; h < 2; ++h) {
    _mm256_maskstore_epi32(reinterpret_cast<int*>(records) + kHalf * h, stored.half[h],
                           words.half[h]);
  }
  if constexpr (kWithTraits) {
    // A tab in the name: between the ":" and the "=", past the indentation.
    const Lanes indentation = shiftedLeft(one, colon) - one;
    const Lanes tabInName = equal(andNot(indentation, classes.tab & before), zero) ^ ones;
    const Lanes general = tabInName | greater(whole, lanesOf(6)) | (hex & equal(whole, zero));
    const Lanes rounded = narrow(zeroFractions) ^ ones;
    const Lanes flags =
        (rounded & lanesOf(kRoundedFraction)) | (general & lanesOf(kLeftToGeneralReading));
    TraitLanes<kSideBySide> told;
    storeLanes(group.length | shiftedLeftBy<8>(flags) | shiftedLeftBy<16>(colon) |
                   shiftedLeftBy<24>(secondColon),
               told.low);
    storeLanes(equalsAt | shiftedLeftBy<8>(after), told.high);
    told.put(answered, traits);
  }
  return answered;
}

template <bool kWithTraits>
FABSET_TARGET_AVX2 EncodedLines linesEach(const char* p, const char* limit, std::uint8_t* records,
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
    if (!markAhead<Avx2Level>(marks, line, wanted)) {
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

FABSET_TARGET_AVX2 EncodedLines linesAvx2(const char* p, const char* limit, std::uint8_t* records,
                                          std::size_t capacity, CommonLineTraits* traits) {
  return traits == nullptr ? linesEach<false>(p, limit, records, capacity, nullptr)
                           : linesEach<true>(p, limit, records, capacity, traits);
}

}  // namespace fabset::compiler::fastpath

#endif
