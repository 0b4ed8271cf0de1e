// Lenient number reading, rounding and hexadecimal formatting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fabset::textops {

// Returns the number spelled by the longest readable prefix of s, 0 when
// nothing is readable. Blanks, tabs and line feeds are ignored wherever they
// stand. Forms: "&H" + hexadecimal digits, "&O" + octal digits (a value up to
// FFFF is a 16-bit two's-complement number, up to FFFFFFFF a 32-bit one), or a
// decimal number with optional sign, point and E/D exponent. Throws RunFailure
// (bad settings) when an &H or &O value exceeds FFFFFFFF. A decimal exponent
// out of range gives an infinity or zero.
double readNumericPrefix(std::string_view s);

// Reads as readNumericPrefix does into `value`; returns false where that
// throws, leaving `value` unspecified.
bool tryReadNumericPrefix(std::string_view s, double& value);

// Returns how many leading characters of s the number reading takes, for a
// text without blanks, tabs and line feeds (0 when it reads nothing, as in
// "abc" or "&X1"). Never throws.
std::size_t readablePrefixLength(std::string_view s);

// Returns s without the blanks, tabs and line feeds that the number reading
// ignores: the text readablePrefixLength measures.
std::string withoutIgnoredSpaces(std::string_view s);

// How readNumericPrefix read a text, for telling a reader what it took:
// positions are 0-based in the text as given, blanks included.
struct NumberForm {
  enum class Kind {
    kNothing,    // nothing readable: the number is 0
    kDecimal,    // [sign] digits [. digits] [E|D [sign] digits]
    kHex,        // "&H" and hexadecimal digits
    kOctal,      // "&O" and octal digits
    kAmpersand,  // "&" and anything else: 0
  };
  Kind kind = Kind::kNothing;
  std::size_t start = 0;     // the first character read (after leading blanks)
  std::size_t end = 0;       // just after the last character read; `start` when none
  bool spaceInside = false;  // a blank, tab or line feed stands between characters read
  bool fraction = false;     // a decimal point was read
  // The decimal number as written is a whole one, by its digits, whatever
  // its reading rounds: false for "2.5", "5e-1", "1e-400" and for
  // "2.0000000000000001", which all read as a whole number or round to one.
  bool whole = true;
  std::size_t exponent = std::string_view::npos;  // the E or D of an exponent read
  std::size_t digits = 0;                         // the digits read after "&H" or "&O"
  std::uint64_t radixValue = 0;                   // their value, saturated past 32 bits
  std::size_t rest = 0;  // the first character after `end` that is no blank; size() if none
};

// Returns how readNumericPrefix reads `s`. Never throws but for lack of memory.
NumberForm describeNumericPrefix(std::string_view s);

// Returns what readNumericPrefix returns, and throws as it does, but always
// by the general reading, without its fast paths for common forms. For tests
// and benchmarks that hold the two against each other.
double readNumericPrefixGeneral(std::string_view s);

// Rounds as toInt32Rounded does into `value`; returns false where that
// throws, leaving `value` unchanged.
bool tryToInt32Rounded(double x, std::int32_t& value);

// Returns x rounded to the nearest integer, ties to even. Throws RunFailure
// (bad settings) when that lies outside the 32-bit signed range.
std::int32_t toInt32Rounded(double x);

// Returns x rounded to the nearest integer, ties to even. Throws RunFailure
// (bad settings) when that lies outside 0 to 255.
std::uint8_t toByteRounded(double x);

// Returns toInt32Rounded(x) in upper-case hexadecimal without leading zeros
// ("0" for zero; a negative value as its eight two's-complement digits).
// Throws as toInt32Rounded does.
std::string formatHex(double x);

// The value of `c` as a hexadecimal digit (either case), or -1.
int hexDigitValue(char c);

// Room for the hexadecimal digits of any 32-bit number.
using HexBuffer = std::array<char, 8>;

// formatHex of a number already rounded, written into `digits` without
// allocating; returns a view of the digits there.
std::string_view formatHex(std::int32_t value, HexBuffer& digits);

}  // namespace fabset::textops
