// The quick fixes over the table of traps: a preferred fix, applied, makes
// its line store what its warning says was meant, and check is then silent
// on it; where what was meant is not clear, no fix is preferred.
#include "fabcfg/quick_fixes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fabcfg/check_command.h"
#include "fabcfg/explain_command.h"

namespace fabset::fabcfg {
namespace {

// The source only points at the caller's string, so that string has to outlive the call.
CheckReport checked(const std::string& settings) {
  SettingsSource source;
  source.text = &settings;
  CheckOptions options;
  options.detached = true;
  return runCheck(source, options);
}

TEST(QuickFixes, PreferredFixStoresWhatWasMeant) {
  const std::string head = "[FAB0001]\n:99:z=1\n";
  // The record of `:99:z=1`: the value 1 in three bytes, lowest first, then the tag 99, which is
  // 63 in hex. In the same order `#FF8000` under tag 1 becomes 00 80 FF 01.
  const std::string kept = "FAB0001.CFG 01 00 00 63";
  // The list starts with 0x0 and then names the modules. Cases that open a second module need a
  // longer list and spell out their own.
  const std::string list = "; list 0x0 0x0001";
  const struct {
    // A hex escape takes in every hex digit after it, so the case with `\x9A` before a `1` is
    // written as two literals.
    std::string line;  // line 3, after `head`
    std::string name;  // the warning
    // A number very close to a whole one counts as clear, one midway doesn't: 4.9999999 is to
    // store 5 and 2.0000000000000001 to store 2, but 2.5 has no preferred fix. For a tag it
    // differs: 1.5 is to become tag 2.
    std::string meant;  // what the preferred fix stores; "" for no preferred fix
  } cases[] = {
      {":1:mask= 0x1F", "blank-before-0x", kept + ", 1F 00 00 01" + list},
      {":1:a=#FF8000", "empty-value", kept + ", 00 80 FF 01" + list},
      {":1:a=", "empty-value", ""},
      {":1:a=0x", "empty-value", ""},
      {":1.5:y=3", "odd-tag", kept + ", 03 00 00 02" + list},
      {":1a=5", "odd-tag", ""},
      {":x=1", "odd-tag", ""},
      {"[FAB00002]", "header-text-ignored", ""},
      {"[FAB0002]:1:a=5", "header-text-ignored",
       kept + "; FAB0002.CFG 05 00 00 01; list 0x0 0x0001 0x0002"},
      {"[FAB0002] fast panel", "header-text-ignored",
       kept + "; FAB0002.CFG empty; list 0x0 0x0001 0x0002"},
      {"[FAB0002", "header-unclosed", kept + "; FAB0002.CFG empty; list 0x0 0x0001 0x0002"},
      {"FAB0003]", "header-without-bracket", kept + "; FAB0003.CFG empty; list 0x0 0x0001 0x0003"},
      {":\u20601:b=5", "invisible-character", kept + ", 05 00 00 01" + list},
      {":1:a=0x1Fh", "not-hex-digit", kept + ", 1F 00 00 01" + list},
      {":1:a=0x1F // low", "not-hex-digit", kept + ", 1F 00 00 01" + list},
      {":1:a=0x12 34", "not-hex-digit", ""},
      {":1:a=0x1G", "not-hex-digit", ""},
      {":1:a=$FF", "trailing-text", kept + ", FF 00 00 01" + list},
      {":1:a=12ab", "trailing-text", ""},
      {":1:a=0x1234567", "long-hex", ""},
      {"(FAB0005)", "passed-over", kept + "; FAB0005.CFG empty; list 0x0 0x0001 0x0005"},
      {"1:c=3", "passed-over", kept + ", 03 00 00 01" + list},
      {"\xC2\xA0[FAB0005]", "passed-over", kept + "; FAB0005.CFG empty; list 0x0 0x0001 0x0005"},
      {"\x0C[FAB0005]", "passed-over", kept + "; FAB0005.CFG empty; list 0x0 0x0001 0x0005"},
      {"\xEF\xBC\x9A" "1:c=3", "passed-over", kept + ", 03 00 00 01" + list},
      {"\xE2\x80\x8B:1:a=5", "passed-over", kept + ", 05 00 00 01" + list},
      {"- [FAB0005]", "passed-over", ""},
      {"// [FAB0005]", "passed-over", ""},
      {"speed=100", "passed-over", ""},
      {":1:a=2.5", "fraction", ""},
      {":1:a=2.0000000000000001", "fraction", kept + ", 02 00 00 01" + list},
      {":1:a=4.9999999", "fraction", kept + ", 05 00 00 01" + list},
      {":1:a=5e-1", "fraction", ""},
      {":1:a=&HFFFF", "sixteen-bit-sign", ""},
      {":1:a=10 20", "blank-in-number", ""},
      {":1:a=1D3", "exponent", ""},
      {":1:a=20000000", "beyond-24-bits", ""},
      {"[FAB01]", "not-a-module", ""},
      {"[FAB01A0]", "odd-list-entry", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line + " [" + c.name + "]");
    const std::string settings = head + c.line + "\n";
    const CheckReport report = checked(settings);
    const auto diagnostic =
        std::find_if(report.diagnostics.begin(), report.diagnostics.end(),
                     [&](const Diagnostic& d) { return d.name == c.name && d.at.line == 3; });
    // Stops before the iterator is dereferenced. ASSERT returns from the test body, so the cases
    // after a missing warning don't run.
    ASSERT_NE(diagnostic, report.diagnostics.end());
    const std::vector<QuickFix> fixes = quickFixes(*diagnostic, c.line, {}, "\n");
    EXPECT_FALSE(fixes.empty());
    const auto preferred = std::count_if(fixes.begin(), fixes.end(),
                                         [](const QuickFix& fix) { return fix.preferred; });
    EXPECT_LE(preferred, 1);
    // With no preferred fix there is nothing to apply, so the case ends once it has shown that
    // some fix is offered and none is marked.
    if (c.meant.empty()) {
      EXPECT_EQ(preferred, 0) << "a fix is preferred where what was meant is not clear";
      continue;
    }
    ASSERT_EQ(preferred, 1);
    const QuickFix& fix =
        *std::find_if(fixes.begin(), fixes.end(), [](const QuickFix& f) { return f.preferred; });
    const std::string mended = head + fix.line + "\n";
    EXPECT_EQ(describeStored(mended), c.meant) << fix.title;
    // Check is then silent on the line (and on a line it split off).
    for (const Diagnostic& left : checked(mended).diagnostics) {
      EXPECT_LT(left.at.line, 3) << fix.title << ": " << left.name << ": " << left.message;
    }
  }
}

// Every warning but those of the whole file can be silenced on its line,
// and that fix changes no byte of the configuration.
TEST(QuickFixes, SilencingKeepsTheConfiguration) {
  for (const std::string line : {":1:mask= 0x1F", "[FAB00002]", "(FAB0005)", ":1.5:y=3"}) {
    const std::string settings = "[FAB0001]\n" + line + "\n";
    const CheckReport report = checked(settings);
    ASSERT_FALSE(report.diagnostics.empty()) << line;
    const std::vector<QuickFix> fixes = quickFixes(report.diagnostics[0], line);
    ASSERT_FALSE(fixes.empty());
    // The silencing fix is expected last in the list, so a change in the order of the fixes breaks
    // this test.
    const QuickFix& silence = fixes.back();
    EXPECT_EQ(silence.title.rfind("silence [", 0), 0u) << silence.title;
    const std::string mended = "[FAB0001]\n" + silence.line + "\n";
    // Compared with the result of the unmended text, not with a literal: a silenced mistake must
    // go on storing just what it stored before.
    EXPECT_EQ(describeStored(mended), describeStored(settings)) << line;
    // The whole report has to be empty, so the one silencing must be enough for every warning the
    // line draws, not just the first.
    EXPECT_TRUE(checked(mended).diagnostics.empty()) << line;
  }
}

}  // namespace
}  // namespace fabset::fabcfg
