#include "compiler/parameter_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::compiler {
namespace {

using Bytes = std::array<std::uint8_t, 4>;

TEST(ParameterRecord, EncodesLines) {
  struct Case {
    std::string_view line;
    Bytes want;
  } cases[] = {
      {":1:speed=100", {0x64, 0x00, 0x00, 0x01}},
      {":2:mask=0x1F   # low bits", {0x1F, 0x00, 0x00, 0x02}},
      {":3:big=0X123456789", {0x89, 0x67, 0x45, 0x03}},
      {":4:neg=-1", {0xFF, 0xFF, 0xFF, 0x04}},
      {":5:half=2.5", {0x02, 0x00, 0x00, 0x05}},
      {":6:sp= 0x10", {0x00, 0x00, 0x00, 0x06}},
      // A tab before the value has become two blanks by now: also decimal.
      {":6:tab=  0x10", {0x00, 0x00, 0x00, 0x06}},
      {":7:empty=", {0x00, 0x00, 0x00, 0x07}},
      {":8:e=1e3", {0xE8, 0x03, 0x00, 0x08}},
      {":9:h=&HFF", {0xFF, 0x00, 0x00, 0x09}},
      {":1:g=0xGG", {0x00, 0x00, 0x00, 0x01}},
      {":1:g=0x1G", {0x01, 0x00, 0x00, 0x01}},
      {":1:g=0xG1", {0x00, 0x00, 0x00, 0x01}},
      {":name=5", {0x05, 0x00, 0x00, 0x00}},
      {":1.5:x=1", {0x01, 0x00, 0x00, 0x02}},
      {":2.5:x=1", {0x01, 0x00, 0x00, 0x02}},
      {":255:x=0xABCDEF", {0xEF, 0xCD, 0xAB, 0xFF}},
      {":1:x=12ab", {0x0C, 0x00, 0x00, 0x01}},
      {":1:x=7 # one # two", {0x07, 0x00, 0x00, 0x01}},
      {":1:x=0x12#34", {0x12, 0x00, 0x00, 0x01}},
      {":1:x=16777216", {0x00, 0x00, 0x00, 0x01}},
      {":1:x=-8388608", {0x00, 0x00, 0x80, 0x01}},
      {":1:x=0x", {0x00, 0x00, 0x00, 0x01}},
      {":1:x=0x1F   ", {0x1F, 0x00, 0x00, 0x01}},
      {":1:x=2147483647", {0xFF, 0xFF, 0xFF, 0x01}},
      {":1:x==5", {0x00, 0x00, 0x00, 0x01}},
      {":1:a:b=5", {0x05, 0x00, 0x00, 0x01}},
      {":&H10:x=1", {0x01, 0x00, 0x00, 0x10}},
      {": 1 : x = 5", {0x05, 0x00, 0x00, 0x01}},
  };
  std::string scratch;
  for (const Case& c : cases) {
    EXPECT_EQ(encodeParameterLine(c.line, scratch).bytes, c.want) << c.line;
  }
}

TEST(ParameterRecord, MalformedLinesFail) {
  for (std::string_view line : {
           ":1:nameonly",       // no "="
           ":",                 // no "=" at all
           ":x=1:2",            // "=" before the second ":"
           ":1:x#=5",           // "#" before "="
           ":1#:x=5",           // "#" before "="
           ":1:x=5E9",          // value beyond 32 bits
           ":1:x=1e400",        // value beyond any range
           ":1:x=&H100000000",  // radix value beyond 32 bits
           ":5E9:x=1",          // tag beyond 32 bits
           ":300:x=1",          // tag beyond a byte
           ":-1:x=1",           // negative tag
           ":255.5:x=1",        // tag rounds to 256
       }) {
    std::string scratch;
    try {
      encodeParameterLine(line, scratch);
      ADD_FAILURE() << "no failure for " << line;
    } catch (const textops::RunFailure& failure) {
      EXPECT_EQ(failure.status, textops::ExitStatus::kBadSettings) << line;
    }
  }
}

// The encoding step by step as the settings format defines it, with every
// text built by concatenation: the reference the streamlined encoder must
// match byte for byte and failure for failure.
ParameterRecord literalEncoding(std::string_view line) {
  using namespace textops;
  const std::string m = std::string(line) + "#2";
  const std::ptrdiff_t c = findText(2, m, ":");
  const std::int32_t tag = toInt32Rounded(readNumericPrefixGeneral(midText(m, 2, c)));
  const std::ptrdiff_t e = findText(2, m, "=");
  trimRightBlanks(midText(m, c + 1, e - c - 1));
  const std::ptrdiff_t s = findText(2, m, "#");
  std::string value(trimRightBlanks(midText(m, e + 1, s - e - 1)));
  value = replaceAll(value, "X", "x");
  if (leftText(value, 2) == "0x") {
    value = std::string(rightText(value, static_cast<std::ptrdiff_t>(value.size()) - 2));
  } else {
    value = formatHex(readNumericPrefixGeneral(value));
  }
  value = std::string(rightText("000000" + value, 6));
  ParameterRecord record;
  for (int i = 2; i <= 6; i += 2) {
    const std::string pair(leftText(rightText(value, i), 2));
    record.bytes[static_cast<std::size_t>(i / 2 - 1)] =
        toByteRounded(readNumericPrefixGeneral("&H" + pair));
  }
  record.bytes[3] = toByteRounded(tag);
  return record;
}

TEST(ParameterRecord, MatchesTheStepByStepEncoding) {
  std::vector<std::string> lines;
  std::uint64_t state = 2024;
  auto pick = [&state](std::string_view from, int most) {
    std::string text;
    state = state * 6364136223846793005u + 1442695040888963407u;
    const int length = static_cast<int>((state >> 33) % static_cast<unsigned>(most + 1));
    for (int k = 0; k < length; ++k) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      text.push_back(from[(state >> 33) % from.size()]);
    }
    return text;
  };
  // Mostly well-formed lines with odd tags and values, some with stray separators.
  const std::string_view digits = "0123456789.-+eE ";
  const std::string_view valueChars = "0123456789xXaAfFgG-+ .eEdD&HhOo\xE9";
  for (int i = 0; i < 50000; ++i) {
    std::string line = ":" + pick(digits, 4) + pick(":", 1) + pick("abc:=", 3) + "=" +
                       pick(valueChars, 12) + pick(" ", 2) + pick("#=:", 1) + pick("x#", 3);
    lines.push_back(line);
  }
  for (const char* line : {":1:x=0x123456789", ":1:x=0X1", ":1:x=0x12345", ":1:x=-0x5",
                           ":1:x=0xABCDEFX", ":1:x=X", ":1:x=0", ":1:x=#", ":1:x= 7 #", ":1:x"}) {
    lines.push_back(line);
  }
  std::string scratch;
  std::size_t encoded = 0;
  for (const std::string& line : lines) {
    std::optional<Bytes> fast, literal;
    try {
      fast = encodeParameterLine(line, scratch).bytes;
    } catch (const textops::RunFailure&) {
    }
    try {
      literal = literalEncoding(line).bytes;
    } catch (const textops::RunFailure&) {
    }
    ASSERT_EQ(fast, literal) << line;
    encoded += fast.has_value();
  }
  // Enough lines get through to compare their bytes, not only their failures.
  EXPECT_GT(encoded, lines.size() / 4);
}

TEST(ParameterRecord, WriteNeedsAnOpenModule) {
  OutputPublisher publisher;
  FileSlot empty(publisher);
  std::string scratch;
  const ParameterRecord record = encodeParameterLine(":1:x=1", scratch);
  EXPECT_THROW(writeParameterRecord(record, empty), textops::RunFailure);
}

}  // namespace
}  // namespace fabset::compiler
