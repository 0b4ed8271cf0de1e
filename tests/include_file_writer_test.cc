/*
 * Pins the include file down to its bytes: line order and counts, rules, blanks inside definitions
 * and line ends. Every test gets its lines from writeIncludeFile, which drives a writer through a
 * slot and a publisher in a temporary directory of its own, then splits the published file at CR
 * LF. The tests address those lines by fixed index, so a line added or dropped in the writer
 * shifts all the indexes after it.
 */
#include "compiler/include_file_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace fabset::compiler {
namespace {

using fabset::testing::readFile;
using fabset::testing::TempDir;

// Splits at CR LF; fails the test on any other line end.
std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  // After the loop `from` stands just past the last CR LF, so it equals the size only if the text
  // ends with one: "a", CR LF, "b" leaves 3 against a size of 4. Empty text passes and gives no
  // lines.
  EXPECT_EQ(from, text.size()) << "text after the last CR LF";
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "lone CR or LF in " << line;
  }
  return lines;
}

std::vector<std::string> writeIncludeFile(const std::vector<std::string>& modules, bool finish) {
  TempDir dir;
  {
    fileio::OutputPublisher publisher;
    publisher.begin(dir.path(), {}, {});
    fileio::FileSlot slot(publisher);
    IncludeFileWriter writer(slot);
    writer.begin(dir / "fab9021.inc");
    for (const std::string& module : modules) writer.addModuleInclude(module);
    if (finish) writer.finish("/s.fab.mod.arr [ 0x0");
    // The slot is closed before publishing, and the block ends before the file is read back, so
    // the writer, slot and publisher are gone by then.
    slot.close();
    publisher.publish(dir / "fab9021.inc", finish, 0);
  }
  return crlfLines(readFile(dir / "fab9021.inc"));
}

TEST(IncludeFileWriter, SectionsAndLineCounts) {
  const std::vector<std::string> empty = writeIncludeFile({}, true);
  // 13 heading lines, the fab0000 include last at index 12, plus 13 closing lines: rule, blank,
  // list, blank, seven definitions, rule, blank.
  ASSERT_EQ(empty.size(), 26u);
  EXPECT_EQ(empty[0], "% " + std::string(59, '*'));
  EXPECT_EQ(empty[5], "% " + std::string(76, '-'));
  EXPECT_EQ(empty[10], empty[0]);
  EXPECT_EQ(empty[11], "%");
  EXPECT_EQ(empty[12], "\t %% include fab0000.inc ");
  EXPECT_EQ(empty[13], "% " + std::string(24, '-'));
  EXPECT_EQ(empty[14], " ");
  EXPECT_EQ(empty[15], "/s.fab.mod.arr [ 0x0 ] def");
  EXPECT_EQ(empty[16], " ");
  EXPECT_EQ(empty[25], " ");

  const std::vector<std::string> two = writeIncludeFile({"fab0001", "fab00a1"}, true);
  // Module lines go in at index 13, between the base include and the closing section: 13 + 2 + 13
  // = 28.
  ASSERT_EQ(two.size(), 28u);
  EXPECT_EQ(two[13], "\t %% include fab0001.inc ");
  EXPECT_EQ(two[14], "\t %% include fab00a1.inc ");

  // A run that failed: no closing section.
  const std::vector<std::string> partial = writeIncludeFile({"fab0001"}, false);
  ASSERT_EQ(partial.size(), 14u);
  EXPECT_EQ(partial[13], "\t %% include fab0001.inc ");
}

TEST(IncludeFileWriter, ClosingRuleIs78Characters) {
  const std::string rule = writeIncludeFile({}, true)[24];
  EXPECT_EQ(rule.size(), 78u);
  // The first 49 characters are 2 + 47, a blank sits at index 49, and the tail from 69 has 9
  // characters, which makes 78. The 19 characters at 50 to 68 are not compared.
  EXPECT_EQ(rule.substr(0, 49), "% " + std::string(47, '-'));
  EXPECT_EQ(rule.substr(49, 1), " ");
  EXPECT_EQ(rule.substr(69), " " + std::string(8, '-'));
}

// The framework's sources line up these definitions' comments; every blank
// counts. Positions count from the text's leading blank, after the tab.
TEST(IncludeFileWriter, DefinitionLinesKeepTheirBlanks) {
  struct Run {
    std::size_t at, length;
  };
  struct Definition {
    std::string_view name;
    std::vector<Run> runs;
    // Position of the percent sign, counted from 1 like `at`. In the first row the run at 24 has
    // 22 blanks and ends at 45, so the sign is at 46.
    std::size_t percentAt;
  } definitions[] = {
      {"/s.do.fabHELP", {{19, 2}, {24, 22}}, 46},
      {"/s.do.HELP.handle.keyboard", {{30, 2}, {33, 2}, {38, 4}}, 42},
      {"/s.do.HELP.collect.panel.info", {{33, 2}, {40, 2}}, 42},
      {"/s.do.HELP.cfg", {{18, 2}, {21, 2}, {26, 20}}, 46},
      {"/s.panel.ARR", {{14, 4}, {28, 14}}, 42},
      {"/s.panel.get.info", {{29, 13}}, 42},
      {"/s.fabHELP.ENTER", {{28, 10}}, 38},
  };
  const std::vector<std::string> lines = writeIncludeFile({}, true);
  for (std::size_t i = 0; i < 7; ++i) {
    const Definition& d = definitions[i];
    // The definitions fill indexes 17 to 23, in the order of the table.
    const std::string& line = lines[17 + i];
    ASSERT_EQ(line.substr(0, 2), "\t ") << d.name;
    const std::string text = line.substr(1);
    EXPECT_EQ(text.substr(1, d.name.size()), d.name);
    std::vector<Run> runs;
    for (std::size_t p = 0; p < text.size();) {
      std::size_t q = p;
      while (q < text.size() && text[q] == ' ') ++q;
      // Single blanks merely part words and are not recorded; p + 1 turns the index into a
      // position counted from 1.
      if (q - p > 1) runs.push_back({p + 1, q - p});
      p = q > p ? q : p + 1;
    }
    ASSERT_EQ(runs.size(), d.runs.size()) << d.name;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      EXPECT_EQ(runs[r].at, d.runs[r].at) << d.name;
      EXPECT_EQ(runs[r].length, d.runs[r].length) << d.name;
    }
    // Without a percent sign, npos + 1 wraps to 0, which matches no row.
    EXPECT_EQ(text.find('%') + 1, d.percentAt) << d.name;
  }
  // "флаг " in Windows-1251, with its trailing blank.
  EXPECT_EQ(lines[22].substr(lines[22].size() - 5), "\xF4\xEB\xE0\xE3 ");
  EXPECT_EQ(lines[23].substr(lines[23].size() - 5), "\xF4\xEB\xE0\xE3 ");
}

}  // namespace
}  // namespace fabset::compiler
