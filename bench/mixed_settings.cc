// Writes a deterministic settings file whose lines mix their kinds in random
// order, as people write them, for benchmarks:
//   mixed_settings MODULES LINES_PER_MODULE OUT
//
// Each module: a comment, its header, then LINES_PER_MODULE lines of which
// about 95% are parameter lines and the rest comments and blank lines. The
// parameter lines carry every form of value a settings file holds: decimal
// (some negative or with a plus), hexadecimal of one to eight digits in
// either case, fractions of one to eight digits, and a few forms that only
// the general reading takes (one line in a hundred: an exponent, "&H", nine
// digits and more, a blank before the value); a fifth of them end in a
// comment, after blanks or now and then a tab. Their indentation is
// none, a tab, blanks or both. Now and then a header switches back to a
// module listed before, for a few lines. Lines end with CR LF. The same
// arguments always give the same bytes: 1000 x 1000 gives about 25 MB,
// 4000 x 1000 about 100 MB.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// xorshift64*: fixed and portable, unlike the standard distributions.
struct Random {
  std::uint64_t state = 0x2545F4914F6CDD1Du;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 0x2545F4914F6CDD1Du;
  }
  unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
  // Whether an event of `percent` in a hundred happens.
  bool chance(unsigned percent) { return below(100) < percent; }
};

const char* const kNames[] = {"speed",  "mask",    "level", "delay",  "offset",    "colour",
                              "limit",  "gain",    "port",  "mode",   "timeout",   "scale",
                              "retry",  "channel", "baud",  "filter", "threshold", "step"};
const char* const kIndents[] = {"", "", "", "", "\t", "\t", "\t", "  ", "    ", "\t  "};
const char* const kComments[] = {"# low bits", "# see the panel manual", "# ms", "# default",
                                 "#",          "# keep in step with the drive"};

// `pattern` with one unsigned number.
std::string format(const char* pattern, unsigned number) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, number);
  return text;
}

// A fraction's digits: `count` of them, at most 8.
std::string fractionDigits(Random& random, unsigned count) {
  std::string digits;
  for (unsigned i = 0; i < count; ++i) digits += static_cast<char>('0' + random.below(10));
  return digits;
}

std::string value(Random& random) {
  const unsigned kind = random.below(100);
  if (kind < 34) return format("%u", random.below(100000));
  if (kind < 44) return format("-%u", random.below(50000));
  if (kind < 46) return format("+%u", random.below(1000));
  if (kind < 56) return format("%u", random.below(256));
  if (kind < 74) {
    // One to eight digits, in either case, with leading zeros now and then.
    const unsigned digits = 1 + random.below(8);
    const bool upper = random.chance(60);
    std::string text = random.chance(90) ? "0x" : "0X";
    for (unsigned i = 0; i < digits; ++i) {
      const unsigned digit = i == 0 && random.chance(80) ? 1 + random.below(15) : random.below(16);
      text += (upper ? "0123456789ABCDEF" : "0123456789abcdef")[digit];
    }
    return text;
  }
  if (kind < 88) {
    return format("%u.", random.below(1000)) + fractionDigits(random, 1 + random.below(2));
  }
  if (kind < 99) {
    return format("%u.", random.below(100000)) + fractionDigits(random, 3 + random.below(6));
  }
  // The forms left to the general reading.
  switch (random.below(5)) {
    case 0:
      return format("%ue", 1 + random.below(9)) + static_cast<char>('0' + random.below(4));
    case 1:
      return format("&H%X", random.below(65536));
    case 2:
      return format("%u", 100000000 + random.below(900000000));  // nine digits
    case 3:
      return format(" %u", random.below(1000));
    default:
      return format("%u", random.below(10)) + "." + fractionDigits(random, 9 + random.below(4));
  }
}

void parameterLine(Random& random, unsigned index, std::string& out) {
  out += kIndents[random.below(10)];
  out += format(":%u:", random.below(256));
  out += kNames[random.below(18)];
  if (random.chance(60)) out += format("_%u", index % 64);
  out += '=';
  out += value(random);
  if (random.chance(20)) {
    out += random.chance(95) ? "  " : "\t";
    out += kComments[random.below(6)];
  }
  out += "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: mixed_settings MODULES LINES_PER_MODULE OUT\n");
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
  std::string text = "# Mixed settings for benchmarks\r\n";
  for (long m = 0; m < modules; ++m) {
    const auto number = static_cast<unsigned>((m + 1) % 10000);
    text += format("\r\n# module %u\r\n", number) + format("[FAB%04u]\r\n", number);
    for (long i = 0; i < lines; ++i) {
      const unsigned kind = random.below(100);
      if (kind < 2) {
        text += "\r\n";
      } else if (kind < 5) {
        text += kIndents[random.below(10)];
        text += kComments[random.below(6)];
        text += "\r\n";
      } else {
        parameterLine(random, static_cast<unsigned>(i), text);
      }
    }
    // Back to a module listed before (its file written anew), for a few
    // lines; the next module's header follows.
    if (m > 0 && random.chance(3)) {
      const auto earlier =
          static_cast<unsigned>((random.below(static_cast<unsigned>(m)) + 1) % 10000);
      text += format("[FAB%04u]\r\n", earlier);
      for (unsigned i = 0; i < 5; ++i) parameterLine(random, i, text);
    }
    if (text.size() > (1u << 20)) {
      std::fwrite(text.data(), 1, text.size(), out);
      text.clear();
    }
  }
  std::fwrite(text.data(), 1, text.size(), out);
  if (std::fclose(out) != 0) {
    std::perror(argv[3]);
    return 74;
  }
  return 0;
}
