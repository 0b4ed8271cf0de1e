// Writes a deterministic settings file for benchmarks:
//   make_settings MODULES LINES_PER_MODULE OUT
// The same arguments always give the same bytes: a fixed seed and a fixed
// generator. Values mix decimal, negative, fractional and 0x forms of mixed
// lengths; lines are indented by tabs or blanks, some carry comments, and all
// end with CR LF.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// xorshift64*: fixed and portable, unlike the standard distributions.
struct Random {
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Du;
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
};

const char* const kNames[] = {"speed", "mask", "level", "delay", "offset",  "colour",
                              "limit", "gain", "port",  "mode",  "timeout", "scale"};
const char* const kComments[] = {"# low bits", "# see the panel manual",
                                 "# ms",       "# default value",
                                 "#",          "# keep in step with FAB0001"};

std::string value(Random& random) {
  char text[32];
  switch (random.below(5)) {
    case 0:
      std::snprintf(text, sizeof text, "%u", random.below(100000));
      break;
    case 1:
      std::snprintf(text, sizeof text, "-%u", random.below(5000));
      break;
    case 2:
      std::snprintf(text, sizeof text, "%u.%u", random.below(1000), random.below(100));
      break;
    case 3:
      std::snprintf(text, sizeof text, "0x%X", random.below(1u << (4 * (1 + random.below(6)))));
      break;
    default:
      std::snprintf(text, sizeof text, "%u", random.below(256));
      break;
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_settings MODULES LINES_PER_MODULE OUT\n");
    return 64;
  }
  const long modules = std::atol(argv[1]);
  const long lines = std::atol(argv[2]);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::perror(argv[3]);
    return 73;
  }
  Random random;
  std::fputs("# Generated settings for benchmarks\r\n", out);
  for (long m = 0; m < modules; ++m) {
    // Decimal digits only: the module list reads them as a decimal number.
    std::fprintf(out, "\r\n# module %ld\r\n[FAB%04ld]\r\n", m + 1, (m + 1) % 10000);
    for (long i = 0; i < lines; ++i) {
      const char* indent = random.below(2) ? "\t" : "  ";
      const std::string v = value(random);
      const char* name = kNames[random.below(12)];
      const unsigned tag = random.below(256);
      if (random.below(5) < 2) {
        std::fprintf(out, "%s:%u:%s=%s  %s\r\n", indent, tag, name, v.c_str(),
                     kComments[random.below(6)]);
      } else {
        std::fprintf(out, "%s:%u:%s=%s\r\n", indent, tag, name, v.c_str());
      }
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 74;
  }
  return 0;
}
