#include "compiler/parameter_fast_path.h"

#include <cstdint>

#include "textops/number_ops.h"

namespace fabset::compiler {

namespace {

bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  const char lower = static_cast<char>(c | 0x20);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Reads "[-|+] digits [. digits]" of at most 15 digits at `p`, rounded to a
// 32-bit integer as the general reading rounds it; false for anything else,
// or a number beyond 32 bits.
bool readPlainDecimal(const char*& p, const char* end, std::int32_t& rounded) {
  const bool negative = p < end && *p == '-';
  if (p < end && (*p == '-' || *p == '+')) ++p;
  std::int64_t whole = 0;
  int digits = 0;
  for (; p < end && isDigit(*p); ++p) {
    whole = whole * 10 + (*p - '0');
    ++digits;
  }
  int decimals = 0;
  if (p < end && *p == '.') {
    for (++p; p < end && isDigit(*p); ++p) {
      whole = whole * 10 + (*p - '0');
      ++decimals;
    }
  }
  digits += decimals;
  if (digits == 0 || digits > 15) return false;
  if (decimals == 0) {
    const std::int64_t value = negative ? -whole : whole;
    if (value < INT32_MIN || value > INT32_MAX) return false;
    rounded = static_cast<std::int32_t>(value);
    return true;
  }
  // One division by an exact power of ten rounds correctly, as the general
  // conversion does; then ties go to the even integer, as there.
  const double magnitude = static_cast<double>(whole) / kPowersOfTen[decimals];
  return textops::tryToInt32Rounded(negative ? -magnitude : magnitude, rounded);
}

}  // namespace

bool encodeCommonParameterLine(std::string_view line, ParameterRecord& record) {
  const char* p = line.data();
  const char* const end = p + line.size();
  if (p == end || *p != ':') return false;
  ++p;

  // The tag: one to three digits up to 255, then the second ":".
  const char* const tagStart = p;
  unsigned tag = 0;
  while (p < end && isDigit(*p) && p - tagStart < 3) tag = tag * 10 + static_cast<unsigned>(*p++ - '0');
  if (p == tagStart || p == end || *p != ':' || tag > 255) return false;
  ++p;

  // The name, unused, up to the first "="; a "#" before it is an error the
  // general encoding reports.
  while (p < end && *p != '=') {
    if (*p == '#') return false;
    ++p;
  }
  if (p == end) return false;
  ++p;

  // The value, straight after "=": its low 24 bits.
  std::uint32_t bits = 0;
  if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // Hexadecimal digits; the last six are kept, which the shifts do.
    for (p += 2; p < end; ++p) {
      const int digit = hexDigit(*p);
      if (digit < 0) break;
      bits = bits << 4 | static_cast<std::uint32_t>(digit);
    }
  } else {
    std::int32_t rounded;
    if (!readPlainDecimal(p, end, rounded)) return false;
    bits = static_cast<std::uint32_t>(rounded);
  }
  bits &= 0xFFFFFFu;

  // Only blanks may follow, up to the comment or the end of the line.
  while (p < end && *p == ' ') ++p;
  if (p != end && *p != '#') return false;

  record.bytes = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                  static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(tag)};
  return true;
}

}  // namespace fabset::compiler
