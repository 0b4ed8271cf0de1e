/*
 * Tests the settings check and the config dump against the real compiler. Most check tests go
 * through one helper, which writes the settings into a temporary directory, runs the check with
 * that same directory as the output place, and hands back the status and both streams for
 * comparison. Further tests run the compiler itself, to show that the check ends with the same
 * status and that dumped text compiles back to the bytes it came from. Each test works in
 * temporary directories of its own, so counting directory entries shows whether a check left
 * anything behind.
 */
#include "app/settings_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "app/settings_compiler.h"
#include "test_files.h"

namespace fabset::app {
namespace {

namespace fs = std::filesystem;
using fabset::testing::readFile;
using fabset::testing::TempDir;
using fabset::testing::writeFile;

struct CheckResult {
  int status;
  std::string out, err;
};

// Replaces only Settings.txt and keeps whatever else is in the directory, so a test can plant old
// outputs or blocking directories first and call this repeatedly.
CheckResult check(const TempDir& dir, const std::string& settings) {
  writeFile(dir / "Settings.txt", settings);
  std::ostringstream out, err;
  const int status = checkSettings(dir / "Settings.txt", out, err, dir.path());
  return {status, out.str(), err.str()};
}

// Counts direct entries only, so a subdirectory adds one whatever it holds. The empty braces
// become the end iterator.
std::size_t entriesIn(const fs::path& directory) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), {}));
}

