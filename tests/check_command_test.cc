// fab-cfg check and dump from their library: the status fab-set gives, the
// files they leave alone, the JSON form, the round trip of a dump. The text
// form of every diagnostic is held by the cases in tests/check/.
#include "fabcfg/check_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <streambuf>
#include <tuple>
#include <string>
#include <vector>

#include "app/settings_compiler.h"
#include "fabcfg/check_observer.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/diff_command.h"
#include "fabcfg/dump_command.h"
#include "fabcfg/explain_command.h"
#include "fabcfg/format_command.h"
#include "fabcfg/outputs_command.h"
#include "test_files.h"

namespace fabset::fabcfg {
namespace {

namespace fs = std::filesystem;
using fabset::testing::readFile;
using fabset::testing::TempDir;
using fabset::testing::writeFile;

struct CheckResult {
  int status;
  std::string out, err;
};

CheckResult check(const TempDir& dir, const std::string& settings, CheckOptions options = {}) {
  writeFile(dir / "Settings.txt", settings);
  std::ostringstream out, err;
  const int status = checkSettings(dir / "Settings.txt", options, out, err, dir.path());
  return {status, out.str(), err.str()};
}

std::size_t entriesIn(const fs::path& directory) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), {}));
}

TEST(CheckCommand, SuccessSummaryLeavesNothingBehind) {
  TempDir dir;
  // The private directory goes to TMPDIR; it must be gone afterwards.
  const fs::path temporaries = dir / "tmp";
  fs::create_directory(temporaries);
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", temporaries.c_str(), 1);
  const CheckResult result =
      check(dir, "[FAB0001]\r\n:1:a=1\r\n:2:b=2\r\n[FAB0002]\r\n[FAB0003]\r\n:1:c=3\r\n");
  if (oldTmp) {
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, (dir / "Settings.txt").u8string() + ": ok, 3 modules, 3 records\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(entriesIn(dir.path()), 2u);  // the settings file and tmp
  EXPECT_EQ(entriesIn(temporaries), 0u);
}

TEST(CheckCommand, LeavesTheUsersOutputsAlone) {
  TempDir dir;
  writeFile(dir / "FAB0001.CFG", "old bytes");
  writeFile(dir / "fab9021.inc", "old include");
  const CheckResult result = check(dir, "[FAB0001]\r\n:1:a=1\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile(dir / "FAB0001.CFG"), "old bytes");
  EXPECT_EQ(readFile(dir / "fab9021.inc"), "old include");
  EXPECT_EQ(entriesIn(dir.path()), 3u);
}

TEST(CheckCommand, StatusIsFabSetsStatus) {
  // The same settings through fab-set's own run give the same status.
  for (const std::string settings :
       {":1:x=1\r\n", "[FAB0001]\r\n:1:x\r\n", "[FAB0001]\r\n:1:x=1\r\n", "[FAB1E10]\r\n",
        "[FAB0001]\r\n:256:x=0\r\n", "\xEF\xBB\xBF[FAB0001]\r\n:1:x=1\r\n"}) {
    TempDir checked, compiled;
    writeFile(compiled / "Settings.txt", settings);
    const auto status = app::SettingsCompiler(compiled / "Settings.txt", compiled.path()).run();
    EXPECT_EQ(check(checked, settings).status, static_cast<int>(status)) << settings;
  }
  // Outputs fab-set cannot create: a directory in the way, before a content
  // error on a later line, but not before one on an earlier line.
  TempDir dir;
  fs::create_directory(dir / "FAB0002.CFG");
  EXPECT_EQ(check(dir, "[FAB0001]\r\n:1:x=1\r\n[FAB0002]\r\n:1:bad\r\n").status, 73);
  EXPECT_EQ(check(dir, "[FAB0001]\r\n:1:bad\r\n[FAB0002]\r\n").status, 65);
  fs::remove(dir / "FAB0002.CFG");
  fs::create_directory(dir / "fab9021.inc");
  EXPECT_EQ(check(dir, "# nothing\r\n").status, 73);
}

// check compiles without files: no temporary directory is needed, and what
// it holds does not change the verdict.
TEST(CheckCommand, VerdictDoesNotDependOnTheTemporaryDirectory) {
  TempDir dir;
  const char* oldTmp = std::getenv("TMPDIR");
  const std::string savedTmp = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", (dir / "nonexistent").c_str(), 1);
  const CheckResult result = check(dir, "[FAB0001]\r\n:1:a=1\r\n");
  if (oldTmp) {
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// One mistake repeated a million times shows a few of its warnings and
// counts the rest, in text and JSON alike.
TEST(CheckCommand, WarningsOfOneKindAreCapped) {
  std::string settings = "[FAB0001]\r\n";
  for (int i = 0; i < 1000; ++i) settings += ":1:a=1\r\n";
  TempDir dir;
  const CheckResult text = check(dir, settings);
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.err.find(": note: 949 more warnings [duplicate-tag] not shown"), std::string::npos)
      << text.err.substr(text.err.size() - 300);
  EXPECT_NE(text.out.find("1 module, 1000 records, 999 warnings"), std::string::npos) << text.out;
  CheckOptions json;
  json.json = true;
  const auto document = nlohmann::json::parse(check(dir, settings, json).out);
  EXPECT_EQ(document["diagnostics"].size(), kShownPerKind);
  EXPECT_EQ(document["hidden"]["duplicate-tag"], 949);
  // Errors past the cap are counted as errors, after the one that stops fab-set.
  std::string broken = "[FAB0001]\r\n";
  for (int i = 0; i < 100; ++i) broken += ":1:x\r\n";
  const CheckResult errors = check(dir, broken);
  EXPECT_EQ(errors.status, 65);
  EXPECT_NE(errors.err.find(": note: 49 more errors [no-equals] not shown"), std::string::npos)
      << errors.err.substr(errors.err.size() - 300);
  EXPECT_NE(errors.out.find("failed (status 65) at line 2, 100 errors\n"), std::string::npos)
      << errors.out;
  // Silenced warnings are neither shown nor counted.
  CheckOptions silenced;
  silenced.silenced = {"duplicate-tag"};
  const CheckResult quiet = check(dir, settings, silenced);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.out.find("warning"), std::string::npos) << quiet.out;
}

// A stream buffer that keeps apart every piece written to it.
class Pieces : public std::streambuf {
 public:
  std::vector<std::string> pieces;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pieces.emplace_back(s, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      pieces.emplace_back(1, traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }
};

// The diagnostics reach standard error as one piece, whole lines: a build
// tool that relays standard error and standard output side by side (CMake's
// execute_process, make -j) puts the summary between lines, never inside
// one.
TEST(CheckCommand, DiagnosticsAreWrittenInOnePiece) {
  std::string settings = "[FAB0001]\r\n:1:a=1\r\n:1:b=2\r\n";
  for (int i = 0; i < 100; ++i) settings += ":2:c=3\r\n";
  settings += ":300:x=1\r\n";
  TempDir dir;
  writeFile(dir / "Settings.txt", settings);
  Pieces outPieces, errPieces;
  std::ostream out(&outPieces), err(&errPieces);
  EXPECT_EQ(checkSettings(dir / "Settings.txt", CheckOptions{}, out, err, dir.path()), 65);
  ASSERT_EQ(errPieces.pieces.size(), 1u);
  const std::string& text = errPieces.pieces.front();
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("Settings.txt:104:2: error: tag 300 is outside 0 to 255"), std::string::npos)
      << text;
  EXPECT_NE(text.find("more warnings [duplicate-tag] not shown"), std::string::npos) << text;
}

// Files with several mistakes: every error and warning in one pass, at its
// line and column, the one where fab-set stops marked; text and JSON agree.
TEST(CheckCommand, EveryMistakeInOnePass) {
  struct Expected {
    std::int64_t line, column;
    std::string name;
  };
  const struct {
    std::string settings;
    int status;
    std::int64_t stop;  // the line of the error where fab-set stops
    std::vector<Expected> diagnostics;
  } cases[] = {
      // Three independent errors, a warning between them and after them.
      {"[FAB0001]\r\n:1:a=12ab\r\n:300:b=1\r\n:2:c= "
       "0x10\r\n:1:x\r\n[FAB1E10]\r\n:3:d=0x1234567\r\n",
       65,
       3,
       {{2, 6, "trailing-text"},
        {3, 2, "tag-out-of-range"},
        {4, 6, "blank-before-0x"},
        {5, 5, "no-equals"},
        {6, 5, "list-entry-beyond-32-bits"},
        {7, 8, "long-hex"}}},
      // Parameter lines before any header: one error, counted.
      {":1:a=1\r\n:2:b=2\r\n:3:c=3\r\n[FAB0001]\r\n:4:d=1e400\r\n",
       65,
       1,
       {{1, 1, "parameter-before-header"}, {5, 6, "value-beyond-32-bits"}}},
      // The failing header is as if not there: its section's lines belong to
      // the module before it.
      {"[FAB0001]\r\n:1:a=1\r\n[FAB1E10]\r\n:1:b=2\r\n",
       65,
       3,
       {{3, 5, "list-entry-beyond-32-bits"}, {4, 2, "duplicate-tag"}}},
      // After the first error, the later lines before any header are counted.
      {"FAB0001]\r\n:1:a=1\r\n:2:b#=1\r\n[FAB0002]\r\n",
       65,
       2,
       {{2, 1, "parameter-before-header"},
        {1, 1, "header-without-bracket"},
        {3, 5, "hash-before-equals"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const CheckResult text = check(dir, c.settings);
    CheckOptions jsonOptions;
    jsonOptions.json = true;
    const auto document = nlohmann::json::parse(check(dir, c.settings, jsonOptions).out);
    EXPECT_EQ(text.status, c.status) << c.settings;
    EXPECT_EQ(document["status"], c.status) << c.settings;
    std::vector<Expected> got;
    std::int64_t stop = 0;
    for (const auto& diagnostic : document["diagnostics"]) {
      got.push_back({diagnostic["line"], diagnostic["column"], diagnostic["name"]});
      if (diagnostic.value("stops", false)) stop = diagnostic["line"];
      // The text form tells the same diagnostic at the same place.
      const std::string place = "Settings.txt:" + std::to_string(int(diagnostic["line"])) + ":" +
                                std::to_string(int(diagnostic["column"])) + ": ";
      EXPECT_NE(text.err.find(place + std::string(diagnostic["severity"]) + ": " +
                              std::string(diagnostic["message"])),
                std::string::npos)
          << place << "\n"
          << text.err;
    }
    std::sort(got.begin(), got.end(),
              [](const Expected& a, const Expected& b) { return a.line < b.line; });
    std::vector<Expected> want = c.diagnostics;
    std::sort(want.begin(), want.end(),
              [](const Expected& a, const Expected& b) { return a.line < b.line; });
    ASSERT_EQ(got.size(), want.size()) << c.settings << text.err;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].line, want[i].line) << c.settings;
      EXPECT_EQ(got[i].column, want[i].column) << c.settings << " line " << got[i].line;
      EXPECT_EQ(got[i].name, want[i].name) << c.settings << " line " << got[i].line;
    }
    EXPECT_EQ(stop, c.stop) << c.settings;
    const auto errors = std::count_if(want.begin(), want.end(), [](const Expected& e) {
      return std::find(warningNames().begin(), warningNames().end(), e.name) ==
             warningNames().end();
    });
    if (errors > 1) {
      EXPECT_NE(text.out.find("failed (status " + std::to_string(c.status) + ") at line " +
                              std::to_string(c.stop)),
                std::string::npos)
          << text.out;
    }
  }
  // The count of the repeated cause is in the message.
  TempDir dir;
  const CheckResult repeated = check(dir, ":1:a=1\r\n:2:b=2\r\n:3:c=3\r\n[FAB0001]\r\n");
  EXPECT_NE(repeated.err.find("parameter line before any module header; 2 more parameter lines "
                              "before any module header follow, up to line 3"),
            std::string::npos)
      << repeated.err;
}

// Each error check tells after the first is the one fab-set stops at once
// the failing lines before it are gone, with the same status, and the one
// check then tells as where fab-set stops: check reads past the stop by
// fab-set's own rules. Random files of mixed good and failing lines.
TEST(CheckCommand, ErrorsAfterTheStopAreFabSetsOwn) {
  const std::vector<std::string> pieces = {
      "[FAB0001]",        "[FAB0002]", "[FAB1E10]", "[FAB0003]",  "[ABC0001]", ":1:a=1",
      ":2:b=0x1F",        ":300:x=1",  ":1:x",      ":x=1:2",     ":1:#=1",    ":1:x=5E9",
      ":&H100000000:x=1", "# c",       "",          ":4:c= 0x10", "FAB0004]",  ":-1:a=1"};
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  int checked = 0;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> lines;
    const std::uint32_t count = 2 + next(14);
    for (std::uint32_t i = 0; i < count; ++i) lines.push_back(pieces[next(pieces.size())]);
    // The run opens a header's CFG file before it reads its list entry.
    if (round == 0) lines = {"[FAB0001]", ":1:broken", "[FAB1E10]"};
    // CFG names taken by a directory: the header fails to open them.
    const auto blockNames = [round](const TempDir& in) {
      fs::create_directory(in / "FAB0003.CFG");
      if (round % 2 == 0) fs::create_directory(in / "FAB1E10.CFG");
    };
    TempDir dir;
    blockNames(dir);
    const auto join = [](const std::vector<std::string>& some) {
      std::string text;
      for (const std::string& line : some) text += line + "\r\n";
      return text;
    };
    CheckOptions json;
    json.json = true;
    const auto document = nlohmann::json::parse(check(dir, join(lines), json).out);
    std::vector<std::pair<std::int64_t, std::string>> errors;  // line, name
    for (const auto& diagnostic : document["diagnostics"]) {
      if (diagnostic["severity"] == "error" && diagnostic["line"] > 0) {
        errors.emplace_back(diagnostic["line"], diagnostic["name"]);
      }
    }
    // fab-set over the file, then over it without each line it stopped at,
    // stops at each error check told, in order; parameter lines before any
    // header, which check counts with the first of them, come between.
    std::vector<std::int64_t> numbers;  // the lines left, by their number in the file
    for (std::size_t i = 0; i < lines.size(); ++i)
      numbers.push_back(static_cast<std::int64_t>(i) + 1);
    std::size_t told = 0;
    for (;;) {
      std::vector<std::string> rest;
      for (std::int64_t number : numbers)
        rest.push_back(lines[static_cast<std::size_t>(number - 1)]);
      TempDir again;
      blockNames(again);
      writeFile(again / "Settings.txt", join(rest));
      app::SettingsCompiler compiler(again / "Settings.txt", again.path());
      const int status = static_cast<int>(compiler.run());
      if (status == 0) break;
      const std::string what = join(lines) + "without " +
                               std::to_string(lines.size() - rest.size()) + " lines: status " +
                               std::to_string(status);
      ASSERT_GT(compiler.failureLine(), 0) << what;
      const std::int64_t stopped = numbers[static_cast<std::size_t>(compiler.failureLine() - 1)];
      // check over the same file tells that stop, with fab-set's status.
      const auto stop = nlohmann::json::parse(check(again, join(rest), json).out);
      EXPECT_EQ(stop["status"], status) << what;
      std::string name;
      for (const auto& diagnostic : stop["diagnostics"]) {
        if (diagnostic.value("stops", false)) {
          EXPECT_EQ(diagnostic["line"], compiler.failureLine()) << what;
          name = diagnostic["name"];
        }
      }
      if (told < errors.size() && errors[told].first == stopped) {
        EXPECT_EQ(name, errors[told].second) << what;
        ++told;
        ++checked;
      } else {
        EXPECT_EQ(name, "parameter-before-header") << what << " at line " << stopped;
      }
      numbers.erase(std::find(numbers.begin(), numbers.end(), stopped));
    }
    EXPECT_EQ(told, errors.size()) << join(lines);
  }
  EXPECT_GT(checked, 100);
}

// The lines the fast path takes, observed a run at a time, tell exactly
// what they tell observed one at a time: over random files of mixed lines
// (rounded values, tags used again, lines left to the general reading,
// lone CRs among other line ends, comments that silence a warning, errors
// to read past), whatever the cap per kind and the warnings silenced, and
// across the reads of a file larger than one.
TEST(CheckCommand, LinesAtOnceTellWhatLinesOneAtATimeTell) {
  std::uint32_t seed = 2024;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  const std::vector<std::string> values = {"5",  "-17",     "2.5",       "3.0",   "0.25", "0x1F",
                                           "0x", "1234567", "0xABCDEF1", "99.99", "+4.5", "7"};
  const std::vector<std::string> comments = {
      "",
      "  # a comment",
      " # fab-cfg: no-warn=fraction",
      " # fab-cfg: no-warn=duplicate-tag,fraction",
      " # fab-cfg:   no-warn=fraction",
      " # x fab-cfg: no-warn=lone-cr # fab-cfg: no-warn=fraction",
      " # fab-cfg: no-warn=no-such-warning",
      " # fab-cfg: no-warn=lone-cr"};
  const std::vector<std::string> others = {"# fab-cfg: no-warn=duplicate-tag",
                                           "# fab-cfg: no-warn=fraction",
                                           "# a comment",
                                           "",
                                           ":300:x=1",
                                           ":1:x",
                                           "[FAB0002]",
                                           "[FAB0001]",
                                           "FAB0003]",
                                           ":7:a\tb=1"};
  const std::vector<std::string> names = {"fraction", "duplicate-tag", "lone-cr", "switch-back"};
  int compared = 0;
  for (int round = 0; round < 160; ++round) {
    const std::uint32_t lines = round % 16 == 15 ? 4000 + next(2000) : 50 + next(600);
    const std::uint32_t endKind = next(5);  // CR LF, LF, CR, or mixed (twice as likely)
    const std::uint32_t tagsFrom = 1 + next(256);
    const std::uint32_t fractionEvery = 1 + next(8);
    const std::uint32_t othersEvery = 4 + next(60);
    std::string text = "[FAB000" + std::to_string(next(4)) + "]\r\n";
    for (std::uint32_t i = 0; i < lines; ++i) {
      std::string line;
      if (next(othersEvery) == 0) {
        line = others[next(static_cast<std::uint32_t>(others.size()))];
      } else {
        line =
            std::string(next(3), next(2) == 0 ? ' ' : '\t') + ":" + std::to_string(next(tagsFrom)) +
            ":p" + std::to_string(i) + "=" +
            (next(fractionEvery) == 0 ? values[2 + next(2)]
                                      : values[next(static_cast<std::uint32_t>(values.size()))]) +
            (next(10) == 0 ? comments[next(static_cast<std::uint32_t>(comments.size()))] : "");
      }
      static const char* const kEnds[] = {"\r\n", "\n", "\r"};
      text += line + kEnds[endKind < 3 ? endKind : next(8) == 0 ? 2 : next(2)];
    }
    CheckOptions options;
    options.json = true;
    options.shownPerKind = std::vector<std::size_t>{1, 2, 5, 50}[next(4)];
    for (const std::string& name : names) {
      if (next(6) == 0) options.silenced.insert(name);
    }
    TempDir dir;
    if (next(3) == 0) {
      // The outputs in place: a dry run compares with them.
      writeFile(dir / "Settings.txt", text);
      app::SettingsCompiler run(dir / "Settings.txt", dir.path());
      run.run();
    }
    const CheckResult atOnce = check(dir, text, options);
    options.linesAtOnce = false;
    const CheckResult eachAlone = check(dir, text, options);
    ASSERT_EQ(atOnce.status, eachAlone.status) << "round " << round;
    ASSERT_EQ(atOnce.out, eachAlone.out) << "round " << round;
    compared += !nlohmann::json::parse(atOnce.out)["diagnostics"].empty();
  }
  EXPECT_GT(compared, 100);
}

// Past the stop, check reads the whole file, however many reads it takes.
TEST(CheckCommand, ReadsOnPastTheStopToTheEnd) {
  std::string settings = "[FAB0001]\r\n:1:x\r\n";
  for (int i = 0; i < 200000; ++i) settings += "# a comment line that takes room\r\n";
  settings += ":300:y=1\r\n";
  TempDir dir;
  CheckOptions json;
  json.json = true;
  const auto document = nlohmann::json::parse(check(dir, settings, json).out);
  EXPECT_EQ(document["status"], 65);
  ASSERT_EQ(document["diagnostics"].size(), 2u) << document.dump(1);
  EXPECT_EQ(document["diagnostics"][1]["name"], "tag-out-of-range");
  EXPECT_EQ(document["diagnostics"][1]["line"], 200003);
}

// A lone CR among lines that end otherwise is told, with the line number
// editors show; a CR that is the last byte of one read and an LF the first
// of the next are one CR LF. A file of lone CRs alone is fine.
TEST(CheckCommand, LoneCrAmongOtherLineEnds) {
  const auto loneCrs = [](const std::string& settings) {
    TempDir dir;
    CheckOptions json;
    json.json = true;
    const auto document = nlohmann::json::parse(check(dir, settings, json).out);
    std::vector<std::int64_t> lines;
    for (const auto& diagnostic : document["diagnostics"]) {
      if (diagnostic["name"] == "lone-cr") lines.push_back(diagnostic["line"]);
    }
    return lines;
  };
  using Lines = std::vector<std::int64_t>;
  EXPECT_EQ(loneCrs("[FAB0001]\r\n# old value\r:1:a=5\r\n:2:b=6\r\n"), Lines{2});
  // The last line hides no line after it.
  EXPECT_EQ(loneCrs("[FAB0001]\n:1:a=5\r:2:b=6\n:3:c=7\r"), (Lines{2}));
  // A lone CR that ends an empty line, or comes before one, hides nothing:
  // CR CR LF and LF CR files store every record as meant.
  EXPECT_EQ(loneCrs("[FAB0001]\r\r\n:1:a=5\r\r\n:2:b=6\r\r\n"), Lines{});
  EXPECT_EQ(loneCrs("[FAB0001]\n\r:1:a=5\n\r:2:b=6\n"), Lines{});
  EXPECT_EQ(loneCrs("[FAB0001]\n:1:a=5\n\r\n:2:b=6\r:3:c=7\n"), (Lines{4}));
  EXPECT_EQ(loneCrs("[FAB0001]\r:1:a=5\r:2:b=6\r"), Lines{});
  EXPECT_EQ(loneCrs("[FAB0001]\r\n:1:a=5\r\n"), Lines{});
  // The CR as the last byte of the first 64 KiB read.
  const std::string head = "[FAB0001]\r\n#" + std::string(65536 - 11 - 2, 'x') + "\r";
  ASSERT_EQ(head.size(), 65536u);
  EXPECT_EQ(loneCrs(head + "\n:1:a=5\r\n"), Lines{});
  EXPECT_EQ(loneCrs(head + ":1:a=5\r\n"), Lines{2});
  // Told after the run, among the diagnostics in the order of the lines: the
  // error where fab-set stops keeps its mark and its count.
  {
    TempDir dir;
    CheckOptions json;
    json.json = true;
    const auto document = nlohmann::json::parse(
        check(dir, ":1:a=1\r\n:2:b=2\r:3:c=3\r\n[FAB0001]\r\n:4:x\r\n", json).out);
    const auto& diagnostics = document["diagnostics"];
    ASSERT_EQ(diagnostics.size(), 3u) << diagnostics.dump(1);
    EXPECT_EQ(diagnostics[0]["name"], "parameter-before-header");
    EXPECT_TRUE(diagnostics[0].value("stops", false));
    EXPECT_NE(std::string(diagnostics[0]["message"]).find("2 more parameter lines"),
              std::string::npos);
    EXPECT_EQ(diagnostics[1]["name"], "lone-cr");
    EXPECT_EQ(diagnostics[2]["name"], "no-equals");
  }
  // The message names the line editors show.
  TempDir dir;
  const CheckResult text = check(dir, "[FAB0001]\n:1:a=5\r:2:b=6\r:3:c=7\n");
  EXPECT_NE(text.err.find("show it and line 4 as one line, their line 2; end it with LF"),
            std::string::npos)
      << text.err;
}

// What a line stores other than it is written is told, at its place; a
// line that stores exactly what it says is told nothing.
TEST(CheckCommand, EveryTrapToldAndNoFalseAlarm) {
  const struct {
    std::string line;  // in a [FAB0001] section, after a record of tag 99
    std::string name;  // "" for none
    std::int64_t column;
  } cases[] = {
      {":1:a=2.5", "fraction", 6},
      {":1:a=0.9", "fraction", 6},
      {":1:a=20000000", "beyond-24-bits", 6},
      {":1:a=-9000000", "beyond-24-bits", 6},
      {":1:a=&H1000000", "beyond-24-bits", 6},
      {":1:a=&HFFFF", "sixteen-bit-sign", 6},
      {":1:a=&H8000", "sixteen-bit-sign", 6},
      {":1:a=0x1G", "not-hex-digit", 9},
      {":1:a=0x1Fh", "not-hex-digit", 10},
      {":1:a=0x12 34", "not-hex-digit", 10},
      {":1:a=0x1F\xC2\xA0", "not-hex-digit", 10},
      {":1:a=0x1F // low", "not-hex-digit", 10},
      {":1:a=10 20", "blank-in-number", 6},
      {":1:a=1D3", "exponent", 6},
      {":1:a=&H", "empty-value", 6},
      {":1:a=$FF", "trailing-text", 6},
      {":1:a=#FF8000", "empty-value", 6},
      {"[FAB0002]:1:a=5", "header-text-ignored", 10},
      {"[FAB0002", "header-unclosed", 1},
      {"[FAB01A0]", "odd-list-entry", 5},
      {"(FAB0005)", "passed-over", 1},
      {"{FAB0005}", "passed-over", 1},
      {"1:c=3", "passed-over", 1},
      {"speed=100", "passed-over", 1},
      {"\xC2\xA0[FAB0005]", "passed-over", 1},
      {"\xE2\x80\x8B:1:a=5", "passed-over", 1},
      {"\xEF\xBB\xBF[FAB0005]", "passed-over", 1},
      // What stands before a header or parameter line and is no text of
      // one: bullets, quoting marks, control bytes, spaces other than the
      // blank (the Windows-1251 no-break space among them), fullwidth forms.
      {"- [FAB0002]", "passed-over", 1},
      {"* :1:a=5", "passed-over", 1},
      {"> :1:a=5", "passed-over", 1},
      {"\x0C[FAB0002]", "passed-over", 1},
      {"\xA0[FAB0002]", "passed-over", 1},
      {"\x95 [FAB0002]", "passed-over", 1},
      {"\xE2\x80\xA2 [FAB0002]", "passed-over", 1},
      {"\xE2\x80\x9C:1:a=5\xE2\x80\x9D", "passed-over", 1},
      {"\xE3\x80\x80[FAB0002]", "passed-over", 1},
      {"\xEF\xBC\x9A" "1:c=3", "passed-over", 1},
      {"\xEF\xBC\xBB" "FAB0002]", "passed-over", 1},
      {"// [FAB0002]", "passed-over", 1},
      // Not a whole number as written, whatever its reading rounds.
      {":1:a=5e-1", "fraction", 6},
      {":1:a=1e-400", "fraction", 6},
      {":1:a=2.0000000000000001", "fraction", 6},
      {":1:a=25E-1", "fraction", 6},
      // Lines that store what they say.
      {":1:a=1.5e1", "", 0},
      {":1:a=0.0e-5", "", 0},
      {":1:a=-3.50e1", "", 0},
      {"-- the second module --", "", 0},
      {"==========", "", 0},
      {"- note: speed in mm/s", "", 0},
      {":1:a=0x0000001F", "", 0},
      {":1:a=0x00FF8000", "", 0},
      {": 1:a=1", "", 0},
      {":1 :a=1", "", 0},
      {":+1:a=1", "", 0},
      {":1.0:a=1", "", 0},
      {"[FAB0002 ]", "", 0},
      {"[FAB0002] # the second", "", 0},
      {"[FAB0010]", "", 0},
      {":1:a=-1", "", 0},
      {":1:a=16777215", "", 0},
      {":1:a=2.0", "", 0},
      {":1:a=0xFFFFFF   # all ones", "", 0},
      {"# speed=100", "", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    CheckOptions json;
    json.json = true;
    const auto document =
        nlohmann::json::parse(check(dir, "[FAB0001]\r\n:99:z=1\r\n" + c.line + "\r\n", json).out);
    EXPECT_EQ(document["status"], 0) << c.line;
    const auto& diagnostics = document["diagnostics"];
    if (c.name.empty()) {
      EXPECT_EQ(diagnostics.size(), 0u) << c.line << "\n" << diagnostics.dump(1);
      continue;
    }
    ASSERT_GE(diagnostics.size(), 1u) << c.line;
    EXPECT_EQ(diagnostics[0]["name"], c.name) << c.line << "\n" << diagnostics.dump(1);
    EXPECT_EQ(diagnostics[0]["line"], 3) << c.line;
    EXPECT_EQ(diagnostics[0]["column"], c.column) << c.line;
    // Every message says what is stored or what to write.
    const std::string message = diagnostics[0]["message"];
    EXPECT_TRUE(message.find("store") != std::string::npos ||
                message.find("write") != std::string::npos ||
                message.find("remove") != std::string::npos)
        << message;
  }
}

// A UTF-16 file, in either byte order, with or without its byte-order
// mark, whatever its first line is: told as UTF-16 on line 1 and nothing
// else of it (its line ends are no lone CRs of the user's). A byte-order mark
// is told only where it hides a header or parameter line.
TEST(CheckCommand, EncodingsOfTheWholeFile) {
  const auto utf16 = [](const std::string& text, bool big, bool mark) {
    std::string out = mark ? (big ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) : "";
    for (char c : text) {
      if (big) out.push_back('\0');
      out.push_back(c);
      if (!big) out.push_back('\0');
    }
    return out;
  };
  const auto names = [](const std::string& settings) {
    TempDir dir;
    CheckOptions json;
    json.json = true;
    const auto document = nlohmann::json::parse(check(dir, settings, json).out);
    std::vector<std::string> told;
    for (const auto& diagnostic : document["diagnostics"]) {
      told.push_back(std::string(diagnostic["name"]) + "@" +
                     std::to_string(diagnostic["line"].get<int>()));
    }
    return told;
  };
  using Names = std::vector<std::string>;
  for (const char* first : {"my settings", "[FAB0001]", "# the panel"}) {
    for (const bool big : {false, true}) {
      for (const bool mark : {false, true}) {
        const std::string text = std::string(first) + "\r\n[FAB0001]\r\n:1:a=5\r\n";
        EXPECT_EQ(names(utf16(text, big, mark)), Names{"utf16@1"})
            << first << (big ? " big-endian" : " little-endian") << (mark ? " with" : " without")
            << " its mark";
      }
    }
  }
  EXPECT_EQ(names("\xEF\xBB\xBF[FAB0001]\r\n:1:a=5\r\n"), (Names{"bom@1", "parameter-before-header@2"}));
  EXPECT_EQ(names("\xEF\xBB\xBF:1:a=5\r\n[FAB0001]\r\n"), Names{"bom@1"});
  EXPECT_EQ(names("\xEF\xBB\xBF# settings\r\n[FAB0001]\r\n:1:a=5\r\n"), Names{});
  EXPECT_EQ(names("\xEF\xBB\xBF\r\n[FAB0001]\r\n:1:a=5\r\n"), Names{});
}

// Every example of the catalogue that explain prints is a claim held to a
// run: it gives its warning or error, and its "write" gives none, succeeds
// and stores what the catalogue says was meant.
TEST(Catalogue, EveryExampleAndWriteHeldToARun) {
  const auto verdict = [](std::string_view settings) {
    SettingsSource source;
    const std::string text(settings);
    source.text = &text;
    CheckOptions options;
    options.detached = true;
    return runCheck(source, options);
  };
  std::vector<CatalogueEntry> entries = errorEntries();
  for (std::size_t i = 0; i < kWarningCount; ++i) {
    entries.push_back(warningEntry(static_cast<Warning>(i)));
  }
  std::size_t held = 0;
  for (const CatalogueEntry& entry : entries) {
    SCOPED_TRACE(std::string(entry.name));
    if (entry.example.empty()) continue;  // no settings text shows it
    const CheckReport example = verdict(entry.example);
    EXPECT_TRUE(std::any_of(example.diagnostics.begin(), example.diagnostics.end(),
                            [&](const Diagnostic& d) { return d.name == entry.name; }))
        << escapedText(entry.example);
    ASSERT_FALSE(entry.write.empty());
    const CheckReport written = verdict(entry.write);
    EXPECT_EQ(written.status, 0);
    EXPECT_TRUE(written.diagnostics.empty() && written.hidden.empty())
        << written.diagnostics.front().name << ": " << written.diagnostics.front().message;
    EXPECT_EQ(describeStored(entry.write), entry.meant);
    ++held;
  }
  EXPECT_EQ(held, entries.size() - 3);
}

// The settings' own bytes reach the terminal escaped, in the messages as in
// the echo of the line.
TEST(CheckCommand, ControlBytesReachNoTerminal) {
  TempDir dir;
  const CheckResult text = check(dir, std::string("[FAB0001]\n:1:x=12\033[2J\033[31mX\0Y\n", 24));
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.err.find("trailing-text"), std::string::npos) << text.err;
  EXPECT_EQ(text.err.find('\033'), std::string::npos) << text.err;
  EXPECT_EQ(text.err.find('\0'), std::string::npos);
  EXPECT_NE(text.err.find("\\x1B[2J"), std::string::npos) << text.err;
}

// The JSON form: one document, the same status, every diagnostic with its
// place and name, notes pointing back.
TEST(CheckCommand, JsonDocument) {
  TempDir dir;
  CheckOptions json;
  json.json = true;
  const CheckResult result = check(dir,
                                   "[FAB0001]\r\n"
                                   "\t:1:a=12ab\r\n"
                                   "[FAB0002]\r\n"
                                   "[FAB0001]\r\n"
                                   "  :300:b=1 # \xE9t\xE9\r\n",
                                   json);
  EXPECT_EQ(result.status, 65);
  EXPECT_EQ(result.err, "");
  const auto document = nlohmann::json::parse(result.out);
  EXPECT_EQ(document["file"], (dir / "Settings.txt").u8string());
  EXPECT_EQ(document["status"], 65);
  EXPECT_EQ(document["modules"], 2);
  EXPECT_EQ(document["records"], 0);  // FAB0001's last section has none yet
  const auto& diagnostics = document["diagnostics"];
  ASSERT_EQ(diagnostics.size(), 3u) << result.out;
  EXPECT_EQ(diagnostics[0]["severity"], "warning");
  EXPECT_EQ(diagnostics[0]["name"], "trailing-text");
  EXPECT_EQ(diagnostics[0]["line"], 2);
  EXPECT_EQ(diagnostics[0]["column"], 7);  // the tab counts as one byte
  EXPECT_EQ(diagnostics[0]["endColumn"], 11);
  EXPECT_EQ(diagnostics[1]["name"], "switch-back");
  ASSERT_EQ(diagnostics[1]["notes"].size(), 1u);
  EXPECT_EQ(diagnostics[1]["notes"][0]["severity"], "note");
  EXPECT_EQ(diagnostics[1]["notes"][0]["line"], 1);
  EXPECT_EQ(diagnostics[2]["severity"], "error");
  EXPECT_EQ(diagnostics[2]["name"], "tag-out-of-range");
  EXPECT_EQ(diagnostics[2]["message"], "tag 300 is outside 0 to 255");
  EXPECT_EQ(diagnostics[2]["line"], 5);
  EXPECT_EQ(diagnostics[2]["column"], 4);
  EXPECT_EQ(diagnostics[2]["endColumn"], 7);
  EXPECT_EQ(diagnostics[2]["notes"].size(), 0u);

  // A clean file, and an unreadable one.
  const CheckResult clean = check(dir, "[FAB0001]\r\n:1:a=1\r\n", json);
  const auto ok = nlohmann::json::parse(clean.out);
  EXPECT_EQ(ok["status"], 0);
  EXPECT_TRUE(ok["diagnostics"].empty());
  std::ostringstream out, err;
  EXPECT_EQ(checkSettings(dir / "absent.txt", json, out, err, dir.path()), 66);
  const auto missing = nlohmann::json::parse(out.str());
  EXPECT_EQ(missing["diagnostics"][0]["name"], "settings-unreadable");
  EXPECT_EQ(missing["diagnostics"][0]["line"], 0);
}

TEST(CheckCommand, ColumnsCountTheLineAsItStands) {
  // The 0-based range [from, to) of the line as fab-set reads it, back in
  // the line as it stands: indentation and tabs (two blanks each) counted.
  struct Case {
    std::string_view raw;
    std::size_t from, to;
    std::int64_t column, end;
  } cases[] = {
      {":300:x=1", 1, 4, 2, 5},
      {"\t:300:x=1", 1, 4, 3, 6},
      {" \t :1:x=\t0x10", 5, 7, 9, 10},  // the value's tab is two blanks
      {":1:x", 4, 4, 5, 5},              // just past the end
  };
  for (const Case& c : cases) {
    const Location at = rawRange(c.raw, 7, c.from, c.to);
    EXPECT_EQ(at.line, 7);
    EXPECT_EQ(at.column, c.column) << c.raw;
    EXPECT_EQ(at.end, c.end) << c.raw;
  }
}

// A dump compiled under its module header gives the CFG file back byte for
// byte: over every CFG file of the golden cases.
TEST(ConfigDump, RoundTripsThroughFabSet) {
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(FABSET_GOLDEN_DIR)) {
    if (entry.path().extension() != ".CFG" || !entry.is_regular_file()) continue;
    if (entry.path().parent_path().filename() != "expected") continue;
    // FAB1E10's header ends every run by design, so its dump cannot compile.
    if (entry.path().filename() == "FAB1E10.CFG") continue;
    ++files;
    std::ostringstream out, err;
    ASSERT_EQ(dumpConfigFiles({{entry.path(), ""}}, out, err), 0) << err.str();
    TempDir dir;
    writeFile(dir / "Settings.txt", out.str());
    ASSERT_EQ(app::SettingsCompiler(dir / "Settings.txt", dir.path()).run(),
              textops::ExitStatus::kSuccess)
        << out.str();
    EXPECT_EQ(readFile(dir / entry.path().filename().string()), readFile(entry.path()))
        << entry.path() << "\n"
        << out.str();
  }
  EXPECT_GT(files, 10u);
}

