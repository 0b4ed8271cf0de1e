#include "compiler/parameter_fast_path.h"

#include <cstdint>
#include <cstring>

#include "compiler/parameter_fast_path_reading.h"

#if defined(FABSET_FAST_PATH_SSE2)
#include <emmintrin.h>
#endif

// glibc has asked the processor already, before main: asking it again costs
// more than a small settings file's whole reading where the processor runs
// under a hypervisor.
#if defined(FABSET_FAST_PATH_AVX2) && defined(__GLIBC__) && __has_include(<sys/platform/x86.h>)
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

namespace fabset::compiler {

using namespace fastpath;

namespace {

// --- The plain readings ----------------------------------------------------
// The classes of the window's bytes, a byte at a time or with SSE2, then the
// line read from them.

struct Classes {
  std::uint64_t ends = 0;  // CR or LF, in all 64 bytes
  // indent: blanks and tabs alike, as the indentation may hold both.
  std::uint64_t blank = 0, indent = 0, digit = 0, hex = 0, equals = 0, hash = 0;
};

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

// The line at `p` from its classes, as encodeCommonParameterLineAt reads it:
// its length with its terminator, or 0; its record in `word` (the tag in the
// top byte), and with kWithTraits its traits but the length in `told`. Only the
// first checks branch, which nearly always pass: the kind of value, its
// sign, point and length are worked out alike.
template <bool kWithTraits>
FABSET_ALWAYS_INLINE unsigned encodeFrom(const char* p, const Classes& classes, std::uint32_t& word,
                                         CommonLineTraits& told) {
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
  if constexpr (kWithTraits) {
    told = traitsOf(p, shape, tabBetween(classes.indent & ~classes.blank, colon, equals), colon,
                    secondColon, equals);
  }
  return withTerminator(p, end);
}

// The plain reading, with the classes of bytes that `classify` finds.
template <Classes (*classify)(const char*), bool kWithTraits>
EncodedLines linesEach(const char* p, const char* limit, std::uint8_t* records,
                       std::size_t capacity, CommonLineTraits* traits) {
  LineRun<kWithTraits> run{p, p, limit, records, capacity, traits};
  while (run.more() &&
         run.take(encodeFrom<kWithTraits>(run.at, classify(run.at), run.word, run.told))) {
  }
  return run.taken(capacity);
}

// The same, with the lines' traits where `traits` is given.
template <Classes (*classify)(const char*)>
EncodedLines linesWith(const char* p, const char* limit, std::uint8_t* records,
                       std::size_t capacity, CommonLineTraits* traits) {
  return traits == nullptr ? linesEach<classify, false>(p, limit, records, capacity, nullptr)
                           : linesEach<classify, true>(p, limit, records, capacity, traits);
}

// The readings tests put in place of a level's own.
LinesFunction replaced[4] = {};

LinesFunction ownLinesAt(FastPathLevel level) {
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

LinesFunction linesAt(FastPathLevel level) {
  const LinesFunction test = replaced[static_cast<unsigned>(level)];
  return test != nullptr ? test : ownLinesAt(level);
}

// Whether the processor has every feature of a list, as glibc found them
// (its tunables can take some away) or as the compiler's builtin does.
#define FABSET_GLIBC_HAS(name, feature) &&CPU_FEATURE_ACTIVE(feature)
#define FABSET_BUILTIN_HAS(name, feature) &&__builtin_cpu_supports(name)

FastPathLevel bestLevel() {
#if defined(FABSET_FAST_PATH_AVX2)
#if defined(FABSET_GLIBC_CPU_FEATURES)
  if (true FABSET_AVX512_NEEDS(FABSET_GLIBC_HAS, FABSET_GLIBC_HAS)) return FastPathLevel::kAvx512;
  if (true FABSET_AVX2_NEEDS(FABSET_GLIBC_HAS, FABSET_GLIBC_HAS)) return FastPathLevel::kAvx2;
#else
  if (true FABSET_AVX512_NEEDS(FABSET_BUILTIN_HAS, FABSET_BUILTIN_HAS)) {
    return FastPathLevel::kAvx512;
  }
  if (true FABSET_AVX2_NEEDS(FABSET_BUILTIN_HAS, FABSET_BUILTIN_HAS)) return FastPathLevel::kAvx2;
#endif
#endif
#if defined(FABSET_FAST_PATH_SSE2)
  return FastPathLevel::kSse2;
#else
  return FastPathLevel::kPortable;
#endif
}

LinesFunction bestLines() {
  static const LinesFunction best = ownLinesAt(bestLevel());
  return best;
}

// For one line at a time (fab-cfg's lines, and the lines a run's runs
// passed over): the side-by-side readings pay for eight or sixteen lanes
// whatever they read, so one line takes SSE2 where that is there.
LinesFunction bestForOneLine() {
  static const LinesFunction best = ownLinesAt(
      bestLevel() >= FastPathLevel::kSse2 ? FastPathLevel::kSse2 : FastPathLevel::kPortable);
  return best;
}

}  // namespace

bool fastPathLevelAvailable(FastPathLevel level) {
  return static_cast<unsigned>(level) <= static_cast<unsigned>(bestLevel()) ||
         replaced[static_cast<unsigned>(level)] != nullptr;
}

void fastpath::readLevelWith(FastPathLevel level, LinesFunction lines) {
  replaced[static_cast<unsigned>(level)] = lines;
}

EncodedLines encodeCommonParameterLines(const char* p, const char* limit, std::uint8_t* records,
                                        std::size_t capacity, CommonLineTraits* traits) {
  return bestLines()(p, limit, records, capacity, traits);
}

EncodedLines encodeCommonParameterLines(const char* p, const char* limit, std::uint8_t* records,
                                        std::size_t capacity, FastPathLevel level,
                                        CommonLineTraits* traits) {
  return linesAt(level)(p, limit, records, capacity, traits);
}

unsigned encodeCommonParameterLineAt(const char* p, ParameterRecord& record, FastPathLevel level) {
  // One line: a run of at most one, that may start at `p` only.
  const EncodedLines encoded = linesAt(level)(p, p + 1, record.bytes.data(), 1, nullptr);
  return static_cast<unsigned>(encoded.length);
}

unsigned encodeCommonParameterLineAt(const char* p, ParameterRecord& record) {
  const EncodedLines encoded = bestForOneLine()(p, p + 1, record.bytes.data(), 1, nullptr);
  return static_cast<unsigned>(encoded.length);
}

bool encodeCommonParameterLine(std::string_view line, ParameterRecord& record,
                               CommonLineTraits* traits) {
  // The line holds no CR or LF, and one follows it: the line found is it.
  const EncodedLines encoded =
      bestForOneLine()(line.data(), line.data() + 1, record.bytes.data(), 1, traits);
  return encoded.lines != 0;
}

}  // namespace fabset::compiler
