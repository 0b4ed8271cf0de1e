#include "compiler/parameter_fast_path.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textops/number_ops.h"

namespace fabset::compiler {

namespace {

// --- Runs of bytes -------------------------------------------------------
// Each looks at the 16 bytes at `p` and returns how many of them, from the
// first, belong to its class (16 when all do). A line's terminator belongs to
// none, so a run never goes past the end of the line. With SSE2 each is a
// few instructions and no branch; otherwise a short loop.

#if defined(__SSE2__)

__m128i load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit i is set when byte i lies in [low, high].
unsigned inRange(__m128i bytes, char low, char high) {
  const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
  const __m128i limit = _mm_set1_epi8(static_cast<char>(high - low));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(shifted, limit), shifted)));
}

unsigned equalTo(__m128i bytes, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}

// The number of leading set bits of a 16-bit mask.
std::size_t leadingRun(unsigned mask) {
  return static_cast<std::size_t>(__builtin_ctz(~mask | 0x10000u));
}

std::size_t digitRun(const char* p) { return leadingRun(inRange(load16(p), '0', '9')); }

std::size_t hexRun(const char* p) {
  const __m128i bytes = load16(p);
  return leadingRun(inRange(bytes, '0', '9') | inRange(bytes, 'A', 'F') |
                    inRange(bytes, 'a', 'f'));
}

std::size_t blankRun(const char* p) { return leadingRun(equalTo(load16(p), ' ')); }

std::size_t indentRun(const char* p) {
  const __m128i bytes = load16(p);
  return leadingRun(equalTo(bytes, ' ') | equalTo(bytes, '\t'));
}

// Returns the first "=", "#", CR or LF at or after `p`.
const char* findNameEnd(const char* p) {
  for (;; p += 16) {
    const __m128i bytes = load16(p);
    const unsigned stops = equalTo(bytes, '=') | equalTo(bytes, '#') | equalTo(bytes, '\r') |
                           equalTo(bytes, '\n');
    if (stops != 0) return p + __builtin_ctz(stops);
  }
}

#else

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

bool isHexDigit(char c) {
  const char lower = static_cast<char>(c | 0x20);
  return isDigit(c) || (lower >= 'a' && lower <= 'f');
}

template <typename InClass>
std::size_t run(const char* p, InClass inClass) {
  std::size_t n = 0;
  while (n < 16 && inClass(p[n])) ++n;
  return n;
}

std::size_t digitRun(const char* p) { return run(p, isDigit); }
std::size_t hexRun(const char* p) { return run(p, isHexDigit); }
std::size_t blankRun(const char* p) {
  return run(p, [](char c) { return c == ' '; });
}
std::size_t indentRun(const char* p) {
  return run(p, [](char c) { return c == ' ' || c == '\t'; });
}

const char* findNameEnd(const char* p) {
  while (*p != '=' && *p != '#' && *p != '\r' && *p != '\n') ++p;
  return p;
}

#endif

// --- Numbers ---------------------------------------------------------------

int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// The value of the `n` decimal digits at `p`, 1 <= n <= 8; the 8 bytes at p
// may be read.
std::uint64_t digitsValue(const char* p, std::size_t n) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // Eight digits at once: the first digit is the lowest byte. Shifting the
  // bytes after the digits out at the top leaves zeros, as leading zeros.
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  word -= 0x3030303030303030u;
  word <<= 8 * (8 - n);
  word = word * 10 + (word >> 8);
  return (((word & 0x000000FF000000FFu) * 0x000F424000000064u) +
          (((word >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >>
         32;
#else
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value = value * 10 + static_cast<unsigned>(p[i] - '0');
  return value;
#endif
}

constexpr std::int64_t kPowersOfTen[] = {1,         10,         100,         1000,
                                         10000,     100000,     1000000,     10000000,
                                         100000000, 1000000000, 10000000000, 100000000000};

// Reads "[-|+] digits [. digits]" at `p`, at most eight digits before and
// after the point and fifteen in all, rounded to a 32-bit integer as the general reading
// rounds it; false for any other form or a number beyond 32 bits.
bool readPlainDecimal(const char*& p, std::int32_t& rounded) {
  const bool negative = *p == '-';
  p += (*p == '-') | (*p == '+');
  const std::size_t whole = digitRun(p);
  const char* const point = p + whole;
  const std::size_t fraction = *point == '.' ? digitRun(point + 1) : 0;
  if (whole > 8 || fraction > 8 || whole + fraction == 0 || whole + fraction > 15) return false;
  std::int64_t digits = whole > 0 ? static_cast<std::int64_t>(digitsValue(p, whole)) : 0;
  p = *point == '.' ? point + 1 + fraction : point;
  if (fraction == 0) {
    const std::int64_t value = negative ? -digits : digits;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    rounded = static_cast<std::int32_t>(value);
    return true;
  }
  // All the digits as one integer, divided once by an exact power of ten:
  // the same double the general reading makes, rounded the same way.
  digits = digits * kPowersOfTen[fraction] +
           static_cast<std::int64_t>(digitsValue(point + 1, fraction));
  const double magnitude = static_cast<double>(digits) / static_cast<double>(kPowersOfTen[fraction]);
  return textops::tryToInt32Rounded(negative ? -magnitude : magnitude, rounded);
}

}  // namespace

bool encodeCommonParameterLine(std::string_view line, ParameterRecord& record) {
  // The byte at `end` is the line's terminator: no run or search below goes
  // past it, and none of the characters looked for is a CR or LF.
  const char* p = line.data();
  const char* const end = p + line.size();
  const std::size_t indent = indentRun(p);
  if (indent == 16) return false;
  p += indent;
  if (*p != ':') return false;
  ++p;

  // The tag: one to three digits up to 255, then the second ":".
  const std::size_t tagLength = digitRun(p);
  if (tagLength == 0 || tagLength > 3 || p[tagLength] != ':') return false;
  const auto tag = static_cast<unsigned>(digitsValue(p, tagLength));
  if (tag > 255) return false;
  p += tagLength + 1;

  // The name, unused, up to the first "="; a "#" before it is an error the
  // general encoding reports.
  p = findNameEnd(p);
  if (*p != '=') return false;
  ++p;

  // The value, straight after "=": its low 24 bits.
  std::uint32_t bits = 0;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // Hexadecimal digits, of which the last six are kept.
    p += 2;
    const std::size_t digits = hexRun(p);
    if (digits == 16) return false;
    for (std::size_t i = digits > 6 ? digits - 6 : 0; i < digits; ++i) {
      bits = bits << 4 | static_cast<std::uint32_t>(hexValue(p[i]));
    }
    p += digits;
  } else {
    std::int32_t rounded;
    if (!readPlainDecimal(p, rounded)) return false;
    bits = static_cast<std::uint32_t>(rounded) & 0xFFFFFFu;
  }

  // Only blanks may follow, up to the comment or the end of the line.
  p += blankRun(p);
  if (p != end && *p != '#') return false;

  record.bytes = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                  static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(tag)};
  return true;
}

}  // namespace fabset::compiler
