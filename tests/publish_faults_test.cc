// Every file-system call of a run, made to fail or killed in turn: after
// each, the status is the documented one and the directory is as before the
// run, as the complete run leaves it, or has an include file without closing
// section; and the next complete run always gives the exact outputs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/settings_compiler.h"
#include "fileio/os_file.h"
#include "fileio/output_publisher.h"
#include "test_files.h"

namespace fabset::app {
namespace {

namespace fs = std::filesystem;
namespace os = fileio::os;
using fabset::testing::readFile;
using fabset::testing::TempDir;
using fabset::testing::writeFile;
using textops::ExitStatus;

using Files = std::map<std::string, std::string>;  // output name -> bytes

// A run's temporary files, and the work folders earlier releases left.
bool isTemporaryName(const std::string& name) {
  return name.rfind(fileio::kTemporaryPrefix, 0) == 0;
}

// The outputs in `dir`, without the settings file and temporary files.
Files outputsIn(const fs::path& dir) {
  Files files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name == "Settings.txt" || isTemporaryName(name)) continue;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry.path()))) << name;
    files[name] = readFile(entry.path());
  }
  return files;
}

// The names and sizes of the files, and whether each is as before or after.
std::string describe(const Files& files, const Files& before, const Files& after) {
  std::string text;
  for (const auto& [name, bytes] : files) {
    const auto was = before.find(name);
    const auto will = after.find(name);
    text += " " + name + "(" + std::to_string(bytes.size()) +
            (was != before.end() && was->second == bytes ? ", as before" : "") +
            (will != after.end() && will->second == bytes ? ", as after" : "") + ")";
  }
  return text;
}

// The temporary files (and the work folders of earlier releases, with what is in them).
std::size_t temporariesIn(const fs::path& dir) {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!isTemporaryName(entry.path().filename().string())) continue;
    ++count;
    if (entry.is_directory()) {
      count += static_cast<std::size_t>(std::distance(fs::directory_iterator(entry.path()), {}));
    }
  }
  return count;
}

// The names of the temporary files, for messages.
std::string temporaryNames(const fs::path& dir) {
  std::string names;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().lexically_relative(dir).string();
    if (isTemporaryName(name)) names += " " + name;
  }
  return names;
}

// Leaves `dir` holding exactly `files` and the settings file.
void restore(const fs::path& dir, const Files& files) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename() != "Settings.txt") fs::remove_all(entry.path());
  }
  for (const auto& [name, bytes] : files) writeFile(dir / name, bytes);
}

ExitStatus compile(const fs::path& dir) {
  return SettingsCompiler(dir / "Settings.txt", dir).run();
}

// The include file's text without its closing section: up to the rule that
// opens it (the banner's rules are longer).
std::string withoutClosingSection(const std::string& include) {
  const std::size_t closing = include.find("\r\n% ------------------------\r\n");
  return closing == std::string::npos ? include : include.substr(0, closing + 2);
}

// The rule for whatever a run leaves: as before, as the complete run
// leaves it, or an include file without closing section (or none). An
// include file that is neither the old nor the new one is exactly the new
// text without its closing section: not a byte of the closing section, and
// nothing cut from what comes before it.
bool neverLies(const Files& left, const Files& before, const Files& after) {
  if (left == before || left == after) return true;
  const auto include = left.find("fab9021.inc");
  if (include == left.end()) return true;
  const auto was = before.find("fab9021.inc");
  const auto will = after.find("fab9021.inc");
  if (include->second.find("/s.fab.mod.arr") != std::string::npos) return false;
  return (was != before.end() && include->second == was->second) ||
         (will != after.end() && include->second == withoutClosingSection(will->second));
}

std::string records(int count, int first) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += ":" + std::to_string(i % 256) + ":p=" + std::to_string(first + i) + "\r\n";
  }
  return lines;
}

