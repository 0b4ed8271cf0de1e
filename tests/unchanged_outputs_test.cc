// Outputs whose bytes a run would not change keep their modification time, so
// that a build that watches them rebuilds only what changed.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <map>
#include <vector>

#include "app/settings_compiler.h"
#include "fileio/file_slot.h"
#include "fileio/os_file.h"
#include "test_files.h"

namespace fabset::app {
namespace {

namespace fs = std::filesystem;
using fabset::testing::readFile;
using fabset::testing::TempDir;
using fabset::testing::writeFile;
using textops::ExitStatus;

const std::string kSettings =
    "[FAB0001]\r\n:1:a=1\r\n:2:b=2\r\n[FAB0002]\r\n:1:c=3\r\n[FAB0003]\r\n:1:d=4\r\n";

class UnchangedOutputs : public ::testing::Test {
 protected:
  ExitStatus compile(const std::string& settings) {
    writeFile(dir_ / "Settings.txt", settings);
    return SettingsCompiler(dir_ / "Settings.txt", dir_.path() / "out").run();
  }

  // Sets every output's time a day back and returns the outputs by name.
  std::map<std::string, std::string> ageOutputs() {
    std::map<std::string, std::string> contents;
    for (const auto& entry : fs::directory_iterator(dir_.path() / "out")) {
      fs::last_write_time(entry.path(), kOld);
      contents[entry.path().filename().string()] = readFile(entry.path());
    }
    return contents;
  }

  bool isOld(const std::string& name) {
    return fs::last_write_time(dir_.path() / "out" / name) == kOld;
  }

  std::string output(const std::string& name) { return readFile(dir_.path() / "out" / name); }

  void SetUp() override { fs::create_directory(dir_.path() / "out"); }

