// fab-cfg's own file work, every call made to fail or killed in turn, as
// the publish walk does for fab-set's run: format leaves the settings file
// as it was or formatted, with its mode, and says which (a format that did
// not happen never exits 0); diff's verdict is the true one or "cannot be
// read" (66), never a false "the same".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/settings_compiler.h"
#include "fabcfg/diff_command.h"
#include "fabcfg/format_command.h"
#include "fileio/os_file.h"
#include "fileio/user_file.h"
#include "test_files.h"

namespace fabset::fabcfg {
namespace {

namespace fs = std::filesystem;
namespace os = fileio::os;
using fabset::testing::readFile;
using fabset::testing::TempDir;
using fabset::testing::writeFile;

const std::string kUnformatted = "# demo\n[FAB0001]\n   :1:speed=100  \n:2:mask=0x1F\n\n\n[FAB0002]\n:1:a=5\n";
const std::string kFormatted = "# demo\n[FAB0001]\n\t:1:speed=100\n\t:2:mask=0x1F\n\n[FAB0002]\n\t:1:a=5\n";

unsigned modeOf(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The names in `dir` other than `keep`.
std::vector<std::string> othersIn(const fs::path& dir, const std::set<std::string>& keep) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (keep.count(name) == 0) names.push_back(name);
  }
  return names;
}

int format(const fs::path& file) {
  FormatRequest request;
  request.files = {file.string()};
  std::istringstream in;
  std::ostringstream out, err;
  return formatFiles(request, in, out, err);
}

class FormatFaults : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    fileio::FileReplacement::useUnnamedFiles(GetParam());
    restore();
    os::recordCalls(&calls_);
    ASSERT_EQ(format(file_), 0);
    os::recordCalls(nullptr);
    ASSERT_EQ(readFile(file_), kFormatted);
    ASSERT_FALSE(calls_.empty());
  }
  void TearDown() override { fileio::FileReplacement::useUnnamedFiles(true); }

  void restore() {
    fs::remove(file_);
    writeFile(file_, kUnformatted);
    fs::permissions(file_, fs::perms(0640));
  }

  TempDir dir_;
  fs::path file_ = dir_ / "S.txt";
  std::vector<os::CallRecord> calls_;
};

TEST_P(FormatFaults, EveryCallFailing) {
  for (std::size_t n = 1; n <= calls_.size(); ++n) {
    const std::string context = "call " + std::to_string(n) + " of " +
                                std::to_string(calls_.size()) + " (kind " +
                                std::to_string(static_cast<int>(calls_[n - 1].call)) + ") on " +
                                calls_[n - 1].file;
    restore();
    os::injectFault(n, os::InjectedFault::kFail);
    const int status = format(file_);
    os::injectFault(0, os::InjectedFault::kFail);
    const std::string left = readFile(file_);
    if (status == 0) {
      EXPECT_EQ(left, kFormatted) << context;
    } else {
      EXPECT_TRUE(status == 66 || status == 74) << context << ": status " << status;
      EXPECT_EQ(left, kUnformatted) << context;
    }
    EXPECT_EQ(modeOf(file_), 0640u) << context;
    EXPECT_EQ(othersIn(dir_.path(), {"S.txt"}), std::vector<std::string>{}) << context;
  }
}

TEST_P(FormatFaults, KilledAtEveryCall) {
  for (std::size_t n = 1; n <= calls_.size(); ++n) {
    const std::string context = "killed at call " + std::to_string(n) + " on " + calls_[n - 1].file;
    restore();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      os::injectFault(n, os::InjectedFault::kKill);
      format(file_);
      ::_exit(0);
    }
    int wait = 0;
    ASSERT_EQ(::waitpid(child, &wait, 0), child);
    EXPECT_TRUE(WIFSIGNALED(wait)) << context;
    const std::string left = readFile(file_);
    EXPECT_TRUE(left == kUnformatted || left == kFormatted) << context << ": " << left;
    EXPECT_EQ(modeOf(file_), 0640u) << context;
    // At most the new version at a temporary name: with unnamed files only
    // when the kill came between its naming and its move, and then whole.
    const std::vector<std::string> others = othersIn(dir_.path(), {"S.txt"});
    EXPECT_LE(others.size(), 1u) << context;
    for (const std::string& name : others) {
      EXPECT_EQ(name.rfind(std::string(fileio::kReplacementPrefix), 0), 0u) << context << ": " << name;
      if (GetParam()) {
        EXPECT_EQ(readFile(dir_ / name), kFormatted) << context;
      }
      fs::remove(dir_ / name);
    }
    // The next format finishes the work.
    EXPECT_EQ(format(file_), 0) << context;
    EXPECT_EQ(readFile(file_), kFormatted) << context;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, FormatFaults, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "unnamed" : "named";
                         });

