/*
 * Checks how text is read as a number and how numbers become 32-bit integers, bytes and hex text.
 * Most tests walk a table of inputs and expected results and print the failing input, so a new
 * case is usually one more row. Text that stops looking numeric yields what was read so far, or 0,
 * whereas radix forms too wide for 32 bits and roundings outside the target range must throw
 * RunFailure. The last test compares readNumericPrefix with readNumericPrefixGeneral on generated
 * texts; it proves only that they agree, and the tables pin the values themselves.
 */
#include "textops/number_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "textops/run_failure.h"

namespace fabset::textops {
namespace {

// Blanks, tabs and line feeds are dropped even between digits, so "1 2" reads as 12 and "& H10" as
// 16. An exponent without digits is left out: "1e+" is 1.
TEST(NumberOps, ReadNumericPrefix) {
  // In radix forms the value, not the digit count, picks the width. Up to 0xFFFF it is a signed
  // 16-bit number, so &H8000 is 32768 - 65536 = -32768 and &H0000FFFF is still -1. From &H10000 on
  // it is a signed 32-bit number, which makes &HFFFFFFFF -1 again.
  struct Case {
    std::string_view text;
    double want;
  } cases[] = {
      {"100", 100},
      {"-1", -1},
      {"2.5", 2.5},
      {"1e3", 1000},
      {"1E3", 1000},
      {"1d3", 1000},
      {"1D+2", 100},
      {"25e-1", 2.5},
      {"12ab", 12},
      {"0x10", 0},
      {" 0x10", 0},
      {"&HFF", 255},
      {"&hff", 255},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H80000000", -2147483648.0},
      {"&H0000FFFF", -1},
      {"&H", 0},
      {"&HG1", 0},
      {"&H1G", 1},
      {"&O17", 15},
      {"&o777", 511},
      {"&O177777", -1},
      {"&O8", 0},
      {"&X12", 0},
      {"&12", 0},
      {"&", 0},
      {"", 0},
      {"abc", 0},
      {"1 2", 12},
      {" \t1\n2 ", 12},
      {"- 5", -5},
      {"+7", 7},
      {"+-7", 0},
      {"--7", 0},
      {".5", 0.5},
      {"5.", 5},
      {".", 0},
      {"-", 0},
      {"1.2.3", 1.2},
      {"1e", 1},
      {"1e+", 1},
      {"1ex", 1},
      {"1,5", 1},
      {"$5", 0},
      {"1E03", 1000},
      {"0010", 10},
      {"00A1", 0},
      {"1e-400", 0},
      {"& H10", 16},
      {"0.1", 0.1},
      {"12345678901234567890", 12345678901234567890.0},
  };
  for (const Case& c : cases) {
    // The comparison is exact, with no tolerance, but it takes -0.0 and 0.0 as equal.
    EXPECT_EQ(readNumericPrefix(c.text), c.want) << '"' << c.text << '"';
  }
}

// Decimal overflow gives an infinity and underflow gives zero; neither is a failure, unlike an
// oversized radix form.
TEST(NumberOps, ReadNumericPrefixEdgeValues) {
  EXPECT_EQ(readNumericPrefix("1e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(readNumericPrefix("-1e400"), -std::numeric_limits<double>::infinity());
  // This exponent does not fit in 64 bits, so a reader that let it wrap would get a wrong result.
  EXPECT_EQ(readNumericPrefix("1e99999999999999999999"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(readNumericPrefix("0e99999"), 0.0);
  // Digits and exponent count together: this is 1e394, still too large, and the next line is
  // 1e-395, too small for even a subnormal double.
  EXPECT_EQ(readNumericPrefix("0.000001e400"), std::numeric_limits<double>::infinity());
  EXPECT_EQ(readNumericPrefix("100000e-400"), 0.0);
  // The nearest double, as a correctly rounding reader gives it.
  EXPECT_EQ(readNumericPrefix("0.30000000000000004"), 0.30000000000000004);
  EXPECT_EQ(readNumericPrefix(std::string(400, '0') + "1.5"), 1.5);
  // Needs signbit because -0.0 == 0.0 would hide a lost sign.
  EXPECT_TRUE(std::signbit(readNumericPrefix("-0")));
}

// The first bad value is 2^32, written here as &H100000000 and as &O40000000000 (4 * 8^10). A
// blank between the digits does not hide the excess.
TEST(NumberOps, RadixFormsBeyond32BitsFail) {
  for (std::string_view text : {"&H100000000", "&HFFFFFFFFF", "&O40000000000", "&H1 00000000"}) {
    EXPECT_THROW(readNumericPrefix(text), RunFailure) << text;
  }
  // Leading zeros do not count towards the limit.
  EXPECT_EQ(readNumericPrefix("&H" + std::string(100, '0') + "1"), 1);
}

// The radix mark counts even with no digits after it, so "&H" has length 2 although its value is
// 0.
TEST(NumberOps, ReadablePrefixLength) {
  struct Case {
    std::string_view text;
    std::size_t want;
  } cases[] = {
      {"100", 3},   {"12ab", 2}, {"-1", 2}, {"2.5e3x", 5}, {"1e", 1},   {"1e+", 1},   {"5.", 2},
      {".5", 2},    {".", 0},    {"-", 0},  {"abc", 0},    {"", 0},     {"&HFFg", 4}, {"&H", 2},
      {"&O789", 3}, {"&X1", 0},  {"&", 0},  {"1d-2.", 4},  {"0x10", 1}, {"+-1", 0},   {"1,5", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(readablePrefixLength(c.text), c.want) << c.text;
}

// Ties go to the even neighbour, and the range applies after rounding: 2147483647.4 fits,
// 2147483647.5 becomes 2147483648 and fails, while -2147483648.5 rounds to the lowest int32 and
// passes.
TEST(NumberOps, Rounding) {
  struct Case {
    double x;
    std::int32_t want;
  } cases[] = {
      {2.5, 2},
      {3.5, 4},
      {-2.5, -2},
      {-3.5, -4},
      {0.5, 0},
      {1.5, 2},
      {-0.4, 0},
      {2.4999, 2},
      {2.5001, 3},
      {-1, -1},
      {1e3, 1000},
      {2147483647, 2147483647},
      {-2147483648.0, -2147483647 - 1},
      {2147483647.4, 2147483647},
      {-2147483648.5, -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(toInt32Rounded(c.x), c.want) << c.x;
  for (double x :
       {2147483647.5, 2147483648.0, -2147483649.0, 5e9, std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(toInt32Rounded(x), RunFailure) << x;
  }
}

// Again rounding comes first: -0.4 becomes 0 and passes, -0.6 becomes -1 and fails, and the tie
// 255.5 goes to 256 and fails.
TEST(NumberOps, ByteRounding) {
  EXPECT_EQ(toByteRounded(-0.4), 0);
  EXPECT_EQ(toByteRounded(0.5), 0);
  EXPECT_EQ(toByteRounded(1.5), 2);
  EXPECT_EQ(toByteRounded(255.4), 255);
  EXPECT_EQ(toByteRounded(254.5), 254);
  for (double x : {255.5, 256.0, -0.6, -1.0, 1e10, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(toByteRounded(x), RunFailure) << x;
  }
}

// The number is rounded as above, then its 32-bit two's complement pattern is written without
// leading zeros, so -256 gives FFFFFF00.
TEST(NumberOps, FormatHex) {
  struct Case {
    double x;
    std::string_view want;
  } cases[] = {
      {100, "64"},
      {1000, "3E8"},
      {2.5, "2"},
      {3.5, "4"},
      {-1, "FFFFFFFF"},
      {0, "0"},
      {-0.0, "0"},
      {255, "FF"},
      {-256, "FFFFFF00"},
      {2147483647, "7FFFFFFF"},
      {-2147483648.0, "80000000"},
      {0x123456, "123456"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatHex(c.x), c.want) << c.x;
  EXPECT_THROW(formatHex(5e9), RunFailure);
  EXPECT_THROW(formatHex(std::numeric_limits<double>::infinity()), RunFailure);
}

// The fast paths for common forms must read exactly as the general reading,
// failures included.
TEST(NumberOps, FastPathsMatchTheGeneralReading) {
  std::vector<std::string> texts;
  // Every ordered triple is joined; the empty piece brings in single pieces and pairs too.
  const char* const pieces[] = {"",
                                "0",
                                "1",
                                "9",
                                "12",
                                "-",
                                "+",
                                " ",
                                "\t",
                                ".",
                                "e",
                                "E3",
                                "d2",
                                "&H",
                                "&h",
                                "&O",
                                "F",
                                "f",
                                "G",
                                "x",
                                "FFFF",
                                "8000",
                                "123456789012345",
                                "1234567890123456",
                                ",",
                                "#",
                                "\n",
                                "7F"};
  for (const char* a : pieces) {
    for (const char* b : pieces) {
      for (const char* c : pieces) texts.push_back(std::string(a) + b + c);
    }
  }
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::uint64_t state = 12345;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    // The state advances before each draw, the length's included.
    const auto next = [&state](unsigned below) {
      // Unsigned arithmetic wraps modulo 2^64 by definition. The draw uses the high bits, as the
      // low bits of such a generator repeat quickly.
      state = state * 6364136223846793005u + 1442695040888963407u;
      return static_cast<unsigned>((state >> 33) % below);
    };
    const unsigned length = next(12);
    // The literal holds 28 characters, so index 28 is its closing NUL and NULs occur in the texts
    // too. Keep the bound in step with the literal.
    for (unsigned k = 0; k < length; ++k) text.push_back("0123456789-+.eEdDhH&Oo xXaF\t"[next(29)]);
    texts.push_back(text);
  }
  for (const std::string& text : texts) {
    double fast = 0, general = 0;
    bool fastFailed = false, generalFailed = false;
    try {
      fast = readNumericPrefix(text);
    } catch (const RunFailure&) {
      fastFailed = true;
    }
    try {
      general = readNumericPrefixGeneral(text);
    } catch (const RunFailure&) {
      generalFailed = true;
    }
    // Failures are compared first, since after a throw the values are still their initial 0.
    ASSERT_EQ(fastFailed, generalFailed) << '"' << text << '"';
    if (!fastFailed) {
      ASSERT_EQ(std::signbit(fast), std::signbit(general)) << '"' << text << '"';
      ASSERT_TRUE(fast == general || (std::isnan(fast) && std::isnan(general)))
          << '"' << text << '"';
    }
  }
}

}  // namespace
}  // namespace fabset::textops