TEST(ConfigDump, RecordsAndTrailingBytes) {
  TempDir dir;
  writeFile(dir / "FAB00A1.CFG", std::string("\x64\0\0\x01\xFF\xFF\xFF\x02\0\0\x80\xFF\x07", 13));
  std::ostringstream out, err;
  EXPECT_EQ(dumpConfigFiles({{dir / "FAB00A1.CFG", ""}}, out, err), 65);
  const std::string records =
      ":1:p0=0x000064   # 100\n"
      ":2:p1=0xFFFFFF   # -1, unsigned 16777215\n"
      ":255:p2=0x800000   # -8388608, unsigned 8388608\n";
  EXPECT_EQ(out.str(), "# FAB00A1.CFG\n[FAB00A1]\n" + records);
  EXPECT_NE(err.str().find("1 trailing byte after 3 whole records"), std::string::npos)
      << err.str();

  std::ostringstream out2, err2;
  EXPECT_EQ(dumpConfigFiles({{dir / "missing.CFG", ""}, {dir / "FAB00A1.CFG", ""}}, out2, err2),
            66);

  // The text does not depend on the name beyond its module: git's temporary
  // copies ("<random>_FAB00A1.CFG") print alike, other names print no header.
  for (const std::string copy : {"Xy3_FAB00A1.CFG", "q_fab00a1.cfg"}) {
    fs::copy_file(dir / "FAB00A1.CFG", dir / copy);
    std::ostringstream copied, ignored;
    dumpConfigFiles({{dir / copy, ""}}, copied, ignored);
    EXPECT_EQ(copied.str(), out.str()) << copy;
  }
  for (const std::string other : {"backup.bin", "xFAB00A1.CFG"}) {
    fs::copy_file(dir / "FAB00A1.CFG", dir / other);
    std::ostringstream copied, ignored;
    dumpConfigFiles({{dir / other, ""}}, copied, ignored);
    EXPECT_EQ(copied.str(), records) << other;
  }
}

