// The fast path against the general encoding, over many generated lines:
// where the fast path answers, the general encoding of the normalised line
// gives the same record; where the general encoding fails, the fast path
// declines.
#include "compiler/parameter_fast_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "compiler/parameter_fast_path_reading.h"
#include "compiler/parameter_record.h"
#include "compiler/settings_line.h"
#include "compiler/settings_reading.h"
#include "parameter_cases.h"

namespace fabset::compiler {
namespace {

using Bytes = std::array<std::uint8_t, 4>;

struct Generator {
  std::uint64_t state = 7;
  unsigned below(unsigned n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<unsigned>((state >> 33) % n);
  }
  std::string pick(std::string_view from, unsigned most) {
    std::string text(below(most + 1), ' ');
    for (char& c : text) c = from[below(static_cast<unsigned>(from.size()))];
    return text;
  }
  // `n` digits of `from`, the first of `first` (when given).
  std::string digits(std::string_view from, unsigned n, std::string_view first = {}) {
    std::string text;
    for (unsigned i = 0; i < n; ++i) {
      const std::string_view pool = i == 0 && !first.empty() ? first : from;
      text += pool[below(static_cast<unsigned>(pool.size()))];
    }
    return text;
  }
  // A number at a limit the fast path checks, one short of it or one past:
  // 8 whole and 8 fraction digits, 15 hexadecimal ones; fractions a hair
  // from one half, where a ninth digit taken would round as a tie.
  std::string atALimit() {
    const unsigned length = 7 + below(3);  // 7, 8 or 9
    switch (below(4)) {
      case 0:
        return digits("0123456789", length, "123456789");
      case 1:
        return std::to_string(below(10)) + "." + digits("0123456789", length);
      case 2:
        return std::to_string(below(10)) + "." + pick("45", 1) + std::string(length - 2, '0') +
               pick("019", 1);
      default:
        return "0x" + digits("0123456789abcdefABCDEF", 14 + below(3));
    }
  }
  std::string number() {
    if (below(7) == 0) return atALimit();
    switch (below(6)) {
      case 0:
        return std::to_string(below(100000));
      case 1:
        return "-" + std::to_string(below(5000));
      case 2:
        return std::to_string(below(1000)) + "." + pick("0123456789", 4);
      case 3:
        return pick("0", 2) + pick("xX", 1) + pick("0123456789abcdefABCDEF", 9);
      case 4:
        return pick("+-", 1) + pick("0123456789", 17) + pick(".", 1) + pick("0123456789", 6);
      default:
        return pick("0123456789.-+eExXaAgG &Hh\t", 8);
    }
  }
  // A parameter line as it may stand in a settings file, indentation
  // included: half of them well-formed, half with stray characters anywhere.
  std::string line() {
    if (below(2) == 0) {
      return pick(" \t", 2) + ":" + std::to_string(below(256)) + ":" + pick("abcdef", 6) + "=" +
             number() + (below(2) == 0 ? pick(" ", 3) + "# " + pick("abc\t#=:", 6) : "");
    }
    std::string text = pick(" \t", 3) + ":";
    text += below(4) == 0 ? pick("0123456789 .+-:#=\t", 5) : std::to_string(below(300));
    text += pick(":", 1) + pick("abc:\t #=", 4) + pick("=", 1) + number();
    text += pick(" \t", 3) + pick("#", 1) + pick("x#=:\t ", 4);
    return text;
  }
};

// A line's traits, field by field, to compare.
std::array<std::uint8_t, 6> fieldsOf(const CommonLineTraits& traits) {
  return {traits.length, traits.flags, traits.colon, traits.tagEnd, traits.equals, traits.end};
}

// The fast path reads on after a line, as it stands in the reader's buffer:
// its terminator, then other bytes (here digits, which must not be taken for
// part of the line).
// Every implementation is held to the same answers, and the run of lines to
// the answer for each line: the line is read alone, and as the second of
// three lines of the same kind in one run.
bool fast(const std::string& raw, ParameterRecord& record, FastPathLevel level,
          CommonLineTraits* traits = nullptr) {
  const std::string after =
      "\r\n0123456789abcdefghijklmnopqrstuvwxyz0123456789abcdefghijklmnopqrstuvwxyz";
  const std::string padded = raw + after;
  const unsigned length = encodeCommonParameterLineAt(padded.data(), record, level);
  EXPECT_TRUE(length == 0 || length == raw.size() + 2) << raw;
  const std::string before = ":9:first=0x7\n";
  const std::string three = before + raw + "\r\n" + raw + after;
  std::uint8_t records[12] = {};
  const EncodedLines run = encodeCommonParameterLines(
      three.data(), three.data() + three.size() - kFastPathWindow - 1, records, 3, level);
  const std::size_t expected = length == 0 ? 1 : 3;
  EXPECT_EQ(run.lines, expected) << raw;
  EXPECT_EQ(run.length, length == 0 ? before.size() : three.size() - after.size() + 2) << raw;
  if (length != 0 && run.lines == 3) {
    EXPECT_TRUE(std::equal(record.bytes.begin(), record.bytes.end(), records + 4)) << raw;
    EXPECT_TRUE(std::equal(record.bytes.begin(), record.bytes.end(), records + 8)) << raw;
  }
  // With the lines' traits, the same lines and records; each line's length
  // with its terminator.
  std::uint8_t again[12] = {};
  CommonLineTraits told[3] = {};
  const EncodedLines withTraits = encodeCommonParameterLines(
      three.data(), three.data() + three.size() - kFastPathWindow - 1, again, 3, level, told);
  EXPECT_EQ(withTraits.lines, run.lines) << raw;
  EXPECT_EQ(withTraits.length, run.length) << raw;
  EXPECT_TRUE(std::equal(records, records + 4 * run.lines, again)) << raw;
  EXPECT_EQ(told[0].length, before.size()) << raw;
  if (length != 0 && run.lines == 3) {
    EXPECT_EQ(told[1].length, length) << raw;
    EXPECT_EQ(fieldsOf(told[2]), fieldsOf(told[1])) << raw;
    if (traits != nullptr) *traits = told[1];
  }
  return length != 0;
}

// The implementations this build holds and this processor runs.
std::vector<FastPathLevel> levels() {
  std::vector<FastPathLevel> found;
  for (FastPathLevel level : {FastPathLevel::kPortable, FastPathLevel::kSse2, FastPathLevel::kAvx2,
                              FastPathLevel::kAvx512}) {
    if (fastPathLevelAvailable(level)) found.push_back(level);
  }
  return found;
}

std::optional<Bytes> general(const std::string& raw) {
  std::string storage, scratch;
  const ParameterReading reading =
      readParameterLine(compiler::normaliseLine(raw, storage), scratch);
  if (!reading.ok) return std::nullopt;
  return reading.record.bytes;
}

TEST(ParameterFastPath, AgreesWithTheGeneralEncoding) {
  Generator generator;
  std::size_t answered = 0;
  const std::size_t lines = 200000;
  // Lines at the edges of the fast path's forms first: sixteen digits, where
  // a double no longer holds every integer, the rounding ties, the limits.
  const std::vector<std::string> edges = {
      ":1:x=99999998.50000001", ":1:x=99999999.5", ":1:x=0.5",       ":1:x=1.5",       ":1:x=-2.5",
      ":1:x=16777216",          ":1:x=-99999999",  ":1:x=0x1000000", ":1:x=00000000.5"};
  const std::vector<FastPathLevel> all = levels();
  for (std::size_t i = 0; i < lines + edges.size(); ++i) {
    const std::string raw = i < edges.size() ? edges[i] : generator.line();
    ParameterRecord record;
    CommonLineTraits traits{};
    const bool answer = fast(raw, record, all.front(), &traits);
    // Every implementation answers as the plainest does, with the same traits.
    for (FastPathLevel level : all) {
      ParameterRecord other;
      CommonLineTraits otherTraits{};
      ASSERT_EQ(fast(raw, other, level, &otherTraits), answer)
          << "[" << raw << "] level " << static_cast<unsigned>(level);
      if (answer) {
        ASSERT_EQ(other.bytes, record.bytes)
            << "[" << raw << "] level " << static_cast<unsigned>(level);
        ASSERT_EQ(fieldsOf(otherTraits), fieldsOf(traits))
            << "[" << raw << "] level " << static_cast<unsigned>(level);
      }
    }
    if (!answer) continue;
    ++answered;
    const std::optional<Bytes> expected = general(raw);
    ASSERT_TRUE(expected.has_value()) << "the general encoding refuses [" << raw << "]";
    ASSERT_EQ(record.bytes, *expected) << "[" << raw << "]";
  }
  // Enough lines are answered to compare records, and enough declined.
  EXPECT_GT(answered, lines / 5);
  EXPECT_LT(answered, lines * 9 / 10);
}

// A line the fast path takes reads for check, from the parts the fast path
// found, as the general reading reads it: its parts, its record and its
// notes, or it is left to that reading; and the fast path's traits of the
// line tell which, and whether a fraction is rounded (at every level: the
// levels' traits agree field by field).
TEST(ParameterFastPath, CommonLinesNoteWhatTheGeneralReadingNotes) {
  Generator generator;
  std::size_t read = 0, left = 0, noted = 0;
  const std::vector<std::string> edges = {":1:x=2.5",
                                          ":1:x=2.0",
                                          ":1:x=5.",
                                          ":1:x=.5",
                                          ":1:x=-.5",
                                          ":1:x=0.50",
                                          ":1:x=-9000000",
                                          ":1:x=20000000",
                                          ":1:x=0x",
                                          ":1:x=0x1234567",
                                          ":1:x=0x0000001F",
                                          ":7:a:b\tc=5#",
                                          "\t :12:n=1.25   # a\tb",
                                          ":1:x=-0.0",
                                          ":1:x=+4.5"};
  for (std::size_t i = 0; i < 200000 + edges.size(); ++i) {
    const std::string raw = i < edges.size() ? edges[i] : generator.line();
    ParameterRecord record;
    CommonLineTraits traits{};
    if (!fast(raw, record, levels().back(), &traits)) continue;
    LineReading common, general;
    std::string storage, scratch;
    readSettingsLine(raw, general, storage, scratch, true);
    const bool readAsCommon = readCommonLine(raw, record, traits, common);
    ASSERT_EQ((traits.flags & kLeftToGeneralReading) == 0, readAsCommon) << raw;
    if (!readAsCommon) {
      ++left;
      continue;
    }
    ASSERT_EQ((traits.flags & kRoundedFraction) != 0, !common.notes.empty()) << raw;
    ++read;
    noted += !common.notes.empty();
    const ParameterReading& a = common.parameter;
    const ParameterReading& b = general.parameter;
    ASSERT_EQ(common.kind, general.kind) << raw;
    ASSERT_TRUE(a.ok && b.ok) << raw;
    EXPECT_EQ(a.colon, b.colon) << raw;
    EXPECT_EQ(a.equals, b.equals) << raw;
    EXPECT_EQ(a.valueEnd, b.valueEnd) << raw;
    EXPECT_EQ(a.tag, b.tag) << raw;
    EXPECT_EQ(a.record.bytes, b.record.bytes) << raw;
    // The text agrees up to the value's end, where every part and note lies.
    EXPECT_EQ(common.text.substr(0, a.valueEnd), general.text.substr(0, b.valueEnd)) << raw;
    ASSERT_EQ(common.notes.size(), general.notes.size()) << raw;
    for (std::size_t k = 0; k < common.notes.size(); ++k) {
      EXPECT_EQ(common.notes[k].trap, general.notes[k].trap) << raw;
      EXPECT_EQ(common.notes[k].from, general.notes[k].from) << raw;
      EXPECT_EQ(common.notes[k].to, general.notes[k].to) << raw;
      EXPECT_EQ(common.notes[k].number, general.notes[k].number) << raw;
      EXPECT_EQ(common.notes[k].part, general.notes[k].part) << raw;
    }
  }
  // Most lines are read so, with notes among them; some are left.
  EXPECT_GT(read, 20000u);
  EXPECT_GT(noted, 1000u);
  EXPECT_GT(left, 100u);
}

// The common shapes are answered; every other line is answered exactly or
// declined, and every line the general encoding refuses is declined.
TEST(ParameterFastPath, AnswersTheCommonShapes) {
  for (FastPathLevel level : levels()) {
    SCOPED_TRACE(static_cast<unsigned>(level));
    for (const auto& c : fabset::testing::kEncodedLines) {
      ParameterRecord record;
      const bool answered = fast(std::string(c.line), record, level);
      if (c.common) {
        EXPECT_TRUE(answered) << c.line;
      }
      if (answered) {
        EXPECT_EQ(record.bytes, c.bytes) << c.line;
      }
    }
    // One past each limit the fast path checks: left to the general
    // encoding, which answers them.
    for (std::string_view line :
         {":1:x=123456789", ":1:x=1.123456789", ":1:x=2.500000001", ":1:x=0x123456789ABCDEF0",
          ":1:x=0x0000000000000001", ":0001:x=1"}) {
      ParameterRecord record;
      EXPECT_TRUE(general(std::string(line)).has_value()) << line;
      EXPECT_FALSE(fast(std::string(line), record, level)) << line;
    }
    for (std::string_view line : {":256:x=1", ":1:x=2147483648", ":1#:x=1", ":1:x#=1", ":1:x",
                                  ":1:x=5E9", ":300:x=1", ":-1:x=1"}) {
      ParameterRecord record;
      EXPECT_FALSE(general(std::string(line)).has_value()) << line;
      EXPECT_FALSE(fast(std::string(line), record, level)) << line;
    }
    // Lines of other kinds are no parameter lines at all.
    for (std::string_view line : {"[FAB0001]", "# :1:x=1", "x:1:x=1"}) {
      ParameterRecord record;
      EXPECT_FALSE(fast(std::string(line), record, level)) << line;
    }
  }
}

// The records and lengths of the runs of lines that `level` reads from
// `text` (which ends with kFastPathWindow + 1 LFs, past the lines' bytes),
// `capacity` lines at most a run, taking each declined line the general way
// and reading on after it, and the lines' traits, each run read again for
// them. Checks that no run writes past its records or traits, and that the
// run with traits takes the same lines, each as long as its traits say.
struct Runs {
  std::vector<std::uint8_t> records;
  std::vector<std::size_t> lengths;
  std::vector<std::array<std::uint8_t, 6>> traits;
};

Runs readRuns(const std::string& text, std::size_t capacity, FastPathLevel level,
              std::size_t limitAt = SIZE_MAX) {
  const char* limit = text.data() + std::min(limitAt, text.size() - kFastPathWindow - 1);
  Runs runs;
  std::vector<std::uint8_t> records(4 * capacity, 0xEE), again(4 * capacity, 0xEE);
  std::vector<CommonLineTraits> traits(capacity + 1,
                                       CommonLineTraits{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
  const char* at = text.data();
  while (at < limit) {
    const EncodedLines run = encodeCommonParameterLines(at, limit, records.data(), capacity, level);
    EXPECT_LE(run.lines, capacity);
    runs.records.insert(runs.records.end(), records.begin(),
                        records.begin() + static_cast<std::ptrdiff_t>(4 * run.lines));
    // Nothing written past the records it took.
    EXPECT_TRUE(std::all_of(records.begin() + static_cast<std::ptrdiff_t>(4 * run.lines),
                            records.end(), [](std::uint8_t byte) { return byte == 0xEE; }));
    const EncodedLines withTraits =
        encodeCommonParameterLines(at, limit, again.data(), capacity, level, traits.data());
    EXPECT_EQ(withTraits.lines, run.lines);
    EXPECT_EQ(withTraits.length, run.length);
    EXPECT_TRUE(std::equal(records.begin(), records.end(), again.begin()));
    std::size_t length = 0;
    for (std::size_t k = 0; k < withTraits.lines; ++k) {
      length += traits[k].length;
      runs.traits.push_back(fieldsOf(traits[k]));
    }
    EXPECT_EQ(length, run.length);
    EXPECT_EQ(traits[withTraits.lines].length, 0xEE);
    std::fill(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(4 * run.lines), 0xEE);
    std::fill(again.begin(), again.end(), 0xEE);
    std::fill(traits.begin(), traits.end(), CommonLineTraits{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
    runs.lengths.push_back(run.length);
    at += run.length;
    // Past a declined line, as the general way takes it.
    if (run.lines < capacity) {
      while (at < limit && *at != '\r' && *at != '\n') ++at;
      if (at < limit) at += (at[0] == '\r' && at[1] == '\n') ? 2 : 1;
    }
  }
  return runs;
}

// Whether this build holds `level` and the processor has what it needs, as
// the processor itself tells (not glibc, whose tunables can hide features).
bool processorRuns(FastPathLevel level) {
#define FABSET_TEST_HAS(name, feature) &&__builtin_cpu_supports(name)
  switch (level) {
#if defined(FABSET_FAST_PATH_AVX512)
    case FastPathLevel::kAvx512:
      return true FABSET_AVX512_NEEDS(FABSET_TEST_HAS, FABSET_TEST_HAS);
#endif
#if defined(FABSET_FAST_PATH_AVX2)
    case FastPathLevel::kAvx2:
      return true FABSET_AVX2_NEEDS(FABSET_TEST_HAS, FABSET_TEST_HAS);
#endif
#if defined(FABSET_FAST_PATH_SSE2)
    case FastPathLevel::kSse2:
      return true;
#endif
    default:
      return level == FastPathLevel::kPortable;
  }
#undef FABSET_TEST_HAS
}

// Each implementation but the plainest, as a test of its own: one this
// build lacks or this processor cannot run is reported as skipped. One the
// processor has but the run does not offer fails, so that no level goes
// untested on a machine that has it, unless glibc's tunables took its
// features away on purpose.
class FastPathLevels : public ::testing::TestWithParam<FastPathLevel> {
 protected:
  void SetUp() override {
    if (fastPathLevelAvailable(GetParam())) return;
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const bool hidden = tunables != nullptr && std::strstr(tunables, "hwcaps") != nullptr;
    if (processorRuns(GetParam()) && !hidden) {
      FAIL() << "the processor has this level, but the fast path does not offer it";
    }
    GTEST_SKIP() << "this level is not in this build or not on this processor";
  }
};

// Long runs of lines, as the reader's buffer holds them: every implementation
// takes the same lines and gives the same records as the plainest, whatever
// mix of lines it meets, with every kind of terminator, up to the end of
// what it may read and within the room it is given.
TEST_P(FastPathLevels, RunsOfLinesAgree) {
  const FastPathLevel level = GetParam();
  Generator generator;
  // The first rounds: a group of 8 or 16 lines whose last line's terminator
  // ends at the last byte of the 384 or 512 bytes after the run's start, or
  // around it: at the end of a 64-byte word of the bytes a run marks, CR LF
  // split by it, and at the end of a group of lines read side by side.
  constexpr unsigned kEdgeRounds = 120;
  for (unsigned round = 0; round < kEdgeRounds + 200; ++round) {
    std::string text;
    if (round < kEdgeRounds) {
      const unsigned before = round < kEdgeRounds / 2 ? 7 : 15;
      const unsigned room = before == 7 ? 320 : 448;
      static const char* const kEnds[] = {"\r\n", "\n", "\r"};
      const char* const ends = kEnds[round % 3];
      for (unsigned i = 0; i < before; ++i) {
        std::string line = ":" + std::to_string(i) + ":x=" + std::to_string(round) + " #";
        line.resize(room / before - std::string(ends).size() + (i == 0 ? room % before : 0), 'c');
        text += line + ends;
      }
      std::string line = ":9:y=0x" + std::to_string(round) + " #";
      line.resize(kFastPathWindow - 3 + round / 3 % 5, 'c');
      text += line + ends + ":1:z=1" + ends + ":2:z=2" + ends;
    }
    const unsigned lines = round < kEdgeRounds ? 0 : 1 + generator.below(300);
    // Mostly lines the fast path answers, as in a settings file, some not.
    const unsigned declined = generator.below(4) == 0 ? 2 : 40;
    for (unsigned i = 0; i < lines; ++i) {
      std::string line = generator.below(declined) == 0
                             ? generator.line()
                             : ":" + std::to_string(generator.below(256)) + ":p" +
                                   std::to_string(i) + "=" + generator.number() +
                                   (generator.below(5) == 0 ? "  # c" : "");
      // A comment that takes the line's end to the last bytes the fast
      // path looks at, or just past them.
      if (generator.below(8) == 0 && line.size() < 40) {
        line += " #";
        line.resize(kFastPathWindow - 3 + generator.below(5), 'c');
      }
      text += line;
      static const char* const kEnds[] = {"\r\n", "\n", "\r"};
      text += kEnds[generator.below(3)];
    }
    text += std::string(kFastPathWindow + 1, '\n');
    const std::size_t capacity = round < kEdgeRounds ? 16 + round % 2 : 1 + generator.below(40);
    const Runs expected = readRuns(text, capacity, FastPathLevel::kPortable);
    const Runs got = readRuns(text, capacity, level);
    ASSERT_EQ(got.records, expected.records) << "round " << round;
    ASSERT_EQ(got.lengths, expected.lengths) << "round " << round;
    ASSERT_EQ(got.traits, expected.traits) << "round " << round;
  }
}

// Runs of thousands of lines in one call, as a run reads a whole buffer:
// the same records as the plainest implementation's, whether the lines are
// as short as a parameter line can be, of every length, or near the
// longest the fast path takes, with every kind of terminator and now and
// then a line declined.
TEST_P(FastPathLevels, LongRunsAgree) {
  const FastPathLevel level = GetParam();
  Generator generator;
  static const char* const kEnds[] = {"\r\n", "\n", "\r"};
  for (unsigned round = 0; round < 60; ++round) {
    const unsigned shape = round % 3;
    std::string text;
    const unsigned lines = 1000 + generator.below(3000);  // fewer than a run may take
    for (unsigned i = 0; i < lines; ++i) {
      std::string line;
      if (generator.below(500) == 0) {
        line = generator.line();
      } else if (shape == 0) {
        line =
            ":" + std::to_string(generator.below(10)) + ":a=" + std::to_string(generator.below(10));
      } else {
        static const char* const kPrefixes[] = {"", "-", "0x", "0x"};
        const unsigned kind = generator.below(4);
        line = ":" + std::to_string(generator.below(256)) + ":p" + std::to_string(i) + "=" +
               kPrefixes[kind] +
               (kind >= 2 ? generator.pick("0123456789ABCDEF", 5) + "0"
                          : std::to_string(generator.below(100000))) +
               (kind == 1 ? "." + std::to_string(generator.below(10)) : "");
        if (shape == 2 || generator.below(4) == 0) {
          line += " #";
          line.resize(kFastPathWindow - 8 + generator.below(9), 'c');
        }
      }
      text += line;
      text += kEnds[round / 3 % 4 == 3 ? generator.below(3) : round / 3 % 4 % 3];
    }
    text += std::string(kFastPathWindow + 1, '\n');
    const Runs expected = readRuns(text, 4096, FastPathLevel::kPortable);
    // Most lines are answered: most runs are long.
    EXPECT_GT(expected.records.size() / 4, lines * 3 / 4);
    const Runs got = readRuns(text, 4096, level);
    ASSERT_EQ(got.records, expected.records) << "round " << round;
    ASSERT_EQ(got.lengths, expected.lengths) << "round " << round;
    ASSERT_EQ(got.traits, expected.traits) << "round " << round;
  }
}

// Wherever the bytes that may be read end, and whatever room for records a
// call has: the limit at every byte of a text of mixed lines (not only past
// its last line), the room from one record to more than a group's, and the
// same lines taken and records given as the plainest implementation's.
TEST_P(FastPathLevels, AgreeWhereverTheLimitAndTheRoomEnd) {
  const FastPathLevel level = GetParam();
  Generator generator;
  static const char* const kEnds[] = {"\r\n", "\n", "\r"};
  for (unsigned round = 0; round < 24; ++round) {
    std::string text;
    const unsigned lines = 20 + generator.below(40);
    for (unsigned i = 0; i < lines; ++i) {
      std::string line = generator.below(12) == 0 ? generator.line()
                                                  : ":" + std::to_string(generator.below(256)) +
                                                        ":p=" + generator.number();
      if (generator.below(6) == 0) {
        line += " #";
        line.resize(kFastPathWindow - 3 + generator.below(5), 'c');
      }
      text += line + kEnds[round % 4 == 3 ? generator.below(3) : round % 4];
    }
    text += std::string(kFastPathWindow + 1, '\n');
    const std::size_t lastLimit = text.size() - kFastPathWindow - 1;
    for (std::size_t limit = 0; limit <= lastLimit; ++limit) {
      const std::size_t capacity = limit % 5 == 4 ? 4096 : 1 + (limit + round) % 19;
      const Runs expected = readRuns(text, capacity, FastPathLevel::kPortable, limit);
      const Runs got = readRuns(text, capacity, level, limit);
      ASSERT_EQ(got.records, expected.records)
          << "round " << round << " limit " << limit << " capacity " << capacity;
      ASSERT_EQ(got.lengths, expected.lengths)
          << "round " << round << " limit " << limit << " capacity " << capacity;
      ASSERT_EQ(got.traits, expected.traits)
          << "round " << round << " limit " << limit << " capacity " << capacity;
    }
  }
}

std::string levelName(const ::testing::TestParamInfo<FastPathLevel>& info) {
  static const char* const kNames[] = {"portable", "sse2", "avx2", "avx512"};
  return kNames[static_cast<unsigned>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Implementations, FastPathLevels,
                         ::testing::Values(FastPathLevel::kSse2, FastPathLevel::kAvx2,
                                           FastPathLevel::kAvx512),
                         levelName);

}  // namespace
}  // namespace fabset::compiler
