/*
 * Runs the settings compiler on small and very large texts in temporary directories and checks the
 * exit status, the record files and the include file it leaves. The helper compile() writes the
 * settings, runs the compiler and reads the include back; tests that need the failing line or
 * fault build the compiler themselves and ask it after run(). A record is four bytes, three of
 * value with the lowest first and then the tag. A separate test holds LineReader against
 * splitLines() and lineStartOffset() over the same text.
 */
#include "app/settings_compiler.h"

#include <gtest/gtest.h>

#include "compiler/line_reader.h"
#include "compiler/settings_line.h"
#include "test_files.h"

namespace fabset::app {
namespace {

using fabset::testing::readFile;
using fabset::testing::TempDir;
using fabset::testing::writeFile;
using textops::ExitStatus;

constexpr std::string_view kArrayLineEmpty = "/s.fab.mod.arr [ 0x0 ] def\r\n";
constexpr std::string_view kBaseInclude = "\t %% include fab0000.inc \r\n";

TEST(SettingsCompiler, ArgumentsFormOnePath) {
  using Args = std::vector<ArgumentText>;
  // The plain return type copies the string out of the temporary path; passing on the reference
  // that native() gives would leave it dangling.
  auto text = [](const char* s) { return std::filesystem::path(s).native(); };
  EXPECT_EQ(settingsPathFromArguments(Args{}), "Settings.txt");
  EXPECT_EQ(settingsPathFromArguments(Args{text("")}), "Settings.txt");
  EXPECT_EQ(settingsPathFromArguments(Args{text("my settings.txt")}), "my settings.txt");
  EXPECT_EQ(settingsPathFromArguments(Args{text("my"), text("settings.txt")}), "my settings.txt");
  EXPECT_EQ(settingsPathFromArguments(Args{text("--help")}), "--help");
  // Arguments are joined with one blank between them and an empty one keeps its place, which gives
  // two blanks here.
  EXPECT_EQ(settingsPathFromArguments(Args{text("a"), text(""), text("b")}), "a  b");
}

// Leading blanks and tabs go, and a tab further in becomes two blanks, so `:1:x=\t0x10` turns into
// `:1:x=  0x10`. A vertical tab isn't indentation and stays.
TEST(SettingsCompiler, NormaliseLine) {
  struct Case {
    std::string_view line, want;
  } cases[] = {
      {"  [FAB0001]", "[FAB0001]"},
      {"\t:1:x=1", ":1:x=1"},
      {" \t \t#c", "#c"},
      {":1:x=\t0x10", ":1:x=  0x10"},
      {"   ", ""},
      {"", ""},
      {"a\tb", "a  b"},
      {"\v[FAB0001]", "\v[FAB0001]"},
  };
  for (const Case& c : cases) {
    std::string storage;
    EXPECT_EQ(compiler::normaliseLine(c.line, storage), c.want) << c.line;
  }
}

struct RunResult {
  ExitStatus status;
  std::string include;
};

RunResult compile(const TempDir& dir, const std::string& settings) {
  writeFile(dir / "Settings.txt", settings);
  SettingsCompiler compiler(dir / "Settings.txt", dir.path());
  const ExitStatus status = compiler.run();
  // The compiler object is still alive during this read, so run() itself must have put the output
  // on disk, not the destructor. The read happens whatever the status, so failure tests can look
  // at partial output.
  return {status, readFile(dir / "fab9021.inc")};
}

TEST(SettingsCompiler, FailureMidwayKeepsWhatWasWritten) {
  TempDir dir;
  const RunResult run = compile(dir, "[FAB0001]\n:1:a=1\n:2:b=2\n:3:broken\n:4:d=4\n[FAB0002]\n");
  EXPECT_EQ(run.status, ExitStatus::kBadSettings);
  // The length is given because the bytes include zeros, and a string built from the bare literal
  // would end at the first.
  EXPECT_EQ(readFile(dir / "FAB0001.CFG"), std::string("\x01\0\0\x01\x02\0\0\x02", 8));
  EXPECT_FALSE(std::filesystem::exists(dir / "FAB0002.CFG"));
  EXPECT_NE(run.include.find("\t %% include fab0001.inc \r\n"), std::string::npos);
  EXPECT_EQ(run.include.find("/s.fab.mod.arr"), std::string::npos);
  const std::string tail = "\t %% include fab0001.inc \r\n";
  EXPECT_EQ(run.include.substr(run.include.size() - tail.size()), tail);
}

// `[ABC0001]` opens no module, so `:1:x=1` fails at once. The include file then ends with the base
// include, and the valid header further down is never reached.
TEST(SettingsCompiler, ParameterBeforeAnyModuleEndsTheRun) {
  TempDir dir;
  const RunResult run = compile(dir, "# first\n[ABC0001]\n:1:x=1\n[FAB0001]\n:1:y=2\n");
  EXPECT_EQ(run.status, ExitStatus::kBadSettings);
  EXPECT_EQ(run.include.substr(run.include.size() - kBaseInclude.size()), kBaseInclude);
  EXPECT_FALSE(std::filesystem::exists(dir / "FAB0001.CFG"));
}

// Tag 300 doesn't fit the one tag byte. The file has to stay at the 4 bytes of the first record,
// so no value byte of the second may reach it.
TEST(SettingsCompiler, TornRecordIsNeverWritten) {
  TempDir dir;
  const RunResult run = compile(dir, "[FAB0001]\n:1:x=1\n:300:x=1\n");
  EXPECT_EQ(run.status, ExitStatus::kBadSettings);
  EXPECT_EQ(readFile(dir / "FAB0001.CFG"), std::string("\x01\0\0\x01", 4));
}

TEST(SettingsCompiler, LineKindsAndIndentation) {
  TempDir dir;
  const RunResult run = compile(dir,
                                "\t [FAB0001]\n"
                                "  \t:1:x=1\n"
                                "x:2:x=2\n"     // not a parameter line
                                " #:3:x=3\n"    // a comment
                                "a[FAB0002]\n"  // not a header
                                "\v:4:x=4\n"    // only blanks and tabs indent
                                ";:5:x=5\n");
  EXPECT_EQ(run.status, ExitStatus::kSuccess);
  EXPECT_EQ(readFile(dir / "FAB0001.CFG"), std::string("\x01\0\0\x01", 4));
  EXPECT_FALSE(std::filesystem::exists(dir / "FAB0002.CFG"));
}

TEST(SettingsCompiler, MissingSettingsCreatesNothing) {
  TempDir dir;
  SettingsCompiler compiler(dir / "absent.txt", dir.path());
  EXPECT_EQ(compiler.run(), ExitStatus::kSettingsUnreadable);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // On POSIX systems a directory can be opened for reading and only the read fails, so a check of
  // the open alone would miss this case.
  SettingsCompiler onDirectory(dir.path(), dir.path());
  EXPECT_EQ(onDirectory.run(), ExitStatus::kSettingsUnreadable);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SettingsCompiler, LineEnds) {
  // CR LF, lone CR and lone LF each end a line; a last line needs none.
  for (std::string_view settings : {"[FAB0001]\r\n:1:x=1\r\n:2:x=2", "[FAB0001]\r:1:x=1\r:2:x=2\r",
                                    "[FAB0001]\n:1:x=1\n:2:x=2\n", "[FAB0001]\r\n:1:x=1\r:2:x=2\n",
                                    "\r\n\n\r[FAB0001]\n\r\n:1:x=1\r\r\n\n:2:x=2\r\n\r\n"}) {
    TempDir dir;
    const RunResult run = compile(dir, std::string(settings));
    EXPECT_EQ(run.status, ExitStatus::kSuccess);
    EXPECT_EQ(readFile(dir / "FAB0001.CFG"), std::string("\x01\0\0\x01\x02\0\0\x02", 8))
        << settings;
  }
}

TEST(SettingsCompiler, LongLinesAcrossReadChunks) {
  // A CR LF split between two 64 KiB reads, and a line longer than a read.
  TempDir dir;
  std::string settings = "[FAB0001]\r\n";
  // The header line takes 11 bytes, so 262132 `#` bring the text to 262143. The CR is then the
  // last byte of the fourth 64 KiB block (4 * 65536 = 262144) and the LF the first of the fifth.
  settings += std::string(262143 - settings.size(), '#') + "\r\n";
  // Leading zeros must not count towards the size of the value: these 600002 digits still mean
  // 0x12.
  settings += ":1:x=0x" + std::string(600000, '0') + "12\r\n:2:y=3\r\n";
  const RunResult run = compile(dir, settings);
  EXPECT_EQ(run.status, ExitStatus::kSuccess);
  EXPECT_EQ(readFile(dir / "FAB0001.CFG"), std::string("\x12\0\0\x01\x03\0\0\x02", 8));

  // The split CR LF ends one line, not two: the line count stays right.
  writeFile(dir / "Settings.txt", settings + ":3:broken\r\n");
  SettingsCompiler compiler(dir / "Settings.txt", dir.path());
  EXPECT_EQ(compiler.run(), ExitStatus::kBadSettings);
  // Header, comment, two parameters, then the broken line. Counting the split LF on its own would
  // give 6.
  EXPECT_EQ(compiler.failureLine(), 5);
  EXPECT_EQ(compiler.failureText(), ":3:broken");
}

TEST(SettingsCompiler, FailureRecordsLineAndFault) {
  // Some numbers sit just past a limit: &H100000000 is 2^32, and 256 is one more than a tag byte
  // holds. `9E99` is read with an exponent; as plain hex it would fit in 32 bits.
  struct Case {
    std::string settings;
    std::int64_t line;
    textops::Fault fault;
    // Counted from 1 in the line as written, indentation included: in `\t  :1:x` the `1` is at
    // offset 4, so column 5.
    std::ptrdiff_t column;
  } cases[] = {
      {"# a\r\n\r\n:1:x=1\r\n", 3, textops::Fault::kNoModuleOpen, 1},
      {"[FAB0001]\n\t  :1:x\n", 2, textops::Fault::kNoEquals, 5},
      {"[FAB0001]\r:x=1:2\r", 2, textops::Fault::kEqualsBeforeColon, 3},
      {"[FAB0001]\r\n:1:#=1\r\n", 2, textops::Fault::kHashBeforeEquals, 4},
      {"[FAB0001]\r\n:1:x=1e10\r\n", 2, textops::Fault::kValueBeyond32Bits, 6},
      {"[FAB0001]\r\n:&H100000000:x=1\r\n", 2, textops::Fault::kTagBeyond32Bits, 2},
      {"[FAB0001]\r\n:256:x=1\r\n", 2, textops::Fault::kTagOutOfRange, 2},
      {"[FAB0001]\r\n\r\n[FAB9E99]\r\n", 3, textops::Fault::kListEntryBeyond32Bits, 5},
  };
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir / "Settings.txt", c.settings);
    SettingsCompiler compiler(dir / "Settings.txt", dir.path());
    EXPECT_EQ(compiler.run(), ExitStatus::kBadSettings) << c.settings;
    EXPECT_EQ(compiler.failureLine(), c.line) << c.settings;
    EXPECT_EQ(compiler.failure().fault, c.fault) << c.settings;
    EXPECT_EQ(static_cast<std::ptrdiff_t>(compiler.failure().from) + 1, c.column) << c.settings;
  }
}

