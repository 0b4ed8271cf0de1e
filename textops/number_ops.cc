#include "textops/number_ops.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "textops/run_failure.h"

namespace fabset::textops {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int octalDigitValue(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// Reads the digits after "&H" or "&O". A run that fits 16 bits is a 16-bit
// two's-complement number, one that fits 32 bits a 32-bit one.
template <typename DigitValue>
double readRadixDigits(std::string_view digits, unsigned radix, DigitValue digitValue) {
  std::uint64_t value = 0;
  for (char c : digits) {
    const int d = digitValue(c);
    if (d < 0) break;
    value = value * radix + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) fail(ExitStatus::kBadSettings);
  }
  if (value <= 0xFFFFu) {
    return value >= 0x8000u ? static_cast<double>(value) - 65536.0 : static_cast<double>(value);
  }
  return value >= 0x80000000u ? static_cast<double>(value) - 4294967296.0
                              : static_cast<double>(value);
}

std::size_t skipDigits(std::string_view s, std::size_t i) {
  while (i < s.size() && isDigit(s[i])) ++i;
  return i;
}

// The decimal power of a mantissa's leading nonzero digit plus the exponent,
// saturated: tells an overflowing decimal from an underflowing one.
long long decimalMagnitude(std::string_view mantissa, std::string_view exponent) {
  long long exp = 0;
  std::size_t i = 0;
  const bool negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) i = 1;
  for (; i < exponent.size(); ++i) {
    if (exp < 1000000000LL) exp = exp * 10 + (exponent[i] - '0');
  }
  if (negative) exp = -exp;
  const std::size_t point = mantissa.find('.');
  const std::size_t intDigits = point == std::string_view::npos ? mantissa.size() : point;
  for (std::size_t k = 0; k < mantissa.size(); ++k) {
    if (mantissa[k] == '.' || mantissa[k] == '0') continue;
    const long long lead = k < intDigits ? static_cast<long long>(intDigits - k - 1)
                                         : -static_cast<long long>(k - intDigits);
    return lead + exp;
  }
  return 0;
}

// Reads "[sign] digits [. digits] [E|D [sign] digits]" from the start of s.
double readDecimal(std::string_view s) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::size_t mantissaStart = i;
  i = skipDigits(s, i);
  std::size_t digitCount = i - mantissaStart;
  if (i < s.size() && s[i] == '.') {
    const std::size_t fraction = i + 1;
    i = skipDigits(s, fraction);
    digitCount += i - fraction;
  }
  if (digitCount == 0) return 0.0;
  const std::size_t mantissaEnd = i;
  std::size_t exponentEnd = mantissaEnd;
  bool dExponent = false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const std::size_t afterSign = j;
    j = skipDigits(s, j);
    if (j > afterSign) {
      exponentEnd = j;
      dExponent = s[i] == 'D' || s[i] == 'd';
    }
  }

  std::string_view number = s.substr(mantissaStart, exponentEnd - mantissaStart);
  std::string converted;
  if (dExponent) {
    converted.assign(number);
    converted[mantissaEnd - mantissaStart] = 'e';
    number = converted;
  }
  double value = 0.0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                      std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    const std::string_view mantissa = s.substr(mantissaStart, mantissaEnd - mantissaStart);
    const std::string_view exponent =
        exponentEnd > mantissaEnd ? s.substr(mantissaEnd + 1, exponentEnd - mantissaEnd - 1)
                                  : std::string_view{};
    value = decimalMagnitude(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity()
                                                     : 0.0;
  }
  return negative ? -value : value;
}

bool isIgnoredSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

double readWithoutSpaces(std::string_view s) {
  if (s.size() >= 2 && s[0] == '&') {
    if (s[1] == 'H' || s[1] == 'h') return readRadixDigits(s.substr(2), 16, hexDigitValue);
    if (s[1] == 'O' || s[1] == 'o') return readRadixDigits(s.substr(2), 8, octalDigitValue);
    return 0.0;
  }
  return readDecimal(s);
}

double roundHalfEven(double x) {
  double r = std::floor(x);
  const double fraction = x - r;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
  return r;
}

}  // namespace

double readNumericPrefix(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && !isIgnoredSpace(s[i])) ++i;
  if (i == s.size()) return readWithoutSpaces(s);
  // Rare: blanks inside the text. Read a copy without them.
  std::string packed(s.substr(0, i));
  for (; i < s.size(); ++i) {
    if (!isIgnoredSpace(s[i])) packed.push_back(s[i]);
  }
  return readWithoutSpaces(packed);
}

std::int32_t toInt32Rounded(double x) {
  const double r = roundHalfEven(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) fail(ExitStatus::kBadSettings);
  return static_cast<std::int32_t>(r);
}

std::uint8_t toByteRounded(double x) {
  const double r = roundHalfEven(x);
  if (!(r >= 0.0 && r <= 255.0)) fail(ExitStatus::kBadSettings);
  return static_cast<std::uint8_t>(r);
}

std::string formatHex(double x) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  auto value = static_cast<std::uint32_t>(toInt32Rounded(x));
  char buffer[8];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = kDigits[value & 0xFu];
    value >>= 4;
  } while (value != 0);
  return std::string(p, end);
}

}  // namespace fabset::textops