  TempDir dir_;
  const fs::file_time_type kOld = fs::file_time_type::clock::now() - std::chrono::hours(24);
};

TEST_F(UnchangedOutputs, SecondRunTouchesNothing) {
  ASSERT_EQ(compile(kSettings), ExitStatus::kSuccess);
  const auto before = ageOutputs();
  ASSERT_EQ(before.size(), 4u);
  ASSERT_EQ(compile(kSettings), ExitStatus::kSuccess);
  for (const auto& [name, bytes] : before) {
    EXPECT_TRUE(isOld(name)) << name;
    EXPECT_EQ(output(name), bytes) << name;
  }
}

TEST_F(UnchangedOutputs, OnlyTheChangedModuleIsRewritten) {
  ASSERT_EQ(compile(kSettings), ExitStatus::kSuccess);
  ageOutputs();
  std::string changed = kSettings;
  changed.replace(changed.find(":1:c=3"), 6, ":1:c=9");
  ASSERT_EQ(compile(changed), ExitStatus::kSuccess);
  EXPECT_FALSE(isOld("FAB0002.CFG"));
  EXPECT_EQ(output("FAB0002.CFG"), std::string("\x09\0\0\x01", 4));
  for (const char* name : {"fab9021.inc", "FAB0001.CFG", "FAB0003.CFG"}) {
    EXPECT_TRUE(isOld(name)) << name;
  }
}

TEST_F(UnchangedOutputs, FailedRunStillLeavesItsPartialIncludeFile) {
  ASSERT_EQ(compile(kSettings), ExitStatus::kSuccess);
  const auto before = ageOutputs();
  std::string broken = kSettings;
  broken.replace(broken.find(":1:c=3"), 6, ":1:c#=3");
  ASSERT_EQ(compile(broken), ExitStatus::kBadSettings);
  // The include file is cut after FAB0002's include line, with no closing section.
  const std::string include = output("fab9021.inc");
  EXPECT_FALSE(isOld("fab9021.inc"));
  EXPECT_EQ(include, before.at("fab9021.inc").substr(0, include.size()));
  const std::string tail = "fab0002.inc \r\n";
  EXPECT_EQ(include.substr(include.size() - tail.size()), tail);
  // FAB0002.CFG holds no record now; FAB0001.CFG and FAB0003.CFG are as they were.
  EXPECT_EQ(output("FAB0002.CFG"), "");
  EXPECT_TRUE(isOld("FAB0001.CFG"));
  EXPECT_TRUE(isOld("FAB0003.CFG"));
}

// Two modules change and the include file's bytes stay: it is replaced by
// its unfinished text while the CFG files move, and then put back as it was,
// modification time and all, so that only the two modules' users rebuild.
// Where no hard link can be made, a copy with its modification time.
TEST_F(UnchangedOutputs, TwoChangedModulesLeaveTheIncludeFileAsItWas) {
  const struct {
    const char* name;
    std::size_t unnamedFiles;
    bool refuseLink;
  } cases[] = {
      {"unnamed files, hard link", SIZE_MAX, false},
      {"named files, hard link", 0, false},
      {"unnamed files, no hard link", SIZE_MAX, true},
      {"named files, no hard link", 0, true},
  };
  std::string changed = kSettings;
  changed.replace(changed.find(":1:a=1"), 6, ":1:a=7");
  changed.replace(changed.find(":1:c=3"), 6, ":1:c=9");
  for (const auto& c : cases) {
    fileio::OutputPublisher::limitUnnamedFiles(c.unnamedFiles);
    ASSERT_EQ(compile(kSettings), ExitStatus::kSuccess) << c.name;
    const auto before = ageOutputs();
    std::size_t linkCall = 0;
    if (c.refuseLink) {
      std::vector<fileio::os::CallRecord> calls;
      fileio::os::recordCalls(&calls);
      compile(changed);
      fileio::os::recordCalls(nullptr);
      for (std::size_t n = 0; n < calls.size() && linkCall == 0; ++n) {
        if (calls[n].call == fileio::os::Call::kCreate &&
            calls[n].file.rfind(".fab-set.tmp-fab9021.inc", 0) == 0) {
          linkCall = n + 1;
        }
      }
      ASSERT_NE(linkCall, 0u) << c.name;
      ASSERT_EQ(compile(kSettings), ExitStatus::kSuccess) << c.name;
      ageOutputs();
    }
    fileio::os::injectFault(linkCall, fileio::os::InjectedFault::kFail);
    const ExitStatus status = compile(changed);
    fileio::os::injectFault(0, fileio::os::InjectedFault::kFail);
    ASSERT_EQ(status, ExitStatus::kSuccess) << c.name;
    EXPECT_EQ(output("fab9021.inc"), before.at("fab9021.inc")) << c.name;
    EXPECT_TRUE(isOld("fab9021.inc")) << c.name;
    EXPECT_FALSE(isOld("FAB0001.CFG")) << c.name;
    EXPECT_FALSE(isOld("FAB0002.CFG")) << c.name;
    EXPECT_TRUE(isOld("FAB0003.CFG")) << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path() / "out"), {}), 4) << c.name;
  }
  fileio::OutputPublisher::limitUnnamedFiles(SIZE_MAX);
}

TEST_F(UnchangedOutputs, LongerStaleFileIsCut) {
  ASSERT_EQ(compile(kSettings), ExitStatus::kSuccess);
  ageOutputs();
  std::string shorter = kSettings;
  shorter.erase(shorter.find(":2:b=2\r\n"), 8);
  ASSERT_EQ(compile(shorter), ExitStatus::kSuccess);
  EXPECT_EQ(output("FAB0001.CFG"), std::string("\x01\0\0\x01", 4));
  EXPECT_FALSE(isOld("FAB0001.CFG"));
}

TEST_F(UnchangedOutputs, LongerOutputIsWrittenOnFromWhereItDiffers) {
  // Writes that span the slot's buffer, compared and then written in part.
  fileio::OutputPublisher publisher;
  publisher.begin(dir_.path(), {}, {});
  fileio::FileSlot slot(publisher);
  const fs::path path = dir_.path() / "big";
  std::string bytes(300000, 'a');
  writeFile(path, bytes.substr(0, 200000) + "old tail");
  bytes[250000] = 'b';
  slot.open(path);
  slot.write(bytes.substr(0, 100));
  slot.write(bytes.substr(100));
  slot.close();
  publisher.publish(path, true, 0);
  EXPECT_EQ(readFile(path), bytes);
}

}  // namespace
}  // namespace fabset::app