// Settings files of many shapes: modules opened and opened again, modules
// whose list entries collide, values of every kind, and now and then a line
// that ends the run.
std::string generatedSettings(std::uint64_t& state) {
  const auto below = [&state](unsigned n) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<unsigned>((state >> 33) % n);
  };
  static const char* const kHeaders[] = {"[FAB0001]",      "[fab0002]", "[FAB000A]", "[FAB0000]",
                                         "[FAB00F0]  # x", "[FAB01]",   "[FAB1E03]"};
  static const char* const kValues[] = {"1",           "-1", "0x1F", "2.5",   "16777216",
                                        "0X123456789", "",   "12ab", " 0x10", "&HFF"};
  std::string settings = below(3) == 0 ? "# generated\r\n" : "";
  if (below(6) != 0) settings += "[FAB0003]\r\n";
  const unsigned lines = below(40);
  for (unsigned i = 0; i < lines; ++i) {
    switch (below(8)) {
      case 0:
      case 1:
        settings += kHeaders[below(7)];
        break;
      case 2:
        settings += below(20) == 0 ? ":300:x=1" : below(20) == 0 ? "[FAB1E10]" : "# comment";
        break;
      default:
        settings += "\t:" + std::to_string(below(256)) + ":p=" + kValues[below(10)];
    }
    settings += below(4) == 0 ? "\n" : "\r\n";
  }
  return settings;
}

