/*
 * Checks how header lines select the current module: a change of module opens its config file,
 * extends the list text and adds a line to the include file. HeaderRun holds the tracker, both
 * slots and the publisher they share; a test feeds it lines through header(), may write bytes to
 * the open module slot, and publishes before reading a file back. Publishing closes both slots, so
 * it comes after the last header and after any check of an open slot. A separate test compares the
 * direct reading of module names with a general one built from the text and number helpers.
 */
#include "compiler/module_section_tracker.h"

#include <gtest/gtest.h>

#include <vector>

#include "test_files.h"
#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::compiler {
namespace {

using fabset::testing::readFile;
using fabset::testing::TempDir;

// Feeds header lines to a tracker, with the include file and the module slot
// in a fresh directory.
class HeaderRun {
 public:
  // `prepare` sets the directory up before the run begins.
  explicit HeaderRun(void (*prepare)(const std::filesystem::path&) = nullptr) {
    // Runs ahead of the publisher's begin, so a test can put an obstacle where a config file will
    // have to be created.
    if (prepare != nullptr) prepare(dir_.path());
    publisher_.begin(dir_.path(), {}, {});
    include_.begin(dir_ / "fab9021.inc");
  }

  // Ends the run as a failed run ends: what was written is published.
  void publish() {
    moduleSlot_.close();
    includeSlot_.close();
    publisher_.publish(dir_ / "fab9021.inc", false, 0);
  }

  void header(std::string_view line) {
    tracker_.handleHeader(readHeaderLine(line), moduleSlot_, include_, dir_.path());
  }

  // The names on the module include lines written so far, after the base one.
  std::vector<std::string> includedNames() {
    // The include file is read from disk, so the run has to end first; this also closes the module
    // slot.
    publish();
    std::vector<std::string> names;
    const std::string text = readFile(dir_ / "fab9021.inc");
    const std::string start = "\t %% include ";
    for (std::size_t at = text.find(start); at != std::string::npos;
         at = text.find(start, at + 1)) {
      const std::size_t from = at + start.size();
      names.push_back(text.substr(from, text.find(".inc \r\n", from) - from));
    }
    // at() throws if no include line was found, so the erase below never runs on an empty list.
    EXPECT_EQ(names.at(0), "fab0000");
    names.erase(names.begin());
    return names;
  }

  // Declaration order matters: the slots take a reference to the publisher, and the include writer
  // one of the slots, so each must be built after what it uses and destroyed before it.
  TempDir dir_;
  fileio::OutputPublisher publisher_;
  ModuleSectionTracker tracker_;
  fileio::FileSlot moduleSlot_{publisher_};