// The reader's lines, read a chunk at a time, are the lines of the text
// held whole (an editor's document), and each ends as its terminator says,
// a CR at the end of a chunk included.
TEST(LineReader, ReadsTheLinesSplitLinesGives) {
  std::uint32_t seed = 7;
  // Gives 0 to below - 1, so below must not be 0. The low 8 bits are dropped because in a
  // generator that wraps at a power of two they repeat after short periods.
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  const char* const ends[] = {"\r\n", "\n", "\r", ""};
  for (int round = 0; round < 40; ++round) {
    std::string text;
    // A CR as the last byte of the first chunk, alone or before an LF.
    if (round % 3 == 0) text.append(65535, 'x').append(round % 2 == 0 ? "\r" : "\r\n");
    // Long lines now and then, so that lines and terminators cross chunks.
    while (text.size() < 200000) {
      text.append(next(8) == 0 ? 20000 + next(50000) : next(40), 'x');
      text += ends[next(3)];
    }
    text += ends[next(4)];
    // The views point into text and offsets are later taken from their addresses, so text must not
    // change from here on.
    const std::vector<std::string_view> whole = compiler::splitLines(text);
    compiler::LineReader reader;
    reader.openText(text);
    std::string_view line;
    std::size_t count = 0;
    std::vector<compiler::LineEnd> got;
    while (reader.nextLine(line)) {
      ASSERT_LT(count, whole.size());
      EXPECT_EQ(line, whole[count]) << "line " << count;
      // previousEnd() speaks of the line before the one just read, so the ends are collected one
      // step late and the call after the loop fetches the last. That way got[i] belongs to
      // whole[i].
      if (count > 0) got.push_back(reader.previousEnd());
      ++count;
    }
    got.push_back(reader.previousEnd());
    ASSERT_EQ(count, whole.size());
    // Each line's end, from the bytes after it.
    for (std::size_t i = 0; i < whole.size(); ++i) {
      const std::size_t after =
          static_cast<std::size_t>(whole[i].data() - text.data()) + whole[i].size();
      // CR LF is tested before the lone CR, which would match its first byte too. compare() cuts
      // the count at the end of the text, so a CR as the last byte can be tested the same way.
      const compiler::LineEnd want = after == text.size() ? compiler::LineEnd::kNone
                                     : text.compare(after, 2, "\r\n") == 0
                                         ? compiler::LineEnd::kCrLf
                                     : text[after] == '\r' ? compiler::LineEnd::kCr
                                                           : compiler::LineEnd::kLf;
      EXPECT_EQ(got[i], want) << "line " << i;
    }
    // Where each line starts, found without splitting the lines before it;
    // past the last line, the end of the text or nothing.
    for (std::size_t i = 0; i < whole.size(); i += 1 + next(50)) {
      EXPECT_EQ(compiler::lineStartOffset(text, i),
                static_cast<std::size_t>(whole[i].data() - text.data()))
          << "line " << i;
    }
    const bool ended = !text.empty() && (text.back() == '\n' || text.back() == '\r');
    EXPECT_EQ(compiler::lineStartOffset(text, whole.size()),
              ended ? text.size() : std::string_view::npos);
    EXPECT_EQ(compiler::lineStartOffset(text, whole.size() + 1), std::string_view::npos);
  }
}

