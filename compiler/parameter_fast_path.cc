#include "compiler/parameter_fast_path.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fabset::compiler {

namespace {

// --- The window ------------------------------------------------------------
// The first 32 bytes of a line, as one bit a byte per class of byte: bit i
// stands for byte i (bytes past the line's end too: its CR or LF is in no
// class). A line is decided from its window alone: what lies beyond it (the
// comment, mostly) does not matter, and a line whose value goes on past it
// is declined.

constexpr unsigned kWindow = 32;

struct Window {
  // indent: blanks and tabs alike, as the indentation may hold both.
  std::uint64_t blank = 0, indent = 0, digit = 0, equals = 0, hash = 0;
};

#if defined(__SSE2__)

unsigned equalTo(__m128i bytes, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

unsigned digits(__m128i bytes) {
  // Unsigned (byte - '0') <= 9, by a saturating minimum.
  const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  const __m128i nine = _mm_set1_epi8(9);
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(shifted, nine), shifted)));
}

Window readWindow(const char* p) {
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const auto join = [](unsigned lowBits, unsigned highBits) {
    return std::uint64_t{lowBits} | std::uint64_t{highBits} << 16;
  };
  Window window;
  window.blank = join(equalTo(low, ' '), equalTo(high, ' '));
  const auto blankOrTab = [](__m128i bytes) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t')))));
  };
  window.indent = join(blankOrTab(low), blankOrTab(high));
  window.digit = join(digits(low), digits(high));
  window.equals = join(equalTo(low, '='), equalTo(high, '='));
  window.hash = join(equalTo(low, '#'), equalTo(high, '#'));
  return window;
}

// The CR and LF bytes of the 64 bytes at `p`, one bit each.
std::uint64_t lineEnds(const char* p) {
  const auto ends = [](const char* at) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n'))))));
  };
  return ends(p) | ends(p + 16) << 16 | ends(p + 32) << 32 | ends(p + 48) << 48;
}

#else

std::uint64_t lineEnds(const char* p) {
  std::uint64_t ends = 0;
  for (unsigned i = 0; i < kFastPathWindow; ++i) {
    if (p[i] == '\r' || p[i] == '\n') ends |= std::uint64_t{1} << i;
  }
  return ends;
}

Window readWindow(const char* p) {
  Window window;
  for (unsigned i = 0; i < kWindow; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    const char c = p[i];
    if (c == ' ') window.blank |= bit;
    if (c == ' ' || c == '\t') window.indent |= bit;
    if (c >= '0' && c <= '9') window.digit |= bit;
    if (c == '=') window.equals |= bit;
    if (c == '#') window.hash |= bit;
  }
  return window;
}

#endif

// The length of the run of set bits of `mask` from bit `at` on (at < 64).
unsigned runFrom(std::uint64_t mask, unsigned at) {
  return static_cast<unsigned>(__builtin_ctzll(~(mask >> at)));
}

// The position of the first set bit of `mask` from bit `at` on; 63 or more
// when there is none.
unsigned firstFrom(std::uint64_t mask, unsigned at) {
  return at + static_cast<unsigned>(__builtin_ctzll((mask >> at) | std::uint64_t{1} << 63));
}

// --- Numbers ---------------------------------------------------------------

