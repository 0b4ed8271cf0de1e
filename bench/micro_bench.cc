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

const std::vector<std::string_view> kValues = {"100",  "-4434", "617.12", "0x306C", "253",
                                               "&H1F", "2.5",   "1e3",    "47522",  "&HFF"};

void readNumericPrefixTypical(benchmark::State& state) {
  for (auto _ : state) {
    for (std::string_view value : kValues) {
      benchmark::DoNotOptimize(fabset::textops::readNumericPrefix(value));
    }
  }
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

const std::vector<std::string_view> kLines = {
    ":110:colour=617.12",        ":168:mask=754.73", ":61:gain=-4434",
    ":164:colour=0x306C",        ":84:scale=253",    ":100:delay=75  # ms",
    ":2:mask=0x1F   # low bits", ":9:h=&HFF"};

void encodeParameterLine(benchmark::State& state) {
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
      benchmark::DoNotOptimize(fabset::compiler::encodeCommonParameterLine(
          std::string_view(buffers[i].data(), kLines[i].size()), record));
      benchmark::DoNotOptimize(record);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLines.size()));
}
BENCHMARK(encodeCommonParameterLine);

void normaliseLine(benchmark::State& state) {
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