std::map<std::string, std::string> filesIn(const fs::path& directory) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(directory)) {
    files[entry.path().filename().string()] = readFile(entry.path());
  }
  return files;
}

// Over many generated settings files: outputs names exactly the files a run
// in an empty directory creates, with its status; a dump of a complete run's
// directory compiles back to the same bytes; a failed run's is refused.
TEST(OutputsAndDump, AgreeWithRealRuns) {
  std::uint64_t state = 99;
  std::size_t dumped = 0, failed = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string settings = generatedSettings(state);
    SCOPED_TRACE(settings);
    TempDir dir;
    writeFile(dir / "Settings.txt", settings);
    fs::create_directory(dir / "out");
    const int status =
        static_cast<int>(app::SettingsCompiler(dir / "Settings.txt", dir / "out").run());
    const auto files = filesIn(dir / "out");

    std::ostringstream names, ignored;
    ASSERT_EQ(listOutputs(dir / "Settings.txt", false, names, ignored), status);
    std::vector<std::string> listed;
    std::istringstream lines(names.str());
    for (std::string line; std::getline(lines, line);) listed.push_back(line);
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.front(), "fab9021.inc");
    std::set<std::string> made;
    for (const auto& [name, bytes] : files) made.insert(name);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), made);
    EXPECT_EQ(listed.size(), made.size());

    std::ostringstream dump, err;
    const int dumpStatus = dumpConfigFiles({{dir / "out", ""}}, dump, err);
    if (status != 0) {
      EXPECT_EQ(dumpStatus, 65) << err.str();
      ++failed;
      continue;
    }
    ASSERT_EQ(dumpStatus, 0) << err.str();
    TempDir back;
    writeFile(back / "Settings.txt", dump.str());
    ASSERT_EQ(app::SettingsCompiler(back / "Settings.txt", back.path()).run(),
              textops::ExitStatus::kSuccess);
    auto rebuilt = filesIn(back.path());
    rebuilt.erase("Settings.txt");
    EXPECT_TRUE(rebuilt == files) << dump.str();
    ++dumped;
  }
  // Both kinds of run occur often enough to count.
  EXPECT_GT(dumped, 100u);
  EXPECT_GT(failed, 20u);
}

