// One run of fab-set: the settings file in, fab9021.inc and the modules' CFG
// files out. Silent: it prints nothing and reports only an exit status.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/include_file_writer.h"
#include "compiler/line_reader.h"
#include "compiler/module_section_tracker.h"
#include "fileio/file_slot.h"
#include "fileio/output_publisher.h"
#include "textops/run_failure.h"

namespace fabset::app {

using ArgumentText = std::filesystem::path::string_type;

// Returns the settings path named by the program's arguments: the arguments
// joined with single blanks, or "Settings.txt" when that is empty.
std::filesystem::path settingsPathFromArguments(const std::vector<ArgumentText>& arguments);

// kWrite replaces the outputs; kDryRun compares with them and checks that
// they could be replaced, as a run would, but creates and changes nothing;
// kCompare only compares with them, wherever they lie.
enum class RunKind { kWrite, kDryRun, kCompare };

class SettingsCompiler {
 public:
  // Outputs go to `outputDirectory`; empty means the working directory.
  explicit SettingsCompiler(std::filesystem::path settingsPath,
                            std::filesystem::path outputDirectory = {},
                            RunKind kind = RunKind::kWrite);

  // Compiles the settings file. Returns kSuccess, or the status of the
  // failure that ended the run. The outputs are replaced when the run ends:
  // after a failure of the settings or of an output's creation, by what was
  // written up to it (the include file without its closing section); after a
  // failed read or write, not at all. Never throws RunFailure.
  textops::ExitStatus run();

  // A run fed its lines by the caller, who reads the settings itself (fab-cfg
  // check reads each line once, for the run and for its own reading), in
  // place of run(). startFed() starts it as run() does once the settings
  // file, of identity `settings`, is open; feedLine() handles one line as it
  // stands in the file (followed by the reader's read-ahead bytes, as
  // LineReader gives them); failFed() ends it for a read error of the
  // caller's; finishFed() ends it and returns its status. startFed() and
  // feedLine() return false once the run has failed, on this call or
  // before: the failure is then known, and later lines are not handled.
  // None of them throws RunFailure.
  bool startFed(const fileio::os::FileIdentity& settings);
  bool feedLine(std::string_view raw);
  void failFed(const textops::RunFailure& failure);
  textops::ExitStatus finishFed();

  // Has run() read `text` instead of the settings file, which is then only
  // the name of the text. `text` must outlive run().
  void useSettingsText(std::string_view text) {
    text_ = text;
    hasText_ = true;
  }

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
  void start();
  void beginOutputs(const fileio::os::FileIdentity& settings);
  // `declined`: the fast path has declined the line already.
  void handleLine(std::string_view raw, bool declined = false);
  void readLines();
  // The run of parameter lines of a common shape that starts at the reader's
  // position, while a module's file is open. Returns whether it stopped at a
  // line the fast path declined, the reader's next.
  bool readCommonLines();
  void finish();
  textops::ExitStatus finishRun();
  void publishFailedRun(textops::ExitStatus status) noexcept;
  void stopFed(const textops::RunFailure& failure);
  void noteFailure(const textops::RunFailure& failure);
  void closeAllQuietly() noexcept;

  std::filesystem::path settingsPath_;
  std::filesystem::path outputDirectory_;
  std::filesystem::path includePath_;
  RunKind kind_;
  std::string_view text_;
  bool hasText_ = false;
  bool failed_ = false;                       // a fed run has failed
  fileio::OutputPublisher publisher_;         // outlives the slots that write to it
  compiler::LineReader settingsFile_;         // slot 1
  fileio::FileSlot moduleFile_{publisher_};   // slot 2: the current module's CFG file
  fileio::FileSlot includeFile_{publisher_};  // slot 3: fab9021.inc
  compiler::IncludeFileWriter include_{includeFile_};
  compiler::ModuleSectionTracker modules_;
  std::string normalised_;
  std::string scratch_;
  std::int64_t lineNumber_ = 0;  // of the line being handled, 0 when none
  std::string_view line_;        // the normalised line being handled
  textops::RunFailure failure_{textops::ExitStatus::kSuccess};
  std::int64_t failureLine_ = 0;
  std::string failureText_;
};

}  // namespace fabset::app
