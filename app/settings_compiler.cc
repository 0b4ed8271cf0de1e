#include "app/settings_compiler.h"

#include <algorithm>
#include <array>
#include <utility>

#include "compiler/include_file_format.h"
#include "compiler/parameter_fast_path.h"
#include "compiler/parameter_record.h"
#include "compiler/settings_line.h"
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
  return finishRun();
}

ExitStatus SettingsCompiler::finishRun() {
  try {
    finish();
  } catch (const textops::RunFailure& failure) {
    // Closing or publishing failed: what was not yet moved stays as it was.
    noteFailure(failure);
    closeAllQuietly();
    publisher_.abandon();
    failed_ = true;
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
  beginOutputs(settingsFile_.identity());
}

void SettingsCompiler::beginOutputs(const fileio::os::FileIdentity& settings) {
  // Wait for any other run in the output directory, clear what a killed one
  // left, and make sure files can be created there. The settings file's
  // identity keeps any output from replacing it (fab-set fab9021.inc, say).
  if (kind_ != RunKind::kWrite) {
    publisher_.beginDryRun(outputDirectory_, settings, kind_ == RunKind::kDryRun);
  } else {
    publisher_.begin(outputDirectory_, settingsPath_, settings);
  }
  // The include file goes to the output directory, whatever directory the
  // settings path names; its banner first.
  includePath_ = outputDirectory_ / std::string(compiler::kIncludeFileName);
  include_.begin(includePath_);
}

// One line of the settings file, as it stands there.
inline void SettingsCompiler::handleLine(std::string_view raw, bool declined) {
  // Nearly every line is a parameter line of a common shape: encoded in
  // one pass as it stands, unless the fast path has declined it already.
  // Every other line takes the general way.
  compiler::ParameterRecord record;
  if (!declined && moduleFile_.isOpen() && compiler::encodeCommonParameterLine(raw, record)) {
    line_ = raw;
    moduleFile_.write(record.bytes);
    return;
  }
  const std::string_view line = compiler::normaliseLine(raw, normalised_);
  line_ = line;
  const compiler::LineKind kind = compiler::classifyLine(line);
  if (kind == compiler::LineKind::kHeader) {
    modules_.handleHeader(line, moduleFile_, include_, outputDirectory_);
  } else if (kind == compiler::LineKind::kParameter) {
    writeParameterRecord(compiler::encodeParameterLine(line, scratch_), moduleFile_);
  }
  // Comments, empty lines and lines of any other kind are passed over.
}

bool SettingsCompiler::readCommonLines() {
  // Batches of records, each written to the module's file at once.
  constexpr std::size_t kBatch = 256;
  std::array<std::uint8_t, 4 * kBatch> records;
  for (;;) {
    // Lines that start more than the fast path's window before the end of
    // the bytes read: theirs are all the file's.
    const std::size_t unread = settingsFile_.unreadLength();
    if (unread <= compiler::kFastPathWindow) return false;
    const std::size_t before = unread - compiler::kFastPathWindow;
    const char* at = settingsFile_.unread();
    const compiler::EncodedLines encoded =
        compiler::encodeCommonParameterLines(at, at + before, records.data(), kBatch);
    settingsFile_.skip(encoded.length);
    lineNumber_ += encoded.lines;
    moduleFile_.write(
        std::string_view(reinterpret_cast<const char*>(records.data()), 4 * encoded.lines));
    // A line declined (one that starts before the limit), or the end of the
    // bytes read.
    if (encoded.lines < kBatch) return encoded.length < before;
  }
}

void SettingsCompiler::readLines() {
  std::string_view raw;
  for (;;) {
    // Nearly every line is a parameter line of a common shape: encoded in
    // one pass as it stands in the reader's buffer, line end included, while
    // a module's file is open. Every other line takes the general way.
    bool declined = false;
    if (moduleFile_.isOpen()) {
      line_ = {};
      declined = readCommonLines();
    }
    if (!settingsFile_.nextLine(raw)) break;
    ++lineNumber_;
    handleLine(raw, declined);
  }
  lineNumber_ = 0;
  line_ = {};
}

bool SettingsCompiler::startFed(const fileio::os::FileIdentity& settings) {
  try {
    beginOutputs(settings);
  } catch (const textops::RunFailure& failure) {
    stopFed(failure);
  }
  return !failed_;
}

bool SettingsCompiler::feedLine(std::string_view raw) {
  if (failed_) return false;
  ++lineNumber_;
  try {
    handleLine(raw);
  } catch (const textops::RunFailure& failure) {
    stopFed(failure);
  }
  return !failed_;
}

void SettingsCompiler::failFed(const textops::RunFailure& failure) {
  if (failed_) return;
  lineNumber_ = 0;
  line_ = {};
  stopFed(failure);
}

// Stops a fed run where the failure happened, as run() does.
void SettingsCompiler::stopFed(const textops::RunFailure& failure) {
  noteFailure(failure);
  publishFailedRun(failure.status);
  failed_ = true;
}

ExitStatus SettingsCompiler::finishFed() {
  if (failed_) return failure_.status;
  lineNumber_ = 0;
  line_ = {};
  return finishRun();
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
  // The publisher's rule decides whether what was written is published.
  if (fileio::OutputPublisher::publishesAfter(status)) {
    bool closed = false;
    try {
      moduleFile_.close();
      includeFile_.close();
      closed = true;
    } catch (...) {
      // The first failure decides the status; nothing is published.
    }
    if (closed) publisher_.publishFailedRun(includePath_);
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
