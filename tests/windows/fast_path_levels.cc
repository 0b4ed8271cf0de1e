// The fast path's levels against the plainest one, for a build without
// GoogleTest (the Windows cross-build, run under wine): texts of random
// parameter lines, every kind of line end, read in runs of every size, must
// give every level the same lines, records and traits. A level the
// processor has must be offered. Prints the levels compared; exits 1 on the
// first difference.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler/parameter_fast_path.h"
#include "compiler/parameter_fast_path_reading.h"

namespace {

using fabset::compiler::CommonLineTraits;
using fabset::compiler::EncodedLines;
using fabset::compiler::FastPathLevel;

// A fixed start, so a given build draws the same texts on every run and a reported round can be
// repeated. Each draw advances this one state, so adding or removing a draw changes all the texts
// after it.
std::uint64_t seed = 0x9E3779B97F4A7C15u;
unsigned below(unsigned n) {
  seed = seed * 6364136223846793005u + 1442695040888963407u;
  // The state wraps modulo 2^64, and its low bits repeat after short periods (bit 0 merely
  // alternates), so the result comes from the upper 31 bits. `n` must not be 0.
  return static_cast<unsigned>((seed >> 33) % n);
}

// A line of the shapes the fast path reads, or near them: pieces drawn at
// random, so that about half are taken.
std::string randomLine() {
  // An entry listed twice is drawn twice as often: two lines in five have no indent. The numbers
  // given to below() further down are these tables' sizes and must change with them.
  static const char* const kIndents[] = {"", "", "\t", "  ", " \t"};
  static const char* const kTags[] = {"1", "42", "255", "256", "0001", "", "x"};
  static const char* const kValues[] = {"100",
                                        "-7",
                                        "+3",
                                        "2.5",
                                        "3.5",
                                        "0.50000001",
                                        "12345678",
                                        "123456789",
                                        "0x1F",
                                        "0X",
                                        "0xABCDEF0123456",
                                        "0x123456789ABCDEF0",
                                        "1e3",
                                        "&H10",
                                        "2.500000001",
                                        "99999999.5",
                                        ".5",
                                        "5."};
  static const char* const kAfters[] = {"", "", "  # c", "\t# c", "   ", "#", " x"};
  std::string line = kIndents[below(5)];
  line += ":";
  line += kTags[below(7)];
  // One line in eight lacks the colon after its tag.
  line += below(8) == 0 ? "" : ":";
  line += below(2) == 0 ? "name" : "a_longer_name_of_it";
  line += "=";
  line += kValues[below(18)];
  line += kAfters[below(7)];
  return line;
}

// The records, lengths and traits of the runs `level` reads from `text`.
std::vector<std::uint32_t> runs(const std::string& text, FastPathLevel level,
                                std::size_t capacity) {
  // For each run, its length and then two words per line: the record and the traits. Runs that
  // stop at different places therefore differ even if their records agree.
  std::vector<std::uint32_t> told;
  std::vector<std::uint8_t> records(4 * capacity);
  std::vector<CommonLineTraits> traits(capacity);
  const char* at = text.data();
  // The text must end in kFastPathWindow + 1 bytes of padding, as main gives it. `limit` is then
  // where the padding starts, and bytes just past it can still be read.
  const char* limit = text.data() + text.size() - fabset::compiler::kFastPathWindow - 1;
  while (at < limit) {
    const EncodedLines run = fabset::compiler::encodeCommonParameterLines(
        at, limit, records.data(), capacity, level, traits.data());
    told.push_back(static_cast<std::uint32_t>(run.length));
    // Only the first run.lines entries count; whatever a level leaves in the buffers beyond them
    // is not compared.
    for (std::size_t k = 0; k < run.lines; ++k) {
      // The four bytes make one word, the first byte lowest. The last is cast before its shift,
      // since a byte of 128 or more shifted by 24 would not fit an int.
      told.push_back(records[4 * k] | records[4 * k + 1] << 8 | records[4 * k + 2] << 16 |
                     static_cast<std::uint32_t>(records[4 * k + 3]) << 24);
      told.push_back(traits[k].length | traits[k].flags << 8);
    }
    at += run.length;
    // A full run stopped for want of room, and the next call goes on from there. A shorter one
    // stopped at a line it did not take, or at the limit: that line is stepped over here, or the
    // loop would meet it again forever.
    if (run.lines < capacity) {
      while (at < limit && *at != '\r' && *at != '\n') ++at;
      // If the last line ends in a lone \r, the padding's first \n is taken with it and `at` lands
      // one past `limit`, which is why the loop tests with < and not !=.
      if (at < limit) at += (at[0] == '\r' && at[1] == '\n') ? 2 : 1;
    }
  }
  return told;
}

}  // namespace

int main() {
  struct Level {
    FastPathLevel level;
    const char* name;
    bool processorHas;
  };
// Each use adds one more && condition, so the lists below have to start from `true`. The second
// argument is not used.
#define FABSET_HAS(name, feature) &&__builtin_cpu_supports(name)
  const Level levels[] = {
      {FastPathLevel::kSse2, "SSE2", true},
      {FastPathLevel::kAvx2, "AVX2", true FABSET_AVX2_NEEDS(FABSET_HAS, FABSET_HAS)},
      {FastPathLevel::kAvx512, "AVX-512", true FABSET_AVX512_NEEDS(FABSET_HAS, FABSET_HAS)}};
  for (const Level& level : levels) {
    const bool offered = fabset::compiler::fastPathLevelAvailable(level.level);
    std::printf("%s: %s\n", level.name,
                offered ? "offered, compared with the portable reading"
                        : (level.processorHas ? "NOT OFFERED, though the processor has it"
                                              : "not on this processor"));
    // Without this, the comparison below would pass over the missing level and the test would
    // still succeed.
    if (!offered && level.processorHas) return 1;
  }
  static const char* const kEnds[] = {"\r\n", "\n", "\r"};
  // Rounds 0, 1 and 2 use one line end throughout, round 3 mixes them line by line, and round 4 is
  // back to a single one, \n (4 % 3 = 1).
  for (unsigned round = 0; round < 400; ++round) {
    std::string text;
    const unsigned lines = 1 + below(200);
    for (unsigned i = 0; i < lines; ++i)
      text += randomLine() + kEnds[round % 4 == 3 ? below(3) : round % 3];
    text += std::string(fabset::compiler::kFastPathWindow + 1, '\n');
    // With 1, every line is a run of its own; 300 is more than the 200 lines a text can have, so
    // there no run is cut short for room.
    for (std::size_t capacity :
         {std::size_t{1}, std::size_t{7}, std::size_t{16}, std::size_t{300}}) {
      // Read anew for each capacity, because the run lengths in the result depend on it.
      const std::vector<std::uint32_t> expected = runs(text, FastPathLevel::kPortable, capacity);
      for (const Level& level : levels) {
        if (!fabset::compiler::fastPathLevelAvailable(level.level)) continue;
        if (runs(text, level.level, capacity) != expected) {
          std::printf("%s differs from the portable reading (round %u, runs of %u)\n", level.name,
                      round, static_cast<unsigned>(capacity));
          return 1;
        }
      }
    }
  }
  std::puts("every level offered reads as the portable one");
  return 0;
}