// Over generated settings files, the plain ones and ones that mix every
// layout with the lines that store other than written and every line end:
// fab-cfg format leaves fab-set's outputs and status byte for byte as they
// were, and formatting the result again changes nothing.
TEST(FormatCommand, KeepsEveryOutputOfGeneratedFiles) {
  const std::vector<std::string> pieces = {
      "[FAB0001]", "  [FAB0002]  ", "\t[fab0003]", "[FAB0002]:1:a=5", "[FAB0004 ]",
      "[FAB01A0]", "(FAB0005)", "\xC2\xA0[FAB0005]", "\xEF\xBB\xBF:1:a=5", ":1:a=1",
      "    :2:b=0x1F   ", "\t\t:3:c=-5 # note  ", ":4:d= 0x10", ":5:e=0x1G", ":6:f=10 20",
      ":7:g=2.5", ":8:h=&HFFFF", ":9:i=1D3", ":10:j=#FF", "  # comment  ", "", "   ", "\t",
      "speed=100", ": 1:k=1", ":1:x", ":300:x=1", "# fab-cfg: no-warn blank-before-0x",
      "\xCF\xF0\xE8\xE2\xE5\xF2"};
  static const char* const kEnds[] = {"\r\n", "\n", "\r"};
  std::uint32_t seed = 4242;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  std::uint64_t state = 17;
  for (int round = 0; round < 400; ++round) {
    std::string text;
    if (round % 2 == 0) {
      text = generatedSettings(state);
    } else {
      const std::uint32_t lines = next(25);
      const std::uint32_t endKind = next(4);
      for (std::uint32_t i = 0; i < lines; ++i) {
        text += pieces[next(static_cast<std::uint32_t>(pieces.size()))];
        if (i + 1 < lines || next(3) != 0) text += kEnds[endKind == 3 ? next(3) : endKind];
      }
    }
    SCOPED_TRACE(escapedText(text));
    const std::string formatted = formatSettings(text);
    EXPECT_EQ(formatSettings(formatted), formatted);
    const auto run = [](const std::string& settings, std::map<std::string, std::string>& files) {
      TempDir dir;
      writeFile(dir / "S.txt", settings);
      fs::create_directory(dir / "out");
      const auto status = app::SettingsCompiler(dir / "S.txt", dir / "out").run();
      files = filesIn(dir / "out");
      return status;
    };
    std::map<std::string, std::string> before, after;
    const auto statusBefore = run(text, before);
    EXPECT_EQ(run(formatted, after), statusBefore);
    EXPECT_TRUE(before == after);
    // And check tells the same of both: the status, and as many of each
    // kind of warning and error.
    const auto verdict = [](const std::string& settings) {
      SettingsSource source;
      source.text = &settings;
      CheckOptions options;
      options.detached = true;
      options.shownPerKind = static_cast<std::size_t>(-1);
      const CheckReport report = runCheck(source, options);
      std::map<std::string, std::size_t> kinds;
      for (const Diagnostic& diagnostic : report.diagnostics) ++kinds[diagnostic.name];
      return std::make_pair(report.status, kinds);
    };
    EXPECT_TRUE(verdict(text) == verdict(formatted));
  }
}