struct Scenario {
  const char* name;
  std::string earlier;  // the settings of the run that made the outputs before
  std::string settings;
  ExitStatus status;  // of the run over them
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// Modules 0001 unchanged, 0002 changed, 0004 new, 0003 left over from the
// earlier run; 0005 is long and changes only after its first 64 KiB, so that
// a changed file's matching start is copied.
const std::string kEarlier = "[FAB0001]\r\n" + records(3, 1) + "[FAB0002]\r\n" + records(2, 10) +
                             "[FAB0003]\r\n" + records(1, 7) + "[FAB0005]\r\n" + records(20000, 0);
const std::string kLater = "[FAB0001]\r\n" + records(3, 1) + "[FAB0002]\r\n" + records(2, 20) +
                           "[FAB0004]\r\n" + records(4, 5) + "[FAB0005]\r\n" + records(19999, 0) +
                           ":1:p=1\r\n";

const Scenario kScenarios[] = {
    {"changes-over-earlier-outputs", kEarlier, kLater, ExitStatus::kSuccess},
    {"into-an-empty-directory", "", kLater, ExitStatus::kSuccess},
    {"failing-over-earlier-outputs", kEarlier, kLater + "[FAB0006]\r\n:1:broken\r\n",
     ExitStatus::kBadSettings},
    {"one-module-changes", kEarlier,
     kEarlier.substr(0, kEarlier.find("[FAB0003]")) + "[FAB0003]\r\n" + records(1, 8) +
         kEarlier.substr(kEarlier.find("[FAB0005]")),
     ExitStatus::kSuccess},
    {"switching-back-to-modules", kEarlier,
     kLater + "[FAB0002]\r\n" + records(3, 30) + "[FAB0001]\r\n" + records(3, 1),
     ExitStatus::kSuccess},
    // FAB0002's second version is shorter than its first: the reused file is cut.
    {"switching-back-to-a-shorter-module", kEarlier,
     kLater + "[FAB0002]\r\n" + records(1, 40) + "[FAB0001]\r\n" + records(3, 1),
     ExitStatus::kSuccess},
};

// The statuses a run may end with when `call` on `file` fails.
std::set<int> allowedStatuses(const fileio::os::CallRecord& call, const fs::path& dir,
                              ExitStatus normal) {
  const bool temporary =
      call.file.size() > fileio::kTemporarySuffix.size() &&
      call.file.compare(call.file.size() - fileio::kTemporarySuffix.size(),
                        fileio::kTemporarySuffix.size(), fileio::kTemporarySuffix) == 0;
  const bool unnamed =
      call.file.size() > fileio::os::kUnnamedMark.size() &&
      call.file.compare(call.file.size() - fileio::os::kUnnamedMark.size(),
                        fileio::os::kUnnamedMark.size(), fileio::os::kUnnamedMark) == 0;
  std::set<int> allowed;
  if (unnamed) {
    switch (call.call) {
      case fileio::os::Call::kCreate:
        // No unnamed file: a named temporary file serves, or none can be made.
        allowed = {74, static_cast<int>(normal)};
        break;
      case fileio::os::Call::kRead:
        // A module's earlier unnamed file that cannot be rewound is replaced
        // by a new one; one that cannot be read back to be copied fails.
        allowed = {74, static_cast<int>(normal)};
        break;
      case fileio::os::Call::kClose:
        // Closing an unnamed file only discards it, or lets go of its name.
        allowed = {static_cast<int>(normal)};
        break;
      default:
        allowed = {74};
        break;
    }
  } else if (isTemporaryName(call.file) && call.call == fileio::os::Call::kStat) {
    // The work folder of earlier releases, looked for by its name, or what
    // stands at a temporary name: a name the system cannot tell of is never
    // taken for a free one.
    allowed = {74, static_cast<int>(normal)};
  } else if (call.file == "Settings.txt") {
    allowed = {call.call == fileio::os::Call::kClose ? static_cast<int>(normal) : 66};
  } else if (call.file == dir.filename().string()) {
    switch (call.call) {
      case fileio::os::Call::kList:
        // Looking for what killed runs left: nothing is cleared.
        allowed = {static_cast<int>(normal)};
        break;
      case fileio::os::Call::kStat:
        // Where the settings file lies (only to spare it), or whether the
        // directory can be written before the first move.
        allowed = {73, static_cast<int>(normal)};
        break;
      default:
        // The lock: a run that cannot take it does not go on without it.
        allowed = {73};
        break;
    }
  } else {
    switch (call.call) {
      case fileio::os::Call::kOpen:
        // An output that cannot be opened for comparing may be the settings
        // file: the run ends and changes nothing. A temporary file is read
        // back only to be copied.
        allowed = {74};
        break;
      case fileio::os::Call::kStat:
        // Whether an output can be replaced, before the first move.
        allowed = {73};
        break;
      case fileio::os::Call::kList:
        allowed = {static_cast<int>(normal)};
        break;
      case fileio::os::Call::kCreate:
        // No temporary file can be made: nothing changes. A module's earlier
        // temporary file that cannot be reused is replaced by a new one.
        allowed = {74, static_cast<int>(normal)};
        break;
      case fileio::os::Call::kRename:
        allowed = {73};
        break;
      case fileio::os::Call::kRead:
      case fileio::os::Call::kWrite:
        allowed = {74};
        break;
      case fileio::os::Call::kClose:
        allowed = {temporary ? 74 : static_cast<int>(normal), static_cast<int>(normal)};
        break;
      case fileio::os::Call::kRemove:
      case fileio::os::Call::kLock:
        allowed = {static_cast<int>(normal)};
        break;
    }
  }
  // After a failure of the settings, the first failure decides the status.
  if (normal != ExitStatus::kSuccess) allowed.insert(static_cast<int>(normal));
  return allowed;
}

// Where a run's new versions go: unnamed files as many as open files allow,
// named temporary files only (Windows, other file systems), or one unnamed
// file and the rest named (open files running out).
struct FileMode {
  const char* name;
  std::size_t unnamedFiles;
};

const FileMode kFileModes[] = {
    {"unnamed", SIZE_MAX},
    {"named", 0},
    {"one_unnamed", 1},
};

void PrintTo(const FileMode& mode, std::ostream* out) { *out << mode.name; }

class PublishFaults : public ::testing::TestWithParam<std::tuple<Scenario, FileMode>> {
 protected:
  static const Scenario& scenario() { return std::get<0>(GetParam()); }

