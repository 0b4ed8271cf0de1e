// The AVX-512 reading's own source, built once more over SIMDe's
// implementation of the AVX-512 instructions with AVX2, and offered as the
// AVX-512 level: so that its level tests run, and a fault in it fails them,
// on a machine without AVX-512 too. This file is built with AVX2 and runs
// only where the processor has it.
#include <cstdio>
#include <cstdlib>

#include "compiler/parameter_fast_path_reading.h"
#include "simde_avx512.h"

// Built for AVX2 as a whole: no function needs a target of its own.
#undef FABSET_TARGET_AVX512
#define FABSET_TARGET_AVX512
// Under its own name, beside the library's.
#define linesAvx512 linesAvx512OverSimde

namespace fabset::compiler::fastpath {
EncodedLines linesAvx512(const char* p, const char* limit, std::uint8_t* records,
                         std::size_t capacity, CommonLineTraits* traits);
}  // namespace fabset::compiler::fastpath

#include "compiler/parameter_fast_path_avx512.cc"

namespace fabset::testing {

// Makes the reading the AVX-512 level's, before the tests start; or skips
// them all where the processor has no AVX2.
const bool kOffered = [] {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi2")) {
    std::fputs("skipped: this processor has no AVX2\n", stderr);
    std::exit(77);
  }
  compiler::fastpath::readLevelWith(compiler::FastPathLevel::kAvx512,
                                    compiler::fastpath::linesAvx512OverSimde);
  return true;
}();

}  // namespace fabset::testing