// Over pairs of generated settings files, one often an edit of the other:
// fab-cfg diff's verdict is a byte comparison of the two runs' outputs, and
// the modules it names are exactly those whose CFG files differ.
// The module list's change is printed as an edit, which applied to the old
// list gives the new one: over random lists of headers, switching back too.
TEST(DiffCommand, ModuleListEditsGiveTheNewList) {
  std::uint32_t seed = 99;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<int> before(next(12)), after;
    for (int& module : before) module = static_cast<int>(next(8));
    after = before;
    for (std::uint32_t change = next(5); change > 0; --change) {
      const std::uint32_t kind = next(3);
      if (kind == 0 || after.empty()) {
        after.insert(after.begin() + next(static_cast<std::uint32_t>(after.size()) + 1),
                     static_cast<int>(next(8)));
      } else if (kind == 1) {
        after.erase(after.begin() + next(static_cast<std::uint32_t>(after.size())));
      } else {
        std::swap(after[next(static_cast<std::uint32_t>(after.size()))], after.back());
      }
    }
    const auto settings = [](const std::vector<int>& modules) {
      std::string text;
      for (int module : modules) text += "[FAB000" + std::to_string(module) + "]\n";
      return text + "[FAB0009]\n";  // so that no list is empty
    };
    TempDir dir;
    writeFile(dir / "a.txt", settings(before));
    writeFile(dir / "b.txt", settings(after));
    std::ostringstream out, err;
    diffConfigurations((dir / "a.txt").string(), (dir / "b.txt").string(), false, out, err);
    // The module list holds a switch each: a header naming the module open
    // already adds nothing.
    const auto switches = [](const std::vector<int>& modules) {
      std::vector<std::string> list;
      for (int module : modules) {
        const std::string name = "FAB000" + std::to_string(module);
        if (list.empty() || list.back() != name) list.push_back(name);
      }
      if (list.empty() || list.back() != "FAB0009") list.push_back("FAB0009");
      return list;
    };
    // Apply: the entries removed or moved away go, the others come in at
    // their new positions.
    std::vector<std::string> list = switches(before);
    std::vector<std::size_t> gone;
    std::vector<std::pair<std::size_t, std::string>> come;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("the module list: ", 0) != 0) continue;
      std::istringstream words(line.substr(17));
      std::string name, entry, what, word;
      std::size_t from = 0, to = 0;
      words >> name >> entry >> what;
      if (what == "added") words >> word >> word >> to;
      if (what == "removed") words >> word >> word >> from;
      if (what == "moved") words >> word >> word >> from >> word >> to;
      if (from > 0) gone.push_back(from - 1);
      if (to > 0) come.emplace_back(to - 1, name);
    }
    std::sort(gone.rbegin(), gone.rend());
    for (std::size_t at : gone) list.erase(list.begin() + static_cast<std::ptrdiff_t>(at));
    std::sort(come.begin(), come.end());
    for (const auto& [at, name] : come) list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), name);
    EXPECT_EQ(list, switches(after)) << out.str();
  }
}

