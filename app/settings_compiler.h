// One run of fab-set: the settings file in, fab9021.inc and the modules' CFG
// files out. Silent: it prints nothing and reports only an exit status.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/include_file_writer.h"
#include "compiler/line_reader.h"
#include "compiler/module_section_tracker.h"
#include "compiler/parameter_fast_path.h"
#include "compiler/settings_reading.h"
#include "fileio/file_slot.h"
#include "fileio/output_publisher.h"
#include "textops/run_failure.h"

namespace fabset::app {

using ArgumentText = std::filesystem::path::string_type;

// The settings file a run reads when it is given none.
inline constexpr std::string_view kDefaultSettingsName = "Settings.txt";

// Returns the settings path named by the program's arguments: the arguments
// joined with single blanks, or "Settings.txt" when that is empty.
std::filesystem::path settingsPathFromArguments(const std::vector<ArgumentText>& arguments);

// kWrite replaces the outputs; kDryRun compares with them and checks that
// they could be replaced, as a run would, but creates and changes nothing;
// kCompare only compares with them, wherever they lie; kDetached works out
// the outputs' bytes and looks at no file of the output directory at all
// (the verdict on a text alone, whatever stands anywhere).
enum class RunKind { kWrite, kDryRun, kCompare, kDetached };

// What a run tells its observer of one settings line, once it has handled it.
struct LineEvent {
  std::int64_t number = 0;  // 1-based
  std::string_view raw;     // as it stands in the file, without its terminator
  const compiler::LineReading* reading = nullptr;  // with its notes
  bool switches = false;                           // a header that switched to its module
  std::int32_t module = -1;                        // the module open after the line, -1 for none
  // The failure of the line, or null; `stops` when it is the one the run
  // stops at, the first.
  const textops::RunFailure* failure = nullptr;
  bool stops = false;
  // How the line ended (kCrPending: a CR, lone or before an LF, that the
  // next line tells), and how the line before it ended, for certain.
  compiler::LineEnd end = compiler::LineEnd::kNone;
  compiler::LineEnd previousEnd = compiler::LineEnd::kNone;
};

// What a run tells its observer, at once, of parameter lines of a common
// shape that the fast path took, none of them left to the general reading
// for its notes: `count` lines from line number `first` on, while module
// `module` is open.
struct CommonLinesEvent {
  std::int64_t first = 0;
  std::size_t count = 0;
  // The first line's start, and the length of the lines: they follow one
  // another, each with its terminator, which lies within the file's bytes.
  const char* bytes = nullptr;
  std::size_t length = 0;
  const std::uint8_t* records = nullptr;               // the 4 bytes of each line's record
  const compiler::CommonLineTraits* traits = nullptr;  // each line's length, flags and parts
  std::int32_t module = -1;
  // How the line before the first ended, for certain.
  compiler::LineEnd previousEnd = compiler::LineEnd::kNone;
};

// How a run goes, besides what it reads and where its outputs go.
struct RunOptions {
  RunOptions(RunKind runKind = RunKind::kWrite) : kind(runKind) {}  // NOLINT: a kind alone is usual

  RunKind kind;
  // Sees every line with its reading and notes.
  std::function<void(const LineEvent&)> observer;
  // With `observer`, sees the lines the fast path took in runs instead
  // (CommonLinesEvent), and returns how many of a run's lines, from its
  // first on, it took as if told of each; the observer is then told of the
  // next line as a line of its own, and of the rest as a run again. Without
  // it the observer is told of every line.
  std::function<std::size_t(const CommonLinesEvent&)> commonLinesObserver;
  // After the line where the run stops, go on reading, as if each failing
  // line were not there, and tell the observer of every later failure; the
  // status stays the first failure's. For a dry run only: the outputs stay
  // as the stop left them.
  bool keepReading = false;
};

class SettingsCompiler {
 public:
  // Outputs go to `outputDirectory`; empty means the working directory.
  explicit SettingsCompiler(std::filesystem::path settingsPath,
                            std::filesystem::path outputDirectory = {}, RunOptions options = {});
  // Closes a handle given by useSettingsHandle() that no run took.
  ~SettingsCompiler() {
    if (handle_ != fileio::os::kNoHandle) fileio::os::close(handle_);
  }

  // Compiles the settings file. Returns kSuccess, or the status of the
  // failure that ended the run. The outputs are replaced when the run ends:
  // after a failure of the settings or of an output's creation, by what was
  // written up to it (the include file without its closing section); after a
  // failed read or write, not at all. Never throws RunFailure.
  textops::ExitStatus run();

  // Has run() read `text` instead of the settings file, which is then only
  // the name of the text; `identity`, when known, is the file it is the text
  // of, which no output may replace. `text` must outlive run().
  void useSettingsText(std::string_view text, const fileio::os::FileIdentity& identity = {}) {
    text_ = text;
    textIdentity_ = identity;
    input_ = Input::kText;
  }