 private:
  fileio::FileSlot includeSlot_{publisher_};
  IncludeFileWriter include_{includeSlot_};
};

// The usual names, "FAB" and four digits, are read at once: as the general
// reading of the framework reads them, whatever the digits and the case.
TEST(ModuleSectionTracker, UsualNamesReadAsTheFrameworkReadsThem) {
  const auto general = [](std::string_view name, std::string& entry) {
    // The first seven characters are read as one hexadecimal number, "FAB0010" as 0xFAB0010. The
    // family bits are compared and the rest is the module number, here 0x10; another family gives
    // -1.
    const std::int32_t h = textops::toInt32Rounded(
        textops::readNumericPrefix("&H" + std::string(textops::leftText(name, 7))));
    double number = 0;
    std::int32_t rounded = 0;
    entry.clear();
    // The four characters after the family are read as a decimal number, exponents included,
    // whatever the family is. If reading or conversion to 32 bits fails, `entry` stays empty.
    if (textops::tryReadNumericPrefix(textops::midText(name, 4, 4), number) &&
        textops::tryToInt32Rounded(number, rounded)) {
      textops::HexBuffer buffer;
      // The padding gives short numbers four digits, and longer ones keep their last four: "1E05"
      // reads as 100000, hexadecimal 186A0, and becomes 0x86A0.
      const std::string digits = "0000" + std::string(textops::formatHex(rounded, buffer));
      entry = "0x" + std::string(textops::rightText(digits, 4));
    }
    return (h & kFamilyMask) == kFamilyValue ? h & kModuleNumberMask : -1;
  };
  std::vector<std::string> names;
  for (const char* family : {"FAB", "fab", "FaB", "FAC", "FA0"}) {
    // The odd step makes n alternate between even and odd, so upper and lower case digits take
    // turns, and it brings every value of the last digit.
    for (unsigned n = 0; n < 0x10000; n += 7) {
      static const char* const kDigits[] = {"0123456789ABCDEF", "0123456789abcdef"};
      std::string name = family;
      for (int shift = 12; shift >= 0; shift -= 4) name += kDigits[n % 2][n >> shift & 0xF];
      names.push_back(name);
    }
  }
  for (const char* name : {"FAB000", "FAB00001", "FAB 001", "FAB-001", "FAB00G1", "FAB", ""}) {
    names.push_back(name);
  }
  for (const std::string& name : names) {
    std::string expected;
    const std::int32_t number = general(name, expected);
    EXPECT_EQ(moduleNumberOfName(name), number) << name;
    std::string entry;
    if (moduleListEntry(name, entry)) {
      EXPECT_EQ(entry, expected) << name;
    } else {
      EXPECT_EQ(expected, "") << name;
    }
  }
}

// A repeated header for the current module changes nothing, even with a header of another family
// in between, since that one is ignored and leaves the module current. Going back to an earlier
// module after a real change lists and includes it again.
TEST(ModuleSectionTracker, HeadersAndTheirEffects) {
  struct Case {
    std::vector<std::string_view> lines;
    // Entries hold the digits read as decimal: "0010" gives 0x000A, "00A1" stops at the letter and
    // gives 0, and "1E03" or "1d03" is 1000, so 0x03E8.
    std::string_view listText;          // after "/s.fab.mod.arr [ 0x0"
    std::vector<std::string> includes;  // after fab0000
    // The same digits read as hexadecimal, so FAB0010 is 0x10 here; -1 means no module was
    // accepted, while 0 is a real module.
    std::int32_t current;
  } cases[] = {
      {{"[FAB0001]"}, " 0x0001", {"fab0001"}, 1},
      {{"[fab0001]"}, " 0x0001", {"fab0001"}, 1},
      {{"[FAB0001", "[FAB0001]trailing text"}, " 0x0001", {"fab0001"}, 1},
      {{"[FAB0001]", "[FAB0001]"}, " 0x0001", {"fab0001"}, 1},
      {{"[FAB0001]", "[ABC0002]", "[FAB0001]"}, " 0x0001", {"fab0001"}, 1},
      {{"[FAB0001]", "[FAB0002]", "[FAB0001]"},
       " 0x0001 0x0002 0x0001",
       {"fab0001", "fab0002", "fab0001"},
       1},
      {{"[FAB0010]"}, " 0x000A", {"fab0010"}, 0x10},
      {{"[FAB0100]"}, " 0x0064", {"fab0100"}, 0x100},
      {{"[FAB0000]"}, " 0x0000", {"fab0000"}, 0},
      {{"[FAB000A]"}, " 0x0000", {"fab000a"}, 0xA},
      {{"[FAB00A1]"}, " 0x0000", {"fab00a1"}, 0xA1},
      {{"[FABFFFF]"}, " 0x0000", {"fabffff"}, 0xFFFF},
      {{"[FAB1E03]"}, " 0x03E8", {"fab1e03"}, 0x1E03},
      {{"[fab1d03]"}, " 0x03E8", {"fab1d03"}, 0x1D03},
      {{"[FAB9999]"}, " 0x270F", {"fab9999"}, 0x9999},
      {{"[ABC0001]", "[FAB01]", "[FAB 001]", "[0FAB0001]", "[FAB001]", "[", "[FAB00G1]",
        "[FAB-001]", "[FA B0001]"},
       "",
       {},
       -1},
  };
  for (const Case& c : cases) {
    HeaderRun run;
    for (std::string_view line : c.lines) run.header(line);
    SCOPED_TRACE(std::string(c.lines.front()));
    EXPECT_EQ(run.tracker_.moduleListText, "/s.fab.mod.arr [ 0x0" + std::string(c.listText));
    EXPECT_EQ(run.tracker_.currentModuleNumber, c.current);
    // Has to precede includedNames(), which closes the slot.
    EXPECT_EQ(run.moduleSlot_.isOpen(), c.current >= 0);
    EXPECT_EQ(run.includedNames(), c.includes);
  }
}

TEST(ModuleSectionTracker, ConfigFileNamedInUpperCase) {
  HeaderRun run;
  run.header("[fab00ab]");
  run.moduleSlot_.write("abcd");
  run.publish();
  EXPECT_EQ(readFile(run.dir_ / "FAB00AB.CFG"), "abcd");
}

TEST(ModuleSectionTracker, SwitchingBackRewritesFromTheFirstByte) {
  HeaderRun run;
  run.header("[FAB0001]");
  run.moduleSlot_.write("11112222");
  run.header("[FAB0002]");
  run.moduleSlot_.write("3333");
  run.header("[FAB0001]");
  run.moduleSlot_.write("4444");
  run.publish();
  // The second text is shorter on purpose: appending would leave "111122224444", and overwriting
  // without truncation "44442222".
  EXPECT_EQ(readFile(run.dir_ / "FAB0001.CFG"), "4444");
  EXPECT_EQ(readFile(run.dir_ / "FAB0002.CFG"), "3333");
}

TEST(ModuleSectionTracker, ListEntryBeyond32BitsFailsAfterOpeningTheFile) {
  HeaderRun run;
  run.header("[FAB0001]");
  // "1E10" reads as 10000000000, above the 32-bit limit of 2147483647. The config file is opened
  // before the entry is made, so it exists, while the list text and the include file keep only the
  // first module.
  EXPECT_THROW(run.header("[FAB1E10]"), textops::RunFailure);
  EXPECT_EQ(run.tracker_.moduleListText, "/s.fab.mod.arr [ 0x0 0x0001");
  EXPECT_EQ(run.includedNames(), std::vector<std::string>{"fab0001"});
  EXPECT_TRUE(std::filesystem::exists(run.dir_ / "FAB1E10.CFG"));
}

TEST(ModuleSectionTracker, UncreatableConfigFileFails) {
  HeaderRun run([](const std::filesystem::path& dir) {
    // A directory that already has the config file's name keeps a file from being created there.
    std::filesystem::create_directory(dir / "FAB0002.CFG");
  });
  run.header("[FAB0001]");
  try {
    run.header("[FAB0002]");
    ADD_FAILURE() << "no failure";
  } catch (const textops::RunFailure& failure) {
    EXPECT_EQ(failure.status, textops::ExitStatus::kCannotCreate);
  }
  // The first module's file was open before the failing header, so this also shows that the slot
  // does not fall back to it.
  EXPECT_FALSE(run.moduleSlot_.isOpen());
}

}  // namespace
}  // namespace fabset::compiler