TEST(DiffCommand, VerdictIsTheOutputsByteComparison) {
  std::uint64_t state = 5;
  std::uint32_t seed = 77;
  const auto next = [&seed](std::uint32_t below) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % below;
  };
  int alike = 0, differing = 0;
  for (int round = 0; round < 300; ++round) {
    const std::string a = generatedSettings(state);
    std::string b;
    if (round % 3 == 0) {
      b = generatedSettings(state);
    } else {
      // An edit: a line's bytes changed, or a line dropped or doubled.
      std::vector<std::string> lines;
      std::istringstream in(a);
      for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
      if (!lines.empty()) {
        const std::size_t at = next(static_cast<std::uint32_t>(lines.size()));
        switch (next(4)) {
          case 0:
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(at));
            break;
          case 1:
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), lines[at]);
            break;
          case 2:
            lines[at] = "# " + lines[at];
            break;
          default:
            if (lines[at].size() > 2) lines[at][lines[at].size() - 3] ^= 1;
        }
      }
      for (const std::string& line : lines) b += line;
    }
    SCOPED_TRACE(escapedText(a) + " | " + escapedText(b));
    TempDir dir;
    writeFile(dir / "a.txt", a);
    writeFile(dir / "b.txt", b);
    fs::create_directory(dir / "a");
    fs::create_directory(dir / "b");
    app::SettingsCompiler(dir / "a.txt", dir / "a").run();
    app::SettingsCompiler(dir / "b.txt", dir / "b").run();
    const auto filesA = filesIn(dir / "a"), filesB = filesIn(dir / "b");
    std::set<std::string> modulesDiffering;
    for (const auto* side : {&filesA, &filesB}) {
      for (const auto& [name, bytes] : *side) {
        if (name == "fab9021.inc") continue;
        const auto& other = side == &filesA ? filesB : filesA;
        const auto found = other.find(name);
        if (found == other.end() || found->second != bytes) modulesDiffering.insert(name.substr(0, 7));
      }
    }
    std::ostringstream out, err;
    const int verdict = diffConfigurations((dir / "a.txt").u8string(), (dir / "b.txt").u8string(),
                                           true, out, err);
    ASSERT_EQ(verdict, filesA == filesB ? kConfigurationsSame : kConfigurationsDiffer) << out.str();
    (filesA == filesB ? alike : differing) += 1;
    const auto document = nlohmann::json::parse(out.str());
    std::set<std::string> named;
    for (const auto& change : document["changes"]) named.insert(change["module"].get<std::string>());
    EXPECT_EQ(named, modulesDiffering) << out.str();
  }
  EXPECT_GT(alike, 20);
  EXPECT_GT(differing, 100);
}

TEST(OutputsAndDump, DepfileAndErrors) {
  TempDir dir;
  writeFile(dir / "my settings.txt", "[FAB0002]\r\n:1:a=1\r\n[FAB0001]\r\n");
  std::ostringstream rule, err;
  EXPECT_EQ(listOutputs(dir / "my settings.txt", true, rule, err), 0);
  EXPECT_EQ(rule.str(), "fab9021.inc FAB0002.CFG FAB0001.CFG: " +
                            std::string((dir / "my\\ settings.txt").u8string()) + "\n");
  EXPECT_EQ(err.str(), "");

  // A dump of a directory whose files the include does not name, or lacks.
  fs::create_directory(dir / "out");
  ASSERT_EQ(app::SettingsCompiler(dir / "my settings.txt", dir / "out").run(),
            textops::ExitStatus::kSuccess);
  writeFile(dir / "out" / "FAB0009.CFG", "");
  std::ostringstream dump, warnings;
  EXPECT_EQ(dumpConfigFiles({{dir / "out", ""}}, dump, warnings), 0);
  EXPECT_NE(warnings.str().find("FAB0009.CFG: warning: fab9021.inc does not include its module"),
            std::string::npos)
      << warnings.str();
  fs::remove(dir / "out" / "FAB0002.CFG");
  std::ostringstream dump2, errors;
  EXPECT_EQ(dumpConfigFiles({{dir / "out", ""}}, dump2, errors), 66);
  EXPECT_NE(errors.str().find("FAB0002.CFG: error: cannot open"), std::string::npos)
      << errors.str();
  // Bytes changed by hand do not come back from any settings file.
  writeFile(dir / "out" / "FAB0002.CFG", std::string("\x01\0\0\x01", 4));
  writeFile(dir / "out" / "fab9021.inc", readFile(dir / "out" / "fab9021.inc") + "% edited\r\n");
  std::ostringstream dump3, edited;
  EXPECT_EQ(dumpConfigFiles({{dir / "out", ""}}, dump3, edited), 65);
  EXPECT_NE(edited.str().find("fab9021.inc: error: it is not what fab-set writes"),
            std::string::npos)
      << edited.str();

  // A FIFO where a file of the directory should be is refused, not waited
  // on; a device named as a CFG file is refused, not read forever.
  fs::remove(dir / "out" / "fab9021.inc");
  ASSERT_EQ(::mkfifo((dir / "out" / "fab9021.inc").c_str(), 0600), 0);
  std::ostringstream fifoDump, fifoError;
  EXPECT_EQ(dumpConfigFiles({{dir / "out", ""}}, fifoDump, fifoError), 66);
  EXPECT_NE(fifoError.str().find("fab9021.inc: error: cannot open: it is no regular file"),
            std::string::npos)
      << fifoError.str();
  // A device and a file larger than any CFG file are refused before a
  // byte of them is printed (the limit lowered, so that no test holds a
  // quarter of a gigabyte of text).
  std::ostringstream zeros, endless;
  EXPECT_EQ(dumpConfigFiles({{"/dev/zero", ""}}, zeros, endless), 66);
  EXPECT_EQ(zeros.str(), "");
  EXPECT_NE(endless.str().find("/dev/zero: error: cannot open: it is no regular file"),
            std::string::npos)
      << endless.str();
  writeFile(dir / "FAB0009.CFG", std::string(4096 + 4, '\x01'));
  limitDumpedFileSize(4096);
  std::ostringstream large, tooLarge, atLimit, fine;
  EXPECT_EQ(dumpConfigFiles({{dir / "FAB0009.CFG", ""}}, large, tooLarge), 66);
  EXPECT_EQ(large.str(), "");
  EXPECT_NE(tooLarge.str().find("larger than any CFG file (4096 bytes)"), std::string::npos)
      << tooLarge.str();
  writeFile(dir / "FAB0009.CFG", std::string(4096, '\x01'));
  EXPECT_EQ(dumpConfigFiles({{dir / "FAB0009.CFG", ""}}, atLimit, fine), 0) << fine.str();
  EXPECT_NE(atLimit.str().find(":1:p1023=0x010101"), std::string::npos);
  limitDumpedFileSize(256u << 20);

  // A CFG file of another name, given its module.
  std::ostringstream named, none;
  EXPECT_EQ(dumpConfigFiles({{dir / "out" / "FAB0001.CFG", "FAB0003"}}, named, none), 0);
  EXPECT_NE(named.str().find("\n[FAB0003]\n"), std::string::npos) << named.str();
}

