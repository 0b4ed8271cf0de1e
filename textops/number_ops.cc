#include "textops/number_ops.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>
#include <vector>

#include "textops/run_failure.h"

namespace fabset::textops {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The value of each byte as a hexadecimal digit, -1 for any other byte.
struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value() {
    for (int c = 0; c < 256; ++c) {
      value[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                 : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                 : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                                        : static_cast<signed char>(-1);
    }
  }
};
constexpr HexDigits kHexDigits;

int octalDigitValue(char c) { return c >= '0' && c <= '7' ? c - '0' : -1; }

// Reads the digits after "&H" or "&O". A run that fits 16 bits is a 16-bit
// two's-complement number, one that fits 32 bits a 32-bit one.
// Returns false when the value exceeds 32 bits.
template <typename DigitValue>
bool readRadixDigits(std::string_view digits, unsigned radix, DigitValue digitValue,
                     double& result) {
  std::uint64_t value = 0;
  for (char c : digits) {
    const int d = digitValue(c);
    if (d < 0) break;
    value = value * radix + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) return false;
  }
  if (value <= 0xFFFFu) {
    result = value >= 0x8000u ? static_cast<double>(value) - 65536.0 : static_cast<double>(value);
  } else {
    result = value >= 0x80000000u ? static_cast<double>(value) - 4294967296.0
                                  : static_cast<double>(value);
  }
  return true;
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

bool continuesDecimal(char c) { return c == '.' || c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// Where the parts of "[sign] digits [. digits] [E|D [sign] digits]" lie at
// the start of a text; `digits` counts the mantissa's digits.
struct DecimalForm {
  bool negative = false;
  std::size_t mantissaStart = 0, mantissaEnd = 0, exponentEnd = 0, digits = 0;
  bool dExponent = false;
};

DecimalForm scanDecimal(std::string_view s) {
  DecimalForm form;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    form.negative = s[i] == '-';
    ++i;
  }
  form.mantissaStart = i;
  i = skipDigits(s, i);
  form.digits = i - form.mantissaStart;
  if (i < s.size() && s[i] == '.') {
    const std::size_t fraction = i + 1;
    i = skipDigits(s, fraction);
    form.digits += i - fraction;
  }
  form.mantissaEnd = form.exponentEnd = i;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const std::size_t afterSign = j;
    j = skipDigits(s, j);
    if (j > afterSign) {
      form.exponentEnd = j;
      form.dExponent = s[i] == 'D' || s[i] == 'd';
    }
  }
  return form;
}

// Reads "[sign] digits [. digits] [E|D [sign] digits]" from the start of s.
double readDecimal(std::string_view s) {
  const DecimalForm form = scanDecimal(s);
  if (form.digits == 0) return 0.0;
  // The conversion takes neither the sign nor a D exponent.
  std::string_view number = s.substr(form.mantissaStart, form.exponentEnd - form.mantissaStart);
  std::string converted;
  if (form.dExponent) {
    converted.assign(number);
    converted[form.mantissaEnd - form.mantissaStart] = 'e';
    number = converted;
  }
  double value = 0.0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value,
                                      std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    const std::string_view mantissa =
        s.substr(form.mantissaStart, form.mantissaEnd - form.mantissaStart);
    const std::string_view exponent =
        form.exponentEnd > form.mantissaEnd
            ? s.substr(form.mantissaEnd + 1, form.exponentEnd - form.mantissaEnd - 1)
            : std::string_view{};
    value =
        decimalMagnitude(mantissa, exponent) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return form.negative ? -value : value;
}

bool isIgnoredSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool isRadixForm(std::string_view s, char upper, char lower) {
  return s.size() >= 2 && s[0] == '&' && (s[1] == upper || s[1] == lower);
}

bool readWithoutSpaces(std::string_view s, double& value) {
  if (isRadixForm(s, 'H', 'h')) return readRadixDigits(s.substr(2), 16, hexDigitValue, value);
  if (isRadixForm(s, 'O', 'o')) return readRadixDigits(s.substr(2), 8, octalDigitValue, value);
  if (!s.empty() && s[0] == '&') {
    value = 0.0;
    return true;
  }
  value = readDecimal(s);
  return true;
}

// Kept out of line, so that tryReadNumericPrefix, whose fast path reads most
// values, stays small.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool readGeneral(std::string_view s, double& value) {
  if (std::none_of(s.begin(), s.end(), isIgnoredSpace)) return readWithoutSpaces(s, value);
  // Rare: blanks inside the text. Read a copy without them.
  return readWithoutSpaces(withoutIgnoredSpaces(s), value);
}

