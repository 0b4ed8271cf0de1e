#include "compiler/parameter_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "compiler/settings_line.h"
#include "parameter_cases.h"
#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::compiler {
namespace {

using Bytes = std::array<std::uint8_t, 4>;

TEST(ParameterRecord, EncodesLines) {
  // The lines as they stand in a settings file, normalised as a run does.
  std::string storage, scratch;
  for (const auto& c : fabset::testing::kEncodedLines) {
    EXPECT_EQ(encodeParameterLine(normaliseLine(c.line, storage), scratch).bytes, c.bytes)
        << c.line;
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
  fileio::OutputPublisher publisher;
  fileio::FileSlot empty(publisher);
  std::string scratch;
  const ParameterRecord record = encodeParameterLine(":1:x=1", scratch);
  EXPECT_THROW(writeParameterRecord(record, empty, 6), textops::RunFailure);
}

}  // namespace
}  // namespace fabset::compiler