// A depfile names the settings file as make reads it; a name make cannot
// express is refused.
TEST(OutputsAndDump, DepfileEscapesTheSettingsNameForMake) {
  const struct {
    std::string name, inRule;
  } cases[] = {
      {"x%y:z #1.txt", "x\\%y\\:z\\ \\#1.txt"}, {"a$b.txt", "a$$b.txt"},
      {"tab\there.txt", "tab\\\there.txt"},     {"back\\ slash.txt", "back\\\\\\ slash.txt"},
      {"back\\slash.txt", "back\\slash.txt"},
  };
  for (const auto& [name, inRule] : cases) {
    TempDir dir;
    writeFile(dir / name, "[FAB0001]\r\n");
    std::ostringstream rule, err;
    EXPECT_EQ(listOutputs(dir / name, true, rule, err), 0) << name;
    EXPECT_EQ(rule.str(), "fab9021.inc FAB0001.CFG: " + (dir / "").u8string() + inRule + "\n");
  }
  TempDir dir;
  writeFile(dir / "two\nlines.txt", "[FAB0001]\r\n");
  std::ostringstream rule, err;
  EXPECT_EQ(listOutputs(dir / "two\nlines.txt", true, rule, err), 64);
  EXPECT_EQ(rule.str(), "");
  EXPECT_NE(err.str().find("a make rule cannot name"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace fabset::fabcfg

namespace fabset::fabcfg {
namespace {

// The names after the tags, compared across the files checked together: a
// tag named otherwise (tag-name-mismatch), a name at another tag
// (name-tag-mismatch), each told where it disagrees with the first file,
// the other place as a note in its file; silenced as every warning is.
TEST(CheckTogether, NamesThatMustAgree) {
  struct Case {
    std::string what;
    std::vector<std::string> texts;
    std::set<std::string> silenced;
    // file index, line, column, name of each warning expected, in order.
    std::vector<std::tuple<std::size_t, std::int64_t, std::int64_t, std::string>> told;
  };
  const std::vector<Case> cases = {
      {"a copied block at the wrong tag: tag 3 is mask there, speed here",
       {"[FAB0001]\n:1:speed=100\n:3:mask=0x1F\n", "[FAB0001]\n:1:speed=120\n:3:speed=100\n"},
       {},
       {{1, 3, 4, "tag-name-mismatch"}}},
      {"a name moved to another tag",
       {"[FAB0001]\n:1:speed=100\n", "[FAB0001]\n:4:speed=100\n"},
       {},
       {{1, 2, 4, "name-tag-mismatch"}}},
      {"files that agree section for section, a tag used twice in each",
       {"[FAB0001]\n:1:a=1\n:1:b=2\n", "[FAB0001]\n:1:a=1\n:1:b=2\n"},
       {},
       {}},
      {"names compare ignoring case, and numbers or nothing are no name",
       {"[FAB0001]\n:1:Speed=1\n:2:=5\n:3:12=1\n", "[FAB0001]\n:1:speed=2\n:2:x=5\n:3:y=1\n"},
       {},
       {}},
      {"another module's tags are its own",
       {"[FAB0001]\n:1:speed=1\n", "[FAB0002]\n:1:mask=1\n"},
       {},
       {}},
      {"a third file disagreeing too, at its own first place",
       {"[FAB0001]\n:3:mask=1\n", "[FAB0001]\n:3:mask=1\n", "[FAB0001]\n:3:gain=1\n:3:gain=2\n"},
       {},
       {{2, 2, 4, "tag-name-mismatch"}}},
      {"silenced by --no-warn",
       {"[FAB0001]\n:1:speed=100\n:3:mask=0x1F\n", "[FAB0001]\n:4:speed=100\n:3:gain=1\n"},
       {"name-tag-mismatch"},
       {{1, 3, 4, "tag-name-mismatch"}}},
      {"silenced on its line, and from a comment line on",
       {"[FAB0001]\n:1:speed=100\n:3:mask=0x1F\n",
        "[FAB0001]\n:3:speed=100  # fab-cfg: no-warn=tag-name-mismatch\n"
        "# fab-cfg: no-warn=name-tag-mismatch\n:4:mask=1\n"},
       {},
       // Without the comment line, "mask" at tag 4 would be told.
       {{1, 2, 4, "name-tag-mismatch"}}},
      {"only up to where fab-set stops",
       {"[FAB0001]\n:3:mask=1\n", "[FAB0001]\n:300:x=1\n:3:speed=1\n"},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<SettingsSource> sources(c.texts.size());
    for (std::size_t i = 0; i < c.texts.size(); ++i) {
      sources[i].path = "v" + std::to_string(i) + ".txt";
      sources[i].text = &c.texts[i];
    }
    CheckOptions options;
    options.detached = true;
    options.silenced = c.silenced;
    const std::vector<CheckReport> reports = runChecks(sources, options);
    std::vector<std::tuple<std::size_t, std::int64_t, std::int64_t, std::string>> told;
    for (std::size_t i = 0; i < reports.size(); ++i) {
      for (const Diagnostic& diagnostic : reports[i].diagnostics) {
        if (diagnostic.name != "tag-name-mismatch" && diagnostic.name != "name-tag-mismatch") {
          continue;
        }
        told.emplace_back(i, diagnostic.at.line, diagnostic.at.column, diagnostic.name);
        // The place it disagrees with, in its own file.
        ASSERT_EQ(diagnostic.notes.size(), 1u);
        EXPECT_EQ(diagnostic.notes[0].file, "v0.txt") << diagnostic.message;
      }
    }
    EXPECT_EQ(told, c.told);
  }
}

// A module opened again in one file compares its sections' names, and the
// warning goes before the line fab-set stops at; one file's check of them
// is shown in the JSON document with the note's file.
TEST(CheckTogether, SectionsOfOneFileAndTheirPlaceInTheReport) {
  const std::string text =
      "[FAB0001]\n:3:mask=1\n[FAB0002]\n:1:a=1\n[FAB0001]\n:3:speed=1\n:300:x=1\n";
  SettingsSource source;
  source.path = "one.txt";
  source.text = &text;
  CheckOptions options;
  options.detached = true;
  const CheckReport report = runCheck(source, options);
  std::vector<std::string> names;
  for (const Diagnostic& diagnostic : report.diagnostics) names.push_back(diagnostic.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"switch-back", "tag-name-mismatch", "tag-out-of-range"}));
  EXPECT_EQ(report.diagnostics[report.stopIndex].name, "tag-out-of-range");
  EXPECT_EQ(report.diagnostics[1].notes.at(0).at.line, 2);
  EXPECT_EQ(report.diagnostics[1].notes.at(0).file, "");

  const std::string other = "[FAB0001]\n:3:gain=1\n";
  std::vector<SettingsSource> two(2);
  two[0].path = "a.txt";
  two[0].text = &other;
  two[1] = source;
  std::ostringstream out, err;
  const std::vector<CheckReport> reports = runChecks(two, options);
  const auto& second = reports[1];
  const auto mismatch =
      std::find_if(second.diagnostics.begin(), second.diagnostics.end(),
                   [](const Diagnostic& d) { return d.name == "tag-name-mismatch"; });
  ASSERT_NE(mismatch, second.diagnostics.end());
  EXPECT_EQ(mismatch->notes.at(0).file, "a.txt");
  EXPECT_NE(mismatch->message.find("line 2 of a.txt"), std::string::npos) << mismatch->message;
}

}  // namespace
}  // namespace fabset::fabcfg