TEST(SettingsCompiler, OneLineOf64MiB) {
  TempDir dir;
  const std::size_t length = 64u << 20;
  std::string settings = "[FAB0001]\r\n:1:x=0x";
  // 67108864 zeros and then ABCDEF give the value 0xABCDEF, stored as EF CD AB with tag 1. A
  // comment of about the same length follows, and the last line has no terminator.
  settings.append(length, '0').append("ABCDEF\r\n# ").append(length, 'c').append("\r\n:2:y=1");
  const RunResult run = compile(dir, settings);
  EXPECT_EQ(run.status, ExitStatus::kSuccess);
  EXPECT_EQ(readFile(dir / "FAB0001.CFG"), std::string("\xEF\xCD\xAB\x01\x01\0\0\x02", 8));
}

TEST(SettingsCompiler, TwoHundredThousandModuleSwitches) {
  TempDir dir;
  std::string settings;
  const int switches = 200000;
  for (int i = 0; i < switches; ++i) {
    settings += i % 2 == 0 ? "[FAB0001]\r\n:1:x=1\r\n" : "[FAB0002]\r\n:2:x=2\r\n:3:x=3\r\n";
  }
  const RunResult run = compile(dir, settings);
  ASSERT_EQ(run.status, ExitStatus::kSuccess);
  // FAB0001 is opened 100000 times with the same record, yet the file holds it once: going back to
  // a module must not pile up records.
  EXPECT_EQ(readFile(dir / "FAB0001.CFG"), std::string("\x01\0\0\x01", 4));
  EXPECT_EQ(readFile(dir / "FAB0002.CFG"), std::string("\x02\0\0\x02\x03\0\0\x03", 8));
  std::size_t includes = 0;
  for (std::size_t at = run.include.find("\t %% include fab000"); at != std::string::npos;
       at = run.include.find("\t %% include fab000", at + 1)) {
    ++includes;
  }
  // The prefix also matches fab0000, the base include, which adds one to the includes written per
  // switch.
  EXPECT_EQ(includes, switches + 1u);
  std::string list = "/s.fab.mod.arr [ 0x0";
  for (int i = 0; i < switches; ++i) list += i % 2 == 0 ? " 0x0001" : " 0x0002";
  // The list has an entry for each switch, repeats included. The line break in front and the
  // closing bracket pin both its ends, so no entry can be missing or extra.
  EXPECT_NE(run.include.find("\r\n" + list + " ] def\r\n"), std::string::npos);
}

TEST(SettingsCompiler, EmptySettingsGiveTheWholeFrame) {
  TempDir dir;
  const RunResult run = compile(dir, "");
  EXPECT_EQ(run.status, ExitStatus::kSuccess);
  // Even with nothing to compile, the base include, the rule, a line with one blank and an array
  // of just 0x0 are written.
  EXPECT_NE(run.include.find(std::string(kBaseInclude) + "% ------------------------\r\n \r\n" +
                             std::string(kArrayLineEmpty)),
            std::string::npos);
}

}  // namespace
}  // namespace fabset::app