double roundHalfEven(double x) {
  // From 2^52 on every double is an integer; infinities and NaN pass through.
  if (!(std::fabs(x) < 4503599627370496.0)) return x;
  // Integer arithmetic, exact here, and independent of the FPU rounding mode.
  auto whole = static_cast<std::int64_t>(x);  // toward zero
  const double fraction = x - static_cast<double>(whole);
  if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) {
    ++whole;
  } else if (fraction < -0.5 || (fraction == -0.5 && (whole & 1) != 0)) {
    --whole;
  }
  return static_cast<double>(whole);
}

// The common forms, a plain decimal of up to 15 digits or "&H" with up to
// four hexadecimal digits, read without the general machinery. Returns false
// when `s` needs the general reading; the result is then the same.
bool readCommonForm(std::string_view s, double& value) {
  // "&H" and two digits: how a parameter's value bytes are read.
  if (s.size() == 4 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {
    const int high = hexDigitValue(s[2]);
    const int low = hexDigitValue(s[3]);
    if (high >= 0 && low >= 0) {
      value = high * 16 + low;
      return true;
    }
  }
  std::size_t i = 0;
  if (s.size() >= 2 && s[0] == '&' && (s[1] == 'H' || s[1] == 'h')) {
    unsigned digits = 0;
    for (i = 2; i < s.size() && i < 6; ++i) {
      const int d = hexDigitValue(s[i]);
      if (d < 0) break;
      digits = digits * 16 + static_cast<unsigned>(d);
    }
    if (i < s.size() && (isIgnoredSpace(s[i]) || hexDigitValue(s[i]) >= 0)) return false;
    value = digits >= 0x8000u ? static_cast<double>(digits) - 65536.0 : static_cast<double>(digits);
    return true;
  }
  const bool negative = !s.empty() && s[0] == '-';
  if (negative || (!s.empty() && s[0] == '+')) i = 1;
  // Up to 15 digits, with or without a point: the digits make an integer that
  // a double holds exactly, and one division by an exact power of ten rounds
  // correctly, as the general conversion does.
  std::int64_t whole = 0;
  int digits = 0;
  int decimals = -1;  // digits after the point, once there is one
  for (; i < s.size(); ++i) {
    if (isDigit(s[i])) {
      if (++digits > 15) return false;
      whole = whole * 10 + (s[i] - '0');
      if (decimals >= 0) ++decimals;
    } else if (s[i] == '.' && decimals < 0) {
      decimals = 0;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  if (i < s.size() && (isIgnoredSpace(s[i]) || continuesDecimal(s[i]))) return false;
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  double magnitude = static_cast<double>(whole);
  if (decimals > 0) magnitude /= kPowersOfTen[decimals];
  value = negative ? -magnitude : magnitude;
  return true;
}

}  // namespace

int hexDigitValue(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

bool tryReadNumericPrefix(std::string_view s, double& value) {
  return readCommonForm(s, value) || readGeneral(s, value);
}

double readNumericPrefix(std::string_view s) {
  double value;
  if (!tryReadNumericPrefix(s, value)) fail(ExitStatus::kBadSettings);
  return value;
}

std::string withoutIgnoredSpaces(std::string_view s) {
  std::string packed;
  std::copy_if(s.begin(), s.end(), std::back_inserter(packed),
               [](char c) { return !isIgnoredSpace(c); });
  return packed;
}

std::size_t readablePrefixLength(std::string_view s) {
  const auto radixRun = [&](int (*digitValue)(char)) {
    std::size_t i = 2;
    while (i < s.size() && digitValue(s[i]) >= 0) ++i;
    return i;
  };
  if (isRadixForm(s, 'H', 'h')) return radixRun(hexDigitValue);
  if (isRadixForm(s, 'O', 'o')) return radixRun(octalDigitValue);
  if (!s.empty() && s[0] == '&') return 0;
  const DecimalForm form = scanDecimal(s);
  return form.digits == 0 ? 0 : form.exponentEnd;
}

namespace {

// Whether the decimal number of `s` as `form` found it is whole by its
// digits: its digits without the point, their last digit other than 0, and
// where the exponent moves the point.
bool wholeAsWritten(std::string_view s, const DecimalForm& form) {
  std::string digits;
  std::int64_t point = 0;  // the digits before the point
  bool afterPoint = false;
  for (std::size_t i = form.mantissaStart; i < form.mantissaEnd; ++i) {
    if (s[i] == '.') {
      afterPoint = true;
      continue;
    }
    digits.push_back(s[i]);
    if (!afterPoint) ++point;
  }
  const std::size_t last = digits.find_last_not_of('0');
  if (last == std::string::npos) return true;  // zero, however written
  // The exponent, saturated: it only needs comparing with the digits.
  std::int64_t exponent = 0;
  if (form.exponentEnd > form.mantissaEnd) {
    std::size_t i = form.mantissaEnd + 1;
    const bool negative = s[i] == '-';
    if (s[i] == '-' || s[i] == '+') ++i;
    for (; i < form.exponentEnd; ++i) {
      exponent = std::min<std::int64_t>(exponent * 10 + (s[i] - '0'), std::int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  // The last digit other than 0 stands before the point, once moved.
  return static_cast<std::int64_t>(last) < point + exponent;
}

}  // namespace

NumberForm describeNumericPrefix(std::string_view s) {
  // The reading's own text, without the blanks it ignores, and where each
  // of its characters stands in `s` (mostly the text itself).
  std::string copy;
  std::vector<std::size_t> positions;
  std::string_view packed = s;
  if (std::any_of(s.begin(), s.end(), isIgnoredSpace)) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (isIgnoredSpace(s[i])) continue;
      copy.push_back(s[i]);
      positions.push_back(i);
    }
    packed = copy;
  }
  const auto at = [&](std::size_t k) { return positions.empty() ? k : positions[k]; };
  NumberForm form;
  form.start = packed.empty() ? s.size() : at(0);
  std::size_t read = readablePrefixLength(packed);
  if (isRadixForm(packed, 'H', 'h') || isRadixForm(packed, 'O', 'o')) {
    const bool hex = packed[1] == 'H' || packed[1] == 'h';
    form.kind = hex ? NumberForm::Kind::kHex : NumberForm::Kind::kOctal;
    form.digits = read - 2;
    for (std::size_t i = 2; i < read; ++i) {
      const int digit = hex ? hexDigitValue(packed[i]) : octalDigitValue(packed[i]);
      form.radixValue =
          std::min<std::uint64_t>(form.radixValue * (hex ? 16 : 8) + digit, std::uint64_t{1} << 33);
    }
  } else if (!packed.empty() && packed[0] == '&') {
    form.kind = NumberForm::Kind::kAmpersand;
    read = 1;
  } else if (read > 0) {
    form.kind = NumberForm::Kind::kDecimal;
    const DecimalForm decimal = scanDecimal(packed);
    form.fraction = packed.find('.', decimal.mantissaStart) < decimal.mantissaEnd;
    form.whole = wholeAsWritten(packed, decimal);
    if (decimal.exponentEnd > decimal.mantissaEnd) form.exponent = at(decimal.mantissaEnd);
  }
  form.end = read == 0 ? form.start : at(read - 1) + 1;
  form.spaceInside = read > 1 && at(read - 1) - at(0) + 1 != read;
  form.rest = read < packed.size() ? at(read) : s.size();
  return form;
}

double readNumericPrefixGeneral(std::string_view s) {
  double value;
  if (!readGeneral(s, value)) fail(ExitStatus::kBadSettings);
  return value;
}

bool tryToInt32Rounded(double x, std::int32_t& value) {
  const double r = roundHalfEven(x);
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return false;
  value = static_cast<std::int32_t>(r);
  return true;
}

std::int32_t toInt32Rounded(double x) {
  std::int32_t value;
  if (!tryToInt32Rounded(x, value)) fail(ExitStatus::kBadSettings);
  return value;
}

std::uint8_t toByteRounded(double x) {
  // Whole numbers in range, the usual case, need no rounding.
  if (x >= 0.0 && x <= 255.0) {
    const auto whole = static_cast<std::uint8_t>(x);
    if (whole == x) return whole;
  }
  const double r = roundHalfEven(x);
  if (!(r >= 0.0 && r <= 255.0)) fail(ExitStatus::kBadSettings);
  return static_cast<std::uint8_t>(r);
}

std::string_view formatHex(std::int32_t value, HexBuffer& digits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  auto bits = static_cast<std::uint32_t>(value);
  char* const end = digits.data() + digits.size();
  char* p = end;
  do {
    *--p = kDigits[bits & 0xFu];
    bits >>= 4;
  } while (bits != 0);
  return std::string_view(p, static_cast<std::size_t>(end - p));
}

std::string formatHex(double x) {
  HexBuffer digits;
  return std::string(formatHex(toInt32Rounded(x), digits));
}

}  // namespace fabset::textops
