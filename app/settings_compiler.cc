#include "app/settings_compiler.h"

#include <algorithm>
#include <utility>

#include "compiler/parameter_fast_path.h"
#include "compiler/parameter_record.h"
#include "textops/text_ops.h"

namespace fabset::app {

using textops::ExitStatus;

// The fast path reads on after each line; the reader provides for it.
static_assert(compiler::LineReader::kReadAhead >= compiler::kFastPathReadAhead);

std::filesystem::path settingsPathFromArguments(const std::vector<ArgumentText>& arguments) {
  ArgumentText text;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) text.push_back(' ');
    text.append(arguments[i]);
  }
  if (text.empty()) return std::filesystem::path("Settings.txt");
  return std::filesystem::path(text);
}

namespace {

std::string_view withoutIndentation(std::string_view line) {
  // Tabs and blanks in the indentation all vanish: tabs become blanks, and
  // leading blanks are dropped.
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return line.substr(start);
}

}  // namespace

std::string_view normaliseLine(std::string_view line, std::string& storage) {
  // Only a tab after the indentation needs a copy.
  const std::string_view rest = withoutIndentation(line);
  const std::size_t tab = rest.find('\t');
  if (tab == std::string_view::npos) return rest;
  storage.assign(rest, 0, tab);
  for (char c : rest.substr(tab)) {
    if (c == '\t') {
      storage.append(2, ' ');
    } else {
      storage.push_back(c);
    }
  }
  return storage;
}

SettingsCompiler::SettingsCompiler(std::filesystem::path settingsPath,
                                   std::filesystem::path outputDirectory, RunKind kind)
    : settingsPath_(std::move(settingsPath)),
      outputDirectory_(std::move(outputDirectory)),
      kind_(kind) {}

ExitStatus SettingsCompiler::run() {
  try {
    start();
    readLines();
  } catch (const textops::RunFailure& failure) {
    // Stop where the failure happened; what was written so far is published.
    noteFailure(failure);
    publishFailedRun(failure.status);
    return failure.status;
  }
  try {
    finish();
  } catch (const textops::RunFailure& failure) {
    // Closing or publishing failed: what was not yet moved stays as it was.
    noteFailure(failure);
    closeAllQuietly();
    publisher_.abandon();
    return failure.status;
  }
  return ExitStatus::kSuccess;
}

void SettingsCompiler::start() {
  // Open the settings file and read its first block: when it cannot be read,
  // nothing is created.
  if (hasText_) {
    settingsFile_.openText(text_);
  } else {
    settingsFile_.open(settingsPath_);
  }
  // Wait for any other run in the output directory, clear what a killed one
  // left, and make sure files can be created there. The settings file's
  // identity keeps any output from replacing it (fab-set fab9021.inc, say).
  if (kind_ != RunKind::kWrite) {
    publisher_.beginDryRun(outputDirectory_, settingsFile_.identity(), kind_ == RunKind::kDryRun);
  } else {
    publisher_.begin(outputDirectory_, settingsPath_, settingsFile_.identity());
  }
  // The include file goes to the output directory, whatever directory the
  // settings path names; its banner first.
  includePath_ = outputDirectory_ / std::string(kIncludeFileName);
  include_.begin(includePath_);
}

void SettingsCompiler::readLines() {
  std::string_view raw;
  while (settingsFile_.nextLine(raw)) {
    ++lineNumber_;
    // Nearly every line is a parameter line of a common shape: encoded in
    // one pass as it stands. Every other line takes the general way.
    compiler::ParameterRecord record;
    if (moduleFile_.isOpen() && compiler::encodeCommonParameterLine(raw, record)) {
      line_ = raw;
      moduleFile_.write(record.bytes);
      continue;
    }
    const std::string_view line = normaliseLine(raw, normalised_);
    line_ = line;
    if (line.empty() || line[0] == '#') {
      // A comment or an empty line.
    } else if (line[0] == '[') {
      modules_.handleHeader(line, moduleFile_, include_, outputDirectory_);
    } else if (line[0] == ':') {
      writeParameterRecord(compiler::encodeParameterLine(line, scratch_), moduleFile_);
    }
    // Lines of any other kind are passed over.
  }
  lineNumber_ = 0;
  line_ = {};
}

void SettingsCompiler::finish() {
  // Close the last module's file, complete the include file, then replace
  // the outputs that change.
  moduleFile_.close();
  const std::uint64_t unfinishedLength = includeFile_.size();
  include_.finish(modules_.moduleListText);
  includeFile_.close();
  settingsFile_.close();
  publisher_.publish(includePath_, true, unfinishedLength);
}

void SettingsCompiler::publishFailedRun(ExitStatus status) noexcept {
  settingsFile_.close();
  // After an input or output error (a file that could not be read or written
  // whole) nothing is published: the outputs stay as they were.
  if (status != ExitStatus::kWriteFailed && status != ExitStatus::kSettingsUnreadable) {
    try {
      moduleFile_.close();
      includeFile_.close();
      publisher_.publish(includePath_, false, 0);
    } catch (...) {
      // The first failure decides the status (even lack of memory here:
      // what was not moved stays as it was).
    }
  }
  closeAllQuietly();
  publisher_.abandon();
}

void SettingsCompiler::noteFailure(const textops::RunFailure& failure) {
  failure_ = failure;
  failureLine_ = lineNumber_;
  failureText_.assign(line_);
}

void SettingsCompiler::closeAllQuietly() noexcept {
  moduleFile_.closeQuietly();
  includeFile_.closeQuietly();
  settingsFile_.close();
}

}  // namespace fabset::app
