// Microbenchmarks of the per-line hot paths (Google Benchmark).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/settings_compiler.h"
#include "compiler/parameter_fast_path.h"
#include "compiler/parameter_record.h"
#include "compiler/settings_line.h"
#include "textops/number_ops.h"

namespace {

// Shared by the two benchmarks below, so their times compare value for value. The mix covers
// whole, negative, fractional, exponent, 0x and &H forms.
const std::vector<std::string_view> kValues = {"100",  "-4434", "617.12", "0x306C", "253",
                                               "&H1F", "2.5",   "1e3",    "47522",  "&HFF"};

void readNumericPrefixTypical(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string_view value : kValues) {
      benchmark::DoNotOptimize(fabset::textops::readNumericPrefix(value));
    }
  }
  // Ten values are read in each iteration, so the reported rate is per value rather than per pass
  // over the list.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues.size()));
}
BENCHMARK(readNumericPrefixTypical);

void readNumericPrefixGeneralTypical(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string_view value : kValues) {
      benchmark::DoNotOptimize(fabset::textops::readNumericPrefixGeneral(value));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kValues.size()));
}
BENCHMARK(readNumericPrefixGeneralTypical);

// These lines carry no indentation, and two keep a trailing comment. Both single-line encoders run
// over this list, which makes their figures comparable.
const std::vector<std::string_view> kLines = {
    ":110:colour=617.12",        ":168:mask=754.73", ":61:gain=-4434",
    ":164:colour=0x306C",        ":84:scale=253",    ":100:delay=75  # ms",
    ":2:mask=0x1F   # low bits", ":9:h=&HFF"};

void encodeParameterLine(benchmark::State& state) {
  // Kept outside the timed loop, so any capacity the string gains in one call is still there for
  // the next.
  std::string scratch;
  for (auto _ : state) {
    for (std::string_view line : kLines) {
      benchmark::DoNotOptimize(fabset::compiler::encodeParameterLine(line, scratch));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLines.size()));
}
BENCHMARK(encodeParameterLine);

// The same lines through the fast path, each followed by its terminator
// and the bytes the fast path may read ahead, as in the reader's buffer.
void encodeCommonParameterLine(benchmark::State& state) {
  std::vector<std::string> buffers;
  for (std::string_view line : kLines) {
    buffers.push_back(std::string(line) + "\r\n" +
                      std::string(fabset::compiler::kFastPathReadAhead, '\n'));
  }
  fabset::compiler::ParameterRecord record;
  for (auto _ : state) {
    for (std::size_t i = 0; i < kLines.size(); ++i) {
      // The view ends where the line ends; the terminator and padding lie beyond its size but
      // inside the same buffer. All buffers are built before the first view is taken, since
      // growing the vector could move short strings.
      benchmark::DoNotOptimize(fabset::compiler::encodeCommonParameterLine(
          std::string_view(buffers[i].data(), kLines[i].size()), record));
      benchmark::DoNotOptimize(record);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLines.size()));
}
BENCHMARK(encodeCommonParameterLine);

// Runs of parameter lines through each implementation of the fast path, as
// a mixed settings file holds them (random kinds of values in random order,
// some lines with a comment, half of them indented): nanoseconds a line.
std::string mixedLines(std::size_t count) {
  std::uint64_t state = 11;
  const auto below = [&state](unsigned n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    // The fixed seed gives each level the same text. The high bits are used because the lowest bit
    // of this generator simply alternates, which would make below(2) strictly periodic.
    return static_cast<unsigned>((state >> 33) % n);
  };
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (below(2) == 0) text += '\t';
    text += ":" + std::to_string(below(256)) + ":param_" + std::to_string(i % 1000) + "=";
    // Of ten kinds, 0 to 3 give whole numbers, 4 to 6 hexadecimal, 7 a fraction, and 8 and 9 a
    // number with a comment: 40, 30, 10 and 20 percent on average.
    const unsigned kind = below(10);
    if (kind < 4) {
      text += std::to_string(below(100000));
    } else if (kind < 7) {
      // Decimal digits are also valid hexadecimal ones, so this gives exactly six digits after the
      // prefix, such as 0x123456, and never a letter.
      text += "0x" + std::to_string(100000 + below(900000));
    } else if (kind < 8) {
      text += std::to_string(below(1000)) + "." + std::to_string(below(10));
    } else {
      text += std::to_string(below(1000)) + "  # comment " + std::to_string(i % 1000);
    }
    text += "\r\n";
  }
  return text + std::string(fabset::compiler::kFastPathWindow + 1, '\n');
}

void encodeCommonParameterLines(benchmark::State& state) {
  const auto level = static_cast<fabset::compiler::FastPathLevel>(state.range(0));
  if (!fabset::compiler::fastPathLevelAvailable(level)) {
    state.SkipWithError("not on this processor");
    return;
  }
  constexpr std::size_t kCount = 100000;
  const std::string text = mixedLines(kCount);
  // Takes off the padding that mixedLines() appended, leaving limit just past the last CR LF.
  // Reads beyond limit still land inside the string.
  const char* limit = text.data() + text.size() - fabset::compiler::kFastPathWindow - 1;
  // Four bytes for each of at most 256 lines a call. Every run overwrites the same batch, so
  // 100000 lines need at least 391 calls.
  std::vector<std::uint8_t> records(4 * 256);
  for (auto _ : state) {
    std::size_t lines = 0;
    for (const char* at = text.data(); at < limit;) {
      const fabset::compiler::EncodedLines run =
          fabset::compiler::encodeCommonParameterLines(at, limit, records.data(), 256, level);
      // A run of no lines would leave the position where it is and loop forever. Leaving here
      // makes the count fall short, which the check after the loop reports.
      if (run.lines == 0) break;
      at += run.length;
      lines += run.lines;
    }
    benchmark::DoNotOptimize(records.data());
    if (lines != kCount) state.SkipWithError("a line was declined");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kCount));
}
// 0: a byte at a time, 1: SSE2, 2: AVX2, 3: AVX-512.
BENCHMARK(encodeCommonParameterLines)->DenseRange(0, 3);

void normaliseLine(benchmark::State& state) {
  // A tab indent, a blank indent, a tab inside the value, and a section line with no indent.
  const std::vector<std::string_view> raw = {"\t:110:colour=617.12", "  :61:gain=-4434",
                                             "\t\t:2:mask=\t0x1F", "[FAB0001]"};
  std::string storage;
  for (auto _ : state) {
    for (std::string_view line : raw) {
      benchmark::DoNotOptimize(fabset::compiler::normaliseLine(line, storage));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(raw.size()));
}
BENCHMARK(normaliseLine);

}  // namespace

BENCHMARK_MAIN();