TEST(SettingsCheck, SuccessSummaryLeavesNothingBehind) {
  TempDir dir;
  // The private directory goes to TMPDIR; it must be gone afterwards.
  const fs::path temporaries = dir / "tmp";
  fs::create_directory(temporaries);
  const char* oldTmp = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer getenv returned. Afterwards oldTmp serves
  // only to tell an unset variable from an empty one.
  const std::string savedTmp = oldTmp ? oldTmp : "";
  ::setenv("TMPDIR", temporaries.c_str(), 1);
  const CheckResult result =
      check(dir, "[FAB0001]\r\n:1:a=1\r\n:2:b=2\r\n[FAB0002]\r\n[FAB0003]\r\n:1:c=3\r\n");
  // Restored before the expectations, so that later tests in this process see the original
  // environment.
  if (oldTmp) {
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(result.status, 0);
  // FAB0002 has no parameter lines but still counts as a module: 2 + 0 + 1 records in 3 modules.
  EXPECT_EQ(result.out, (dir / "Settings.txt").u8string() + ": ok, 3 modules, 3 records\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(entriesIn(dir.path()), 2u);  // the settings file and tmp
  EXPECT_EQ(entriesIn(temporaries), 0u);
}

TEST(SettingsCheck, LeavesTheUsersOutputsAlone) {
  TempDir dir;
  // These are names a real run over the settings below would write, so a check that wrote its
  // outputs in place would change them.
  writeFile(dir / "FAB0001.CFG", "old bytes");
  writeFile(dir / "fab9021.inc", "old include");
  const CheckResult result = check(dir, "[FAB0001]\r\n:1:a=1\r\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(readFile(dir / "FAB0001.CFG"), "old bytes");
  EXPECT_EQ(readFile(dir / "fab9021.inc"), "old include");
}

// Each failure: the status fab-set gives, the line, the reason and the caret.
TEST(SettingsCheck, FailuresNameLineReasonAndPlace) {
  // The report quotes the line indented by four blanks, with the caret under the offending
  // character. For ":1:name only" the caret follows 16 blanks, 12 past the indent, which is just
  // after the last character, where "=" is missing. For "[FAB1E10]" it stands 4 past the indent,
  // under the 1 of 1E10. The tab before ":300:x=1" is not quoted, so its caret is counted from the
  // first colon.
  struct Case {
    std::string settings;
    int status;
    std::string report;  // after "<file>:"
  } cases[] = {
      {"# c\r\n:1:x=1\r\n", 65, "2: parameter line before any module header\n    :1:x=1\n    ^\n"},
      {"[FAB0001]\r\n:1:name only\r\n", 65,
       "2: parameter line has no \"=\"\n    :1:name only\n                ^\n"},
      {"[FAB0001]\r\n:x=1:2\r\n", 65,
       "2: \"=\" stands before the second \":\"\n    :x=1:2\n      ^\n"},
      {"[FAB0001]\r\n:1:x#=5\r\n", 65,
       "2: \"#\" stands before \"=\": the comment starts before the value\n    :1:x#=5\n        "
       "^\n"},
      {"[FAB0001]\r\n\t:300:x=1\r\n", 65, "2: tag 300 is outside 0 to 255\n    :300:x=1\n     ^\n"},
      {"[FAB0001]\r\n:-1:x=1\r\n", 65, "2: tag -1 is outside 0 to 255\n    :-1:x=1\n     ^\n"},
      {"[FAB0001]\r\n:5E9:x=1\r\n", 65,
       "2: the tag does not fit in 32 bits\n    :5E9:x=1\n     ^\n"},
      {"[FAB0001]\r\n:1:x=5E9\r\n", 65,
       "2: the value does not fit in 32 bits\n    :1:x=5E9\n         ^\n"},
      {"[FAB0001]\r\n:1:x=&H100000000\r\n", 65,
       "2: the value does not fit in 32 bits\n    :1:x=&H100000000\n         ^\n"},
      {"[FAB0001]\r\n[FAB1E10]\r\n", 65,
       "2: module FAB1E10: its list entry, 1E10 read as a decimal number, does not fit in 32 "
       "bits\n    [FAB1E10]\n        ^\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const CheckResult result = check(dir, c.settings);
    EXPECT_EQ(result.status, c.status) << c.settings;
    // Compares the whole error text, so a second report or an extra warning fails the case too.
    EXPECT_EQ(result.err, (dir / "Settings.txt").u8string() + ":" + c.report) << c.settings;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
  }
}

TEST(SettingsCheck, FailureStatusesMatchFabSet) {
  // The same settings through fab-set's own run give the same status.
  for (const std::string settings :
       {":1:x=1\r\n", "[FAB0001]\r\n:1:x\r\n", "[FAB0001]\r\n:1:x=1\r\n", "[FAB1E10]\r\n",
        "[FAB0001]\r\n:256:x=0\r\n"}) {
    // Separate directories keep the compiler's outputs out of the checked one.
    TempDir checked, compiled;
    writeFile(compiled / "Settings.txt", settings);
    const auto status = SettingsCompiler(compiled / "Settings.txt", compiled.path()).run();
    EXPECT_EQ(check(checked, settings).status, static_cast<int>(status)) << settings;
  }
}

TEST(SettingsCheck, UnreadableSettingsAndBlockedOutputs) {
  TempDir dir;
  std::ostringstream out, err;
  EXPECT_EQ(checkSettings(dir / "absent.txt", out, err, dir.path()), 66);
  EXPECT_NE(err.str().find("absent.txt: cannot open: "), std::string::npos) << err.str();

  // Fresh streams, since a string stream keeps the text of earlier calls.
  std::ostringstream out2, err2;
  EXPECT_EQ(checkSettings(dir.path(), out2, err2, dir.path()), 66);
  EXPECT_NE(err2.str().find(": cannot open: it is a directory"), std::string::npos) << err2.str();

  fs::create_directory(dir / "FAB0002.CFG");
  const CheckResult blocked = check(dir, "[FAB0001]\r\n:1:x=1\r\n[FAB0002]\r\n:1:bad\r\n");
  EXPECT_EQ(blocked.status, 73);
  EXPECT_NE(
      blocked.err.find(":3: FAB0002.CFG cannot be created: a directory of that name is in the way"),
      std::string::npos)
      << blocked.err;
  // A content error before the blocked name comes first, as in fab-set's run.
  const CheckResult earlier = check(dir, "[FAB0001]\r\n:1:bad\r\n[FAB0002]\r\n");
  EXPECT_EQ(earlier.status, 65);

  fs::remove(dir / "FAB0002.CFG");
  fs::create_directory(dir / "fab9021.inc");
  // Settings without any module still fail here, because the include file's name is tested as
  // well.
  EXPECT_EQ(check(dir, "# nothing\r\n").status, 73);
  fs::remove(dir / "fab9021.inc");

  // fab-set refuses to write an output over its own settings file.
  writeFile(dir / "FAB0001.CFG", "[FAB0001]\r\n:1:x=1\r\n");
  std::ostringstream out3, err3;
  EXPECT_EQ(checkSettings(dir / "FAB0001.CFG", out3, err3, dir.path()), 73);
  EXPECT_NE(err3.str().find(":1: FAB0001.CFG cannot be created: it is the settings file itself"),
            std::string::npos)
      << err3.str();
}

TEST(SettingsCheck, WarningsKeepTheStatus) {
  TempDir dir;
  const CheckResult result = check(dir,
                                   "\xEF\xBB\xBF# settings\r\n"
                                   "[FAB01]\r\n"
                                   "[FAB0001]\r\n"
                                   ":1:a= 0x10\r\n"
                                   ":2:b=\t0x10\r\n"
                                   ":3:c=0x1234567\r\n"
                                   ":4:d=12ab\r\n"
                                   ":5:e=0x123456 # six digits are fine\r\n"
                                   ":6:f=2.5e3\r\n"
                                   ":7:g=-1 \r\n"
                                   ":8:h=&HFF\r\n"
                                   ":9:i=1 2\t3\r\n"
                                   ":10:j=1 2 x\r\n");
  EXPECT_EQ(result.status, 0);
  const std::string file = (dir / "Settings.txt").u8string();
  for (const std::string& expected :
       {file + ":1: warning: a UTF-8 byte-order mark",
        file + ":2: warning: the header names no module",
        file + ":4: warning: a blank before \"0x\"", file + ":5: warning: a blank before \"0x\"",
        file + ":6: warning: the 0x value has 7 digits",
        file + ":7: warning: the value goes on after the number: \"ab\"",
        // Blanks and tabs inside a value are passed over, as the reading does.
        file + ":13: warning: the value goes on after the number: \"x\""}) {
    EXPECT_NE(result.err.find(expected), std::string::npos) << expected << "\n" << result.err;
  }
  for (const char* quiet : {":8:", ":9:", ":10:", ":11:", ":12:"}) {
    EXPECT_EQ(result.err.find(file + quiet), std::string::npos) << quiet << "\n" << result.err;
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
    // Asserted, because a failed dump gives no complete text to compile.
    ASSERT_EQ(dumpConfigFiles({entry.path()}, out, err), 0) << err.str();
    TempDir dir;
    writeFile(dir / "Settings.txt", out.str());
    ASSERT_EQ(SettingsCompiler(dir / "Settings.txt", dir.path()).run(),
              textops::ExitStatus::kSuccess)
        << out.str();
    // The dump takes its module header from the file's name, so the compiled output appears under
    // that same name.
    EXPECT_EQ(readFile(dir / entry.path().filename().string()), readFile(entry.path()))
        << entry.path() << "\n"
        << out.str();
  }
  // Guards against a wrong golden directory or filter, with which the loop would compare nothing
  // and still pass.
  EXPECT_GT(files, 10u);
}

TEST(ConfigDump, RecordsAndTrailingBytes) {
  TempDir dir;
  // The explicit length is needed because the literal contains zero bytes. A record is three value
  // bytes, lowest first, then the tag: 00 00 80 FF is tag 255 with 0x800000, which as a signed
  // 24-bit number is -8388608. The thirteenth byte belongs to no record.
  writeFile(dir / "FAB00A1.CFG", std::string("\x64\0\0\x01\xFF\xFF\xFF\x02\0\0\x80\xFF\x07", 13));
  std::ostringstream out, err;
  // The status reports the trailing byte, yet the three whole records are still written out.
  EXPECT_EQ(dumpConfigFiles({dir / "FAB00A1.CFG"}, out, err), 65);
  EXPECT_EQ(out.str(), "# " + (dir / "FAB00A1.CFG").u8string() +
                           "\n[FAB00A1]\n"
                           ":1:p0=0x000064   # 100\n"
                           ":2:p1=0xFFFFFF   # -1\n"
                           ":255:p2=0x800000   # -8388608\n");
  EXPECT_NE(err.str().find("1 trailing byte after 3 whole records"), std::string::npos)
      << err.str();

  std::ostringstream out2, err2;
  // The second file alone gives 65, so the missing one decides the status here.
  EXPECT_EQ(dumpConfigFiles({dir / "missing.CFG", dir / "FAB00A1.CFG"}, out2, err2), 66);
}

}  // namespace
}  // namespace fabset::app