  void SetUp() override {
    fileio::OutputPublisher::limitUnnamedFiles(std::get<1>(GetParam()).unnamedFiles);
    if (!scenario().earlier.empty()) {
      writeFile(dir_ / "Settings.txt", scenario().earlier);
      ASSERT_EQ(compile(dir_.path()), ExitStatus::kSuccess);
    }
    before_ = outputsIn(dir_.path());
    writeFile(dir_ / "Settings.txt", scenario().settings);
    ASSERT_EQ(compile(dir_.path()), scenario().status);
    after_ = outputsIn(dir_.path());
    ASSERT_TRUE(before_ != after_);
    // The calls of the run, recorded over the earlier outputs.
    restore(dir_.path(), before_);
    fileio::os::recordCalls(&calls_);
    const ExitStatus traced = compile(dir_.path());
    fileio::os::recordCalls(nullptr);
    ASSERT_EQ(traced, scenario().status);
    ASSERT_FALSE(calls_.empty());
    RecordProperty("calls", static_cast<int>(calls_.size()));
  }

  void TearDown() override { fileio::OutputPublisher::limitUnnamedFiles(SIZE_MAX); }

  // The next complete run gives the exact outputs and clears what was left.
  void expectNextRunExact(const std::string& context) {
    EXPECT_EQ(compile(dir_.path()), scenario().status) << context;
    const Files left = outputsIn(dir_.path());
    EXPECT_TRUE(left == after_) << context << ":" << describe(left, before_, after_);
    EXPECT_EQ(temporariesIn(dir_.path()), 0u) << context << ":" << temporaryNames(dir_.path());
  }

