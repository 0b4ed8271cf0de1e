/*
 * Pins down the text helpers at their edges, mostly with tables of input and expected result.
 * Positions count from one, so zero is free to mean "not found" in findText and is an invalid
 * start for midText. Lengths beyond the text are cut to what is there, while negative ones throw
 * RunFailure.
 */
#include "textops/text_ops.h"

#include <gtest/gtest.h>

#include "textops/run_failure.h"

namespace fabset::textops {
namespace {

TEST(TextOps, MidText) {
  struct Case {
    std::string_view s;
    std::ptrdiff_t start, n;
    std::string_view want;
  } cases[] = {
      {"abcdef", 2, 3, "bcd"}, {"abcdef", 1, 100, "abcdef"}, {"abc", 5, 2, ""}, {"abc", 4, 1, ""},
      {"abc", 2, 0, ""},       {"abc", 3, 1, "c"},           {"", 1, 1, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(midText(c.s, c.start, c.n), c.want) << c.s << " " << c.start << " " << c.n;
  }
}

TEST(TextOps, LeftAndRightText) {
  EXPECT_EQ(leftText("abcdef", 2), "ab");
  EXPECT_EQ(leftText("ab", 6), "ab");
  EXPECT_EQ(leftText("", 3), "");
  EXPECT_EQ(leftText("abc", 0), "");
  EXPECT_EQ(rightText("abcdef", 2), "ef");
  EXPECT_EQ(rightText("ab", 6), "ab");
  EXPECT_EQ(rightText("abc", 0), "");
}

TEST(TextOps, InvalidArgumentsFail) {
  // A start below one fails, whereas a start past the end, as in the cases above, just gives an
  // empty text.
  EXPECT_THROW(midText("abc", 0, 1), RunFailure);
  EXPECT_THROW(midText("abc", 1, -1), RunFailure);
  EXPECT_THROW(midText("abc", -3, 2), RunFailure);
  EXPECT_THROW(leftText("abc", -1), RunFailure);
  EXPECT_THROW(rightText("abc", -1), RunFailure);
  try {
    midText("abc", 0, 1);
  } catch (const RunFailure& failure) {
    EXPECT_EQ(failure.status, ExitStatus::kBadSettings);
  }
}

// The result counts from the start of s, not from the search start: looking for "bc" in "abcabc"
// from 3 gives 5.
TEST(TextOps, FindText) {
  struct Case {
    std::ptrdiff_t start;
    std::string_view s, t;
    std::ptrdiff_t want;
  } cases[] = {
      {2, ":1:x=5", ":", 3},  {1, ":1:x=5", ":", 1}, {2, ":x=5", ":", 0}, {2, "abcabc", "bc", 2},
      {3, "abcabc", "bc", 5}, {2, "aXa", "x", 0},    {7, "abc", "a", 0},  {2, "", "a", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(findText(c.start, c.s, c.t), c.want) << c.s << " " << c.t;
  }
}

TEST(TextOps, TrimOnlyBlanks) {
  EXPECT_EQ(trimLeftBlanks("  a b  "), "a b  ");
  EXPECT_EQ(trimRightBlanks("  a b  "), "  a b");
  EXPECT_EQ(trimLeftBlanks("   "), "");
  EXPECT_EQ(trimRightBlanks(""), "");
  EXPECT_EQ(trimLeftBlanks("\t a"), "\t a");
  EXPECT_EQ(trimRightBlanks("a\t"), "a\t");
}

TEST(TextOps, ReplaceAll) {
  EXPECT_EQ(replaceAll("0X1FX", "X", "x"), "0x1Fx");
  EXPECT_EQ(replaceAll("a\tb\t\t", "\t", "  "), "a  b    ");
  // Matches are taken from the left without overlap: the first two letters become b and the third
  // stays.
  EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
  EXPECT_EQ(replaceAll("", "a", "b"), "");
}

TEST(TextOps, CaseChangesOnlyAsciiLetters) {
  EXPECT_EQ(toUpperText("fab00a1"), "FAB00A1");
  EXPECT_EQ(toLowerText("FAB00A1"), "fab00a1");
  EXPECT_EQ(toUpperText("a-1_\xE0"), "A-1_\xE0");
  // @ and [ are the neighbours of A and Z in ASCII, so they catch a range that is one too wide.
  EXPECT_EQ(toLowerText("Z@[\xC0"), "z@[\xC0");
}

}  // namespace
}  // namespace fabset::textops
