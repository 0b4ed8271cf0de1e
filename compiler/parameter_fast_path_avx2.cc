#include "compiler/parameter_fast_path_reading.h"

#if defined(FABSET_FAST_PATH_AVX2)

namespace fabset::compiler::fastpath {

namespace {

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

template <bool kWithTraits>
FABSET_TARGET_AVX2 FABSET_ALWAYS_INLINE unsigned encodeAvx2(const char* p, std::uint32_t& word,
                                                            std::uint8_t& flags) {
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
  if constexpr (kWithTraits) {
    flags = traitFlags(p, shape, tabBetween(indent & ~blank, colon, equals));
  }
  return withTerminator(p, end);
}

template <bool kWithTraits>
FABSET_TARGET_AVX2 EncodedLines linesEach(const char* p, const char* limit, std::uint8_t* records,
                                          std::size_t capacity, CommonLineTraits* traits) {
  LineRun<kWithTraits> run{p, p, limit, records, capacity, traits};
  while (run.more() && run.take(encodeAvx2<kWithTraits>(run.at, run.word, run.flags))) {
  }
  return run.taken(capacity);
}

}  // namespace

FABSET_TARGET_AVX2 EncodedLines linesAvx2(const char* p, const char* limit, std::uint8_t* records,
                                          std::size_t capacity, CommonLineTraits* traits) {
  return traits == nullptr ? linesEach<false>(p, limit, records, capacity, nullptr)
                           : linesEach<true>(p, limit, records, capacity, traits);
}

}  // namespace fabset::compiler::fastpath

#endif