  TempDir dir_;
  Files before_, after_;
  std::vector<fileio::os::CallRecord> calls_;
};

TEST_P(PublishFaults, EveryCallFailing) {
  for (std::size_t n = 1; n <= calls_.size(); ++n) {
    const fileio::os::CallRecord& call = calls_[n - 1];
    const std::string context = "call " + std::to_string(n) + " of " +
                                std::to_string(calls_.size()) + " (kind " +
                                std::to_string(static_cast<int>(call.call)) + ") on " + call.file;
    restore(dir_.path(), before_);
    fileio::os::injectFault(n, fileio::os::InjectedFault::kFail);
    const int status = static_cast<int>(compile(dir_.path()));
    fileio::os::injectFault(0, fileio::os::InjectedFault::kFail);

    const Files left = outputsIn(dir_.path());
    EXPECT_EQ(allowedStatuses(call, dir_.path(), scenario().status).count(status), 1u)
        << context << ": status " << status;
    const std::string leftText = describe(left, before_, after_);
    EXPECT_TRUE(neverLies(left, before_, after_)) << context << ":" << leftText;
    if (status == 0) {
      EXPECT_TRUE(left == after_) << context << ":" << leftText;
    }
    if (status == 66 || status == 74) {
      EXPECT_TRUE(left == before_) << context << ":" << leftText;
    }
    if (call.call != fileio::os::Call::kRemove) {
      EXPECT_EQ(temporariesIn(dir_.path()), 0u) << context;
    }
    expectNextRunExact(context);
  }
}

TEST_P(PublishFaults, KilledAtEveryCall) {
  for (std::size_t n = 1; n <= calls_.size(); ++n) {
    const std::string context = "killed at call " + std::to_string(n) + " of " +
                                std::to_string(calls_.size()) + " on " + calls_[n - 1].file;
    restore(dir_.path(), before_);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      fileio::os::injectFault(n, fileio::os::InjectedFault::kKill);
      compile(dir_.path());
      ::_exit(0);  // never reached: the run makes call n
    }
    int wait = 0;
    ASSERT_EQ(::waitpid(child, &wait, 0), child);
    EXPECT_TRUE(WIFSIGNALED(wait) && WTERMSIG(wait) == SIGKILL) << context;
    const Files left = outputsIn(dir_.path());
    EXPECT_TRUE(neverLies(left, before_, after_))
        << context << ":" << describe(left, before_, after_);
    expectNextRunExact(context);
  }
}

