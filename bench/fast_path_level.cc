// Prints the fast path's level that fab-set reads with on this processor
// (glibc's tunables included): portable, SSE2, AVX2 or AVX-512.
#include <cstdio>

#include "compiler/parameter_fast_path.h"

int main() {
  using fabset::compiler::FastPathLevel;
  const char* name = "portable";
  const struct {
    FastPathLevel level;
    const char* name;
  } levels[] = {{FastPathLevel::kSse2, "SSE2"},
                {FastPathLevel::kAvx2, "AVX2"},
                {FastPathLevel::kAvx512, "AVX-512"}};
  for (const auto& level : levels) {
    if (fabset::compiler::fastPathLevelAvailable(level.level)) name = level.name;
  }
  std::puts(name);
  return 0;
}