std::uint64_t load8(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// The value of the `n` decimal digits at `p`, n <= 8 (none: 0); the 8 bytes
// at p may be read.
std::uint64_t digitsValue(const char* p, unsigned n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight digits at once: the first digit is the lowest byte. Shifting the
  // bytes after the digits out at the top leaves zeros, as leading zeros
  // (in two steps, so that no digits at all shift everything out).
  std::uint64_t word = load8(p) - 0x3030303030303030u;
  word = (word << 4 * (8 - n)) << 4 * (8 - n);
  word = word * 10 + (word >> 8);
  return (((word & 0x000000FF000000FFu) * 0x000F424000000064u) +
          (((word >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >>
         32;
#else
  std::uint64_t value = 0;
  for (unsigned i = 0; i < n; ++i) value = value * 10 + static_cast<unsigned>(p[i] - '0');
  return value;
#endif
}

// The number of hexadecimal digits at `p`, up to 16 (16: maybe more).
unsigned hexRun(const char* p) {
#if defined(__SSE2__)
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Upper and lower case alike: letters with the 0x20 bit set.
  const __m128i lower = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
  const __m128i letters = _mm_sub_epi8(lower, _mm_set1_epi8('a'));
  const __m128i five = _mm_set1_epi8(5);
  const unsigned mask = digits(bytes) | static_cast<unsigned>(_mm_movemask_epi8(
                                            _mm_cmpeq_epi8(_mm_min_epu8(letters, five), letters)));
  return static_cast<unsigned>(__builtin_ctz(~mask | 0x10000u));
#else
  unsigned n = 0;
  for (; n < 16; ++n) {
    const char c = p[n];
    const char lower = static_cast<char>(c | 0x20);
    if (!((c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f'))) break;
  }
  return n;
#endif
}

// The low 24 bits of the hexadecimal number whose `n` digits (n <= 16) are
// at `p`: the value of its last six digits.
std::uint32_t hexDigitsValue(const char* p, unsigned n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The last eight digits (or all), as in digitsValue, one nibble a byte:
  // '0'-'9' and 'A'-'F' or 'a'-'f' to 0-15 alike. No digits give 0.
  const unsigned count = n < 8 ? n : 8;
  std::uint64_t word = (load8(p + n - count) << 4 * (8 - count)) << 4 * (8 - count);
  word = (word & 0x0F0F0F0F0F0F0F0Fu) + 9 * ((word >> 6) & 0x0101010101010101u);
  // The last digit first, then the nibbles packed into one number.
  word = __builtin_bswap64(word);
  word = (word | word >> 4) & 0x00FF00FF00FF00FFu;
  word = (word | word >> 8) & 0x0000FFFF0000FFFFu;
  word = (word | word >> 16) & 0x00000000FFFFFFFFu;
  return static_cast<std::uint32_t>(word) & 0xFFFFFFu;
#else
  std::uint32_t bits = 0;
  for (unsigned i = 0; i < n; ++i) {
    const char c = p[i];
    bits = bits << 4 | static_cast<std::uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return bits & 0xFFFFFFu;
#endif
}

// The weights of a tag's three digits, by its length: the digits that are
// not part of it weigh nothing.
constexpr unsigned kTagWeights[4][3] = {{0, 0, 0}, {1, 0, 0}, {10, 1, 0}, {100, 10, 1}};

// One half in units of the last of `n` digits after the point, n <= 8; with
// no digits, more than any digits can be, so that nothing rounds.
constexpr std::int64_t kHalves[] = {INT64_MAX, 5, 50, 500, 5000, 50000, 500000, 5000000, 50000000};

}  // namespace

unsigned encodeCommonParameterLineAt(const char* p, ParameterRecord& record) {
  // The line's end: a CR or LF within the 64 bytes, or the line is declined.
  const std::uint64_t ends = lineEnds(p);
  if (ends == 0) return 0;
  const auto end = static_cast<unsigned>(__builtin_ctzll(ends));
  const unsigned length = end < kWindow ? end : kWindow;
  // The bytes past the line's end are classed too, but need no masking: the
  // CR or LF is in no class, so no run of digits or blanks goes past it, and
  // the one search that could ("=") is checked against the end.
  const Window window = readWindow(p);
  // The bit of the line's end, when that is inside the window. Whatever
  // lies at or past the window's end declines the line.
  const std::uint64_t endBit = (std::uint64_t{1} << end) & 0xFFFFFFFFu;

  // The indentation, then ":", the tag of one to three digits up to 255, ":".
  // (These checks nearly always pass: their branches are foreseen.)
  const unsigned colon = runFrom(window.indent, 0);
  if ((colon >= kWindow) | (p[colon] != ':')) return 0;
  const unsigned tagLength = runFrom(window.digit, colon + 1);
  const unsigned secondColon = colon + 1 + tagLength;
  if ((tagLength - 1 > 2) | (secondColon >= kWindow) | (p[secondColon] != ':')) return 0;
  const unsigned* weight = kTagWeights[tagLength];
  const unsigned tag = static_cast<unsigned>(p[colon + 1] - '0') * weight[0] +
                       static_cast<unsigned>(p[colon + 2] - '0') * weight[1] +
                       static_cast<unsigned>(p[colon + 3] - '0') * weight[2];
  if (tag > 255) return 0;

  // The name, unused, up to the first "="; a "#" before it is an error the
  // general encoding reports.
  const unsigned equals = firstFrom(window.equals, secondColon + 1);
  if ((equals >= length) | (firstFrom(window.hash, secondColon + 1) < equals)) return 0;
  const unsigned value = equals + 1;

  // The value, straight after "=": its low 24 bits, and where it ends.
  unsigned after;
  std::uint32_t bits;
  if ((p[value] == '0') & ((p[value + 1] | 0x20) == 'x')) {
    // "0x" and hexadecimal digits, of which the last six are kept.
    const unsigned digits = hexRun(p + value + 2);
    if (digits == 16) return 0;
    bits = hexDigitsValue(p + value + 2, digits);
    after = value + 2 + digits;
  } else {
    // "[-|+] digits [. digits]", at most eight digits on each side of the
    // point, rounded to the nearest integer, ties to the even one, on the
    // digits: exactly as the general reading rounds its double. That
    // reading is correctly rounded, so the double lies within half a step
    // of the written number; below 2^27 half a step is at most 2^-27, less
    // than the 10^-8 by which eight digits after the point differ from one
    // half unless they are exactly one half, which a double holds exactly.
    // So the double and the digits fall on the same side of the half.
    const std::int64_t negative = p[value] == '-';
    const unsigned start = value + ((p[value] == '-') | (p[value] == '+'));
    const unsigned whole = runFrom(window.digit, start);
    const unsigned point = start + whole;
    // (A point past the window's end declines the line below.)
    const unsigned hasPoint = p[point] == '.';
    const unsigned fraction = runFrom(window.digit, point + 1) & (0u - hasPoint);
    after = point + hasPoint + fraction;
    if ((whole > 8) | (fraction > 8) | (whole + fraction == 0)) return 0;
    // The fraction is rounded without a branch: no digits round nothing.
    auto number = static_cast<std::int64_t>(digitsValue(p + start, whole));
    const auto digits = static_cast<std::int64_t>(digitsValue(p + point + 1, fraction));
    const std::int64_t half = kHalves[fraction];
    number += (digits > half) | ((digits == half) & (number & 1));
    // Eight digits always fit; the sign without a branch.
    const auto rounded = static_cast<std::int32_t>((number ^ -negative) + negative);
    bits = static_cast<std::uint32_t>(rounded) & 0xFFFFFFu;
  }

  // Only blanks may follow, up to the comment or the end of the line.
  if (after >= kWindow) return 0;
  const unsigned rest = after + runFrom(window.blank, after);
  if (((window.hash | endBit) >> rest & 1) == 0) return 0;

  const std::uint32_t word = bits | std::uint32_t{tag} << 24;
  record.bytes = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                  static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
  // The line and its terminator: CR LF, or a lone CR or LF.
  return end + 1 + ((p[end] == '\r') & (p[end + 1] == '\n'));
}

bool encodeCommonParameterLine(std::string_view line, ParameterRecord& record) {
  // The line holds no CR or LF, and one follows it: the line found is it.
  return encodeCommonParameterLineAt(line.data(), record) != 0;
}

}  // namespace fabset::compiler
