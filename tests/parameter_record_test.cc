#include "compiler/parameter_record.h"

#include <gtest/gtest.h>

#include <optional>

#include "textops/run_failure.h"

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
           ":1:nameonly",            // no "="
           ":",                      // no "=" at all
           ":x=1:2",                 // "=" before the second ":"
           ":1:x#=5",                // "#" before "="
           ":1#:x=5",                // "#" before "="
           ":1:x=5E9",               // value beyond 32 bits
           ":1:x=1e400",             // value beyond any range
           ":1:x=&H100000000",       // radix value beyond 32 bits
           ":5E9:x=1",               // tag beyond 32 bits
           ":300:x=1",               // tag beyond a byte
           ":-1:x=1",                // negative tag
           ":255.5:x=1",             // tag rounds to 256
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

TEST(ParameterRecord, WriteNeedsAnOpenModule) {
  FileSlot empty;
  std::string scratch;
  const ParameterRecord record = encodeParameterLine(":1:x=1", scratch);
  EXPECT_THROW(writeParameterRecord(record, empty), textops::RunFailure);
}

}  // namespace
}  // namespace fabset::compiler