  // Returns the identity of the settings file run() reads, once it has
  // opened it (unknown for a pipe, or for a text of no file).
  const fileio::os::FileIdentity& settingsIdentity() const {
    return input_ == Input::kText || input_ == Input::kHandle ? textIdentity_
                                                              : settingsFile_.identity();
  }

  // Has run() read standard input instead of the settings file.
  void useStandardInput() { input_ = Input::kStandardInput; }

  // Has run() read the open file `file` from its current position (and
  // close it) instead of opening the settings file by its name, which is
  // then only the name of the text; `identity` is the file's.
  void useSettingsHandle(fileio::os::Handle file, const fileio::os::FileIdentity& identity) {
    handle_ = file;
    textIdentity_ = identity;
    input_ = Input::kHandle;
  }

  // After run(): whether the settings could not be read to their end
  // (status 66, or after the stop of a run that keeps reading), and the
  // number of lines read.
  bool readFailed() const { return readFailed_; }
  // After run() with an observer: how the last line ended, for certain.
  compiler::LineEnd lastLineEnd() const { return lastLineEnd_; }
  std::int64_t linesRead() const { return linesRead_; }

  // After run() returned a failure: what failed, the 1-based number of the
  // settings line being handled then (0 when no line was: opening or
  // finishing the files) and that line, normalised.
  const textops::RunFailure& failure() const { return failure_; }
  std::int64_t failureLine() const { return failureLine_; }
  const std::string& failureText() const { return failureText_; }

  // After run(): every output the run published (or, in a dry run, would
  // have), in the order it first opened them; empty when it published none.
  const std::vector<fileio::PublishedOutput>& outputs() const { return publisher_.outputs(); }

  // After run() returned kCannotCreate at the end of the run: the output
  // that cannot be replaced, if one was found so; empty otherwise.
  const std::filesystem::path& refusedOutput() const { return publisher_.refusedOutput(); }

 private:
  enum class Input { kFile, kStandardInput, kText, kHandle };

  // The most lines the fast path takes at once.
  static constexpr std::size_t kCommonBatch = 256;

  void start();
  void beginOutputs(const fileio::os::FileIdentity& settings);
  // A line the general way.
  void handleLine(std::string_view raw);
  // The fast path's reading of one line, `raw`, while a module's file is
  // open: returns whether it took the line.
  bool takeCommonLine(std::string_view raw);
  // Tells the observer of a line the fast path took as `record`, with its
  // traits.
  void observeCommonLine(std::string_view raw, const compiler::ParameterRecord& record,
                         const compiler::CommonLineTraits& traits);
  // Tells the observer of the `lines` lines the fast path took from the
  // reader's position, with their records and traits, and takes them from
  // the reader.
  void observeCommonLines(std::size_t lines, const std::uint8_t* records,
                          const compiler::CommonLineTraits* traits);
  // The event of the line `raw` just read, as reading_ holds it.
  LineEvent eventOf(std::string_view raw) const;
  // What the line read into reading_ does to the run.
  void handleReading();
  // handleLine() for a run with an observer: every line read with its
  // notes, told to the observer, and its failure too.
  void observeLine(std::string_view raw);
  // After a failure at a line, in a run that keeps reading: the module state
  // as it was before the line, its slots open again.
  void resumeAfter();
  void readLines();
  // The fast path's step: the run of parameter lines of a common shape that
  // starts at the reader's position, while a module's file is open. Returns
  // whether it stopped at a line the fast path declined, the reader's next.
  bool takeCommonLines();
  void finish();
  textops::ExitStatus finishRun();
  void publishFailedRun(textops::ExitStatus status) noexcept;
  void noteFailure(const textops::RunFailure& failure);
  void closeAllQuietly() noexcept;

  std::filesystem::path settingsPath_;
  std::filesystem::path outputDirectory_;
  std::filesystem::path includePath_;
  RunOptions options_;
  Input input_ = Input::kFile;
  std::string_view text_;
  fileio::os::Handle handle_ = fileio::os::kNoHandle;
  fileio::os::FileIdentity textIdentity_;
  bool stopped_ = false;  // a run that keeps reading has failed
  bool readFailed_ = false;
  compiler::LineEnd lastLineEnd_ = compiler::LineEnd::kNone;
  std::int64_t linesRead_ = 0;
  fileio::OutputPublisher publisher_;         // outlives the slots that write to it
  compiler::LineReader settingsFile_;         // slot 1
  fileio::FileSlot moduleFile_{publisher_};   // slot 2: the current module's CFG file
  fileio::FileSlot includeFile_{publisher_};  // slot 3: fab9021.inc
  compiler::IncludeFileWriter include_{includeFile_};
  compiler::ModuleSectionTracker modules_;
  compiler::LineReading reading_;
  std::string normalised_;
  std::string scratch_;
  std::int64_t lineNumber_ = 0;  // of the line being handled, 0 when none
  std::string_view line_;        // the normalised line being handled
  textops::RunFailure failure_{textops::ExitStatus::kSuccess};
  std::int64_t failureLine_ = 0;
  std::string failureText_;
};

}  // namespace fabset::app