// Each call that can fail as where the system lacks it (the lock, unnamed
// files and their naming) made to: the run goes on as the system allows
// (unlocked, named temporary files, bytes copied to a named file), with the
// exact outputs; or, at a move, ends as a refused move does.
TEST_P(PublishFaults, EveryCallUnsupported) {
  for (std::size_t n = 1; n <= calls_.size(); ++n) {
    const fileio::os::CallRecord& call = calls_[n - 1];
    const bool unnamedCreate = call.call == fileio::os::Call::kCreate &&
                               call.file.find(fileio::os::kUnnamedMark) != std::string::npos;
    if (call.call != fileio::os::Call::kLock && call.call != fileio::os::Call::kRename &&
        !unnamedCreate) {
      continue;
    }
    const std::string context = "call " + std::to_string(n) + " (kind " +
                                std::to_string(static_cast<int>(call.call)) + ") on " + call.file +
                                " unsupported";
    restore(dir_.path(), before_);
    fileio::os::injectFault(n, fileio::os::InjectedFault::kUnsupported);
    const int status = static_cast<int>(compile(dir_.path()));
    fileio::os::injectFault(0, fileio::os::InjectedFault::kFail);
    const Files left = outputsIn(dir_.path());
    const std::string leftText = describe(left, before_, after_);
    if (call.call == fileio::os::Call::kRename) {
      EXPECT_TRUE(status == static_cast<int>(scenario().status) || status == 73)
          << context << ": status " << status;
    } else {
      EXPECT_EQ(status, static_cast<int>(scenario().status)) << context;
    }
    EXPECT_TRUE(neverLies(left, before_, after_)) << context << ":" << leftText;
    if (status == 0) {
      EXPECT_TRUE(left == after_) << context << ":" << leftText;
    }
    EXPECT_EQ(temporariesIn(dir_.path()), 0u) << context;
    expectNextRunExact(context);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, PublishFaults, ::testing::Combine(::testing::ValuesIn(kScenarios), ::testing::ValuesIn(kFileModes)),
    [](const ::testing::TestParamInfo<std::tuple<Scenario, FileMode>>& info) {
      std::string name = std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
      for (char& c : name) {
        if (c == '-') c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace fabset::app

namespace fabset::app {
namespace {

// The names of temporary files a run may meet, whatever the file system
// offers: unnamed files, or named temporary files only.
class TemporaryNames : public ::testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override { fileio::OutputPublisher::limitUnnamedFiles(GetParam()); }
  void TearDown() override { fileio::OutputPublisher::limitUnnamedFiles(SIZE_MAX); }

  static std::size_t listings(const std::vector<fileio::os::CallRecord>& calls) {
    return static_cast<std::size_t>(std::count_if(calls.begin(), calls.end(), [](const auto& call) {
      return call.call == fileio::os::Call::kList;
    }));
  }

  TempDir dir_;
};

// A settings file at the first temporary name of fab9021.inc is never
// opened over or moved onto an output: the run takes the next name, and the
// settings file stays.
TEST_P(TemporaryNames, SettingsAtATemporaryNameStays) {
  const fs::path settings = dir_ / (std::string(fileio::kTemporaryPrefix) + "-fab9021.inc-1.tmp");
  const std::string later = "[FAB0002]\r\n:1:a=2\r\n";  // the include file changes
  writeFile(settings, "[FAB0001]\r\n:1:a=1\r\n");
  ASSERT_EQ(SettingsCompiler(settings, dir_.path()).run(), ExitStatus::kSuccess);
  writeFile(settings, later);
  ASSERT_EQ(SettingsCompiler(settings, dir_.path()).run(), ExitStatus::kSuccess);
  EXPECT_EQ(readFile(settings), later);
  TempDir reference;
  writeFile(reference / "Settings.txt", later);
  ASSERT_EQ(SettingsCompiler(reference / "Settings.txt", reference.path()).run(),
            ExitStatus::kSuccess);
  for (const char* output : {"fab9021.inc", "FAB0002.CFG"}) {
    EXPECT_EQ(readFile(dir_ / output), readFile(reference / output)) << output;
  }
}

// A run lists the directory only where it found a leftover at a name it
// would take, and then clears every leftover there: beyond the first name
// of an output, and those of outputs it does not write.
TEST_P(TemporaryNames, LeftoversAreListedOnlyWhenOneIsFound) {
  writeFile(dir_ / "Settings.txt", "[FAB0001]\r\n:1:a=1\r\n[FAB0002]\r\n:1:b=1\r\n");
  ASSERT_EQ(SettingsCompiler(dir_ / "Settings.txt", dir_.path()).run(), ExitStatus::kSuccess);
  const std::string changed = "[FAB0001]\r\n:1:a=2\r\n[FAB0002]\r\n:1:b=2\r\n";
  writeFile(dir_ / "Settings.txt", changed);
  std::vector<fileio::os::CallRecord> calls;
  fileio::os::recordCalls(&calls);
  ASSERT_EQ(SettingsCompiler(dir_ / "Settings.txt", dir_.path()).run(), ExitStatus::kSuccess);
  fileio::os::recordCalls(nullptr);
  EXPECT_EQ(listings(calls), 0u) << "a run without leftovers lists the directory";

  const std::string prefix(fileio::kTemporaryPrefix);
  const std::vector<std::string> leftovers = {prefix + "-FAB0001.CFG-1.tmp",
                                              prefix + "-FAB0001.CFG-2.tmp",
                                              prefix + "-FAB0007.CFG-1.tmp"};
  for (const std::string& name : leftovers) writeFile(dir_ / name, "left by a killed run");
  writeFile(dir_ / "Settings.txt", "[FAB0001]\r\n:1:a=3\r\n[FAB0002]\r\n:1:b=3\r\n");
  calls.clear();
  fileio::os::recordCalls(&calls);
  ASSERT_EQ(SettingsCompiler(dir_ / "Settings.txt", dir_.path()).run(), ExitStatus::kSuccess);
  fileio::os::recordCalls(nullptr);
  EXPECT_EQ(listings(calls), 1u);
  for (const std::string& name : leftovers) EXPECT_FALSE(fs::exists(dir_ / name)) << name;
  EXPECT_EQ(temporariesIn(dir_.path()), 0u) << temporaryNames(dir_.path());
}

INSTANTIATE_TEST_SUITE_P(Files, TemporaryNames, ::testing::Values(SIZE_MAX, 0),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return info.param == 0 ? "named" : "unnamed";
                         });

}  // namespace
}  // namespace fabset::app