// diff over two output directories, every call failing in turn.
TEST(DiffFaults, EveryCallFailingKeepsTheVerdict) {
  TempDir dir;
  const auto outputs = [&dir](const std::string& name, const std::string& settings) {
    fs::create_directories(dir / name);
    writeFile(dir / (name + ".txt"), settings);
    return app::SettingsCompiler(dir / (name + ".txt"), dir / name).run();
  };
  const std::string old = "[FAB0001]\n:1:a=1\n:2:b=2\n[FAB0002]\n:1:c=3\n";
  ASSERT_EQ(outputs("old", old), textops::ExitStatus::kSuccess);
  ASSERT_EQ(outputs("same", old), textops::ExitStatus::kSuccess);
  ASSERT_EQ(outputs("new", "[FAB0001]\n:1:a=1\n:2:b=2\n[FAB0002]\n:1:c=4\n"),
            textops::ExitStatus::kSuccess);
  for (const auto& [side, verdict] : {std::pair<std::string, int>{"same", 0}, {"new", 1}}) {
    for (const std::string& settingsSide : {std::string("dir"), std::string("settings")}) {
      const std::string a = (dir / "old").string();
      const std::string b =
          settingsSide == "dir" ? (dir / side).string() : (dir / (side + ".txt")).string();
      std::vector<os::CallRecord> calls;
      std::ostringstream out, err;
      os::recordCalls(&calls);
      ASSERT_EQ(diffConfigurations(a, b, false, out, err), verdict) << err.str();
      os::recordCalls(nullptr);
      ASSERT_FALSE(calls.empty());
      for (std::size_t n = 1; n <= calls.size(); ++n) {
        std::ostringstream faultOut, faultErr;
        os::injectFault(n, os::InjectedFault::kFail);
        const int status = diffConfigurations(a, b, false, faultOut, faultErr);
        os::injectFault(0, os::InjectedFault::kFail);
        const std::string context = a + " " + b + ", call " + std::to_string(n) + " on " +
                                    calls[n - 1].file + ": status " + std::to_string(status);
        EXPECT_TRUE(status == verdict || status == 66) << context;
        if (status == 66) {
          EXPECT_NE(faultErr.str(), "") << context;
        }
      }
    }
  }
}

}  // namespace
}  // namespace fabset::fabcfg

namespace fabset::fabcfg {
namespace {

// diff names each changed record's line by its number and text, read again
// from a large file a megabyte at a time (lines across the pieces, every
// line end), or kept as read from standard input: the same lines either way.
TEST(DiffLines, NamedAcrossThePiecesOfALargeFile) {
  static const char* const kEnds[] = {"\r\n", "\n", "\r"};
  for (const char* end : kEnds) {
    TempDir dir;
    std::string before = "[FAB0001]";
    before += end;
    std::vector<std::string> lines = {"[FAB0001]"};
    // Lines of different lengths, so that line ends fall on every byte of
    // the pieces' edges.
    for (int i = 0; lines.size() < 40000; ++i) {
      const std::string line = ":" + std::to_string(i % 256) + ":p" + std::string(i % 97, 'x') +
                               "=" + std::to_string(i);
      lines.push_back(line);
      before += line + end;
    }
    // Every 3000th record changed.
    std::string after;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool changes = i > 0 && i % 3000 == 0;
      after += (changes ? lines[i] + "1" : lines[i]) + end;
    }
    writeFile(dir / "old.txt", before);
    writeFile(dir / "new.txt", after);
    std::ostringstream out, err;
    ASSERT_EQ(diffConfigurations((dir / "old.txt").string(), (dir / "new.txt").string(), false,
                                 out, err),
              1)
        << err.str();
    std::size_t told = 0;
    std::istringstream shown(out.str());
    for (std::string text; std::getline(shown, text);) {
      const std::size_t at = text.find("(line ");
      ASSERT_NE(at, std::string::npos) << text;
      const std::size_t number = std::stoul(text.substr(at + 6));
      EXPECT_NE(text.find("(line " + std::to_string(number) + ": " + lines[number - 1] + ") ->"),
                std::string::npos)
          << text;
      EXPECT_NE(text.find("(line " + std::to_string(number) + ": " + lines[number - 1] + "1)"),
                std::string::npos)
          << text;
      ++told;
    }
    EXPECT_EQ(told, (lines.size() - 1) / 3000);
  }
}

}  // namespace
}  // namespace fabset::fabcfg
