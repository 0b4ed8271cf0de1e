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
  if (text.empty()) return std::filesystem::path(std::string(kDefaultSettingsName));
  return std::filesystem::path(text);
}

SettingsCompiler::SettingsCompiler(std::filesystem::path settingsPath,
                                   std::filesystem::path outputDirectory, RunOptions options)
    : settingsPath_(std::move(settingsPath)),
      outputDirectory_(std::move(outputDirectory)),
      options_(std::move(options)) {}

ExitStatus SettingsCompiler::run() {
  try {
    start();
    readLines();
  } catch (const textops::RunFailure& failure) {
    readFailed_ = failure.status == ExitStatus::kSettingsUnreadable && lineNumber_ > 0;
    linesRead_ = lineNumber_;
    if (stopped_) {
      // Reading on after the stop failed: the stop's status stands.
      closeAllQuietly();
      publisher_.abandon();
      return failure_.status;
    }
    // Stop where the failure happened; what was written so far is published.
    noteFailure(failure);
    publishFailedRun(failure.status);
    return failure.status;
  }
  if (stopped_) {
    closeAllQuietly();
    publisher_.abandon();
    return failure_.status;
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
    return failure.status;
  }
  return ExitStatus::kSuccess;
}

void SettingsCompiler::start() {
  // Open the settings file and read its first block: when it cannot be read,
  // nothing is created.
  if (input_ == Input::kText) {
    settingsFile_.openText(text_);
    beginOutputs(textIdentity_);
    return;
  }
  if (input_ == Input::kHandle) {
    settingsFile_.adopt(std::exchange(handle_, fileio::os::kNoHandle));
    beginOutputs(textIdentity_);
    return;
  }
  if (input_ == Input::kStandardInput) {
    settingsFile_.openStandardInput();
  } else {
    settingsFile_.open(settingsPath_);
  }
  beginOutputs(settingsFile_.identity());
}

void SettingsCompiler::beginOutputs(const fileio::os::FileIdentity& settings) {
  // Wait for any other run in the output directory, clear what a killed one
  // left, and make sure files can be created there. The settings file's
  // identity keeps any output from replacing it (fab-set fab9021.inc, say).
  if (options_.kind == RunKind::kDetached) {
    publisher_.beginDetached();
  } else if (options_.kind != RunKind::kWrite) {
    publisher_.beginDryRun(outputDirectory_, settings, options_.kind == RunKind::kDryRun);
  } else {
    publisher_.begin(outputDirectory_, settingsPath_, settings);
  }
  // The include file goes to the output directory, whatever directory the
  // settings path names; its banner first.
  includePath_ = outputDirectory_ / std::string(compiler::kIncludeFileName);
  include_.begin(includePath_);
}

// One line of the settings file, as it stands there, the general way.
inline void SettingsCompiler::handleLine(std::string_view raw) {
  compiler::readSettingsLine(raw, reading_, normalised_, scratch_, false);
  handleReading();
}

inline bool SettingsCompiler::takeCommonLine(std::string_view raw) {
  compiler::ParameterRecord record;
  compiler::CommonLineTraits traits;
  if (!moduleFile_.isOpen() ||
      !compiler::encodeCommonParameterLine(raw, record, options_.observer ? &traits : nullptr)) {
    return false;
  }
  line_ = raw;
  moduleFile_.write(record.bytes);
  if (options_.observer) observeCommonLine(raw, record, traits);
  return true;
}

LineEvent SettingsCompiler::eventOf(std::string_view raw) const {
  LineEvent event;
  event.number = lineNumber_;
  event.raw = raw;
  event.reading = &reading_;
  event.end = settingsFile_.lastEnd();
  event.previousEnd = settingsFile_.previousEnd();
  event.module = modules_.currentModuleNumber;
  return event;
}

void SettingsCompiler::observeCommonLine(std::string_view raw,
                                         const compiler::ParameterRecord& record,
                                         const compiler::CommonLineTraits& traits) {
  // The fast path's lines are read for their notes from the parts it found;
  // the few it cannot tell of, the general way.
  if (!compiler::readCommonLine(raw, record, traits, reading_)) {
    compiler::readSettingsLine(raw, reading_, normalised_, scratch_, true);
  }
  options_.observer(eventOf(raw));
}

void SettingsCompiler::handleReading() {
  line_ = reading_.text;
  if (reading_.kind == compiler::LineKind::kHeader) {
    modules_.handleHeader(reading_.header, moduleFile_, include_, outputDirectory_);
  } else if (reading_.kind == compiler::LineKind::kParameter) {
    if (!reading_.parameter.ok) throw reading_.parameter.failure;
    writeParameterRecord(reading_.parameter.record, moduleFile_, reading_.text.size());
  }
  // Comments, empty lines and lines of any other kind are passed over.
}

void SettingsCompiler::observeLine(std::string_view raw) {
  compiler::readSettingsLine(raw, reading_, normalised_, scratch_, true);
  LineEvent event = eventOf(raw);
  event.switches =
      reading_.kind == compiler::LineKind::kHeader && modules_.switches(reading_.header);
  try {
    handleReading();
  } catch (const textops::RunFailure& failure) {
    // Only settings and the outputs they name can fail at a line and be
    // read past: a failed read or write ends every run.
    const bool readPast = options_.keepReading && (failure.status == ExitStatus::kBadSettings ||
                                                   failure.status == ExitStatus::kCannotCreate);
    event.switches = false;
    event.module = modules_.currentModuleNumber;
    event.failure = &failure;
    event.stops = !stopped_;
    if (!readPast) {
      if (!stopped_) options_.observer(event);
      throw;
    }
    if (!stopped_) {
      // Where the run stops: what was written so far is what a run leaves.
      noteFailure(failure);
      stopped_ = true;
      publishFailedRun(failure.status);
    }
    options_.observer(event);
    resumeAfter();
    return;
  }
  event.module = modules_.currentModuleNumber;
  options_.observer(event);
}

void SettingsCompiler::resumeAfter() {
  // The line is taken as not there: a header that failed switched to no
  // module, so the module before it is open again, and so is the include
  // file the stop closed. The bytes no longer count after the stop.
  moduleFile_.closeQuietly();
  if (!includeFile_.isOpen()) include_.begin(includePath_);
  if (modules_.currentModuleNumber >= 0) {
    moduleFile_.open(outputDirectory_ /
                     compiler::configFileName(compiler::moduleName(modules_.currentModuleNumber)));
  }
}

void SettingsCompiler::observeCommonLines(std::size_t lines, const std::uint8_t* records,
                                          const compiler::CommonLineTraits* traits) {
  // Where each line starts, from the first's start, and from each on the
  // next line left to the general reading: worked out once, however often
  // the observer stops.
  std::array<std::size_t, kCommonBatch + 1> starts;
  std::array<std::size_t, kCommonBatch + 1> nextLeft;
  starts[0] = 0;
  for (std::size_t i = 0; i < lines; ++i) starts[i + 1] = starts[i] + traits[i].length;
  nextLeft[lines] = lines;
  for (std::size_t i = lines; i-- > 0;) {
    nextLeft[i] = (traits[i].flags & compiler::kLeftToGeneralReading) != 0 ? i : nextLeft[i + 1];
  }
  std::size_t k = 0;
  while (k < lines) {
    if (options_.commonLinesObserver && nextLeft[k] > k) {
      // The lines from here up to the next one left to the general reading,
      // offered at once.
      const std::size_t end = nextLeft[k];
      CommonLinesEvent event;
      event.first = lineNumber_ + 1;
      event.count = end - k;
      event.bytes = settingsFile_.unread();
      event.length = starts[end] - starts[k];
      event.records = records + 4 * k;
      event.traits = traits + k;
      event.module = modules_.currentModuleNumber;
      event.previousEnd = settingsFile_.lastEnd();
      const std::size_t taken = std::min(options_.commonLinesObserver(event), event.count);
      if (taken > 0) {
        // The reader passes over them, knowing how the last one ended.
        const std::size_t length = starts[k + taken] - starts[k];
        settingsFile_.skipLines(length, compiler::lineEndOf(event.bytes, length));
        lineNumber_ += static_cast<std::int64_t>(taken);
        k += taken;
        if (k == lines) break;
      }
    }
    // The next line on its own.
    std::string_view raw;
    settingsFile_.nextLine(raw);
    ++lineNumber_;
    compiler::ParameterRecord record;
    std::copy_n(records + 4 * k, 4, record.bytes.data());
    observeCommonLine(raw, record, traits[k]);
    ++k;
  }
}

bool SettingsCompiler::takeCommonLines() {
  // Batches of records, each written to the module's file at once.
  std::array<std::uint8_t, 4 * kCommonBatch> records;
  std::array<compiler::CommonLineTraits, kCommonBatch> traits;
  for (;;) {
    // Lines that start more than the fast path's window before the end of
    // the bytes read: theirs are all the file's.
    const std::size_t unread = settingsFile_.unreadLength();
    if (unread <= compiler::kFastPathWindow) return false;
    const std::size_t before = unread - compiler::kFastPathWindow;
    const char* at = settingsFile_.unread();
    const compiler::EncodedLines encoded = compiler::encodeCommonParameterLines(
        at, at + before, records.data(), kCommonBatch, options_.observer ? traits.data() : nullptr);
    moduleFile_.write(
        std::string_view(reinterpret_cast<const char*>(records.data()), 4 * encoded.lines));
    if (options_.observer) {
      observeCommonLines(encoded.lines, records.data(), traits.data());
    } else {
      settingsFile_.skip(encoded.length);
      lineNumber_ += encoded.lines;
    }
    // A line declined (one that starts before the limit), or the end of the
    // bytes read.
    if (encoded.lines < kCommonBatch) return encoded.length < before;
  }
}

void SettingsCompiler::readLines() {
  std::string_view raw;
  for (;;) {
    // Nearly every line is a parameter line of a common shape: the fast
    // path encodes the run of them from here in one pass, as they stand in
    // the reader's buffer, line ends included, while a module's file is
    // open.
    bool declined = false;
    if (moduleFile_.isOpen()) {
      line_ = {};
      declined = takeCommonLines();
    }
    if (!settingsFile_.nextLine(raw)) break;
    ++lineNumber_;
    // A line near the end of the bytes read, which the run could not look
    // at whole: the fast path reads it alone, unless it declined it already.
    if (!declined && takeCommonLine(raw)) continue;
    // Every other line, the general way.
    if (options_.observer) {
      observeLine(raw);
    } else {
      handleLine(raw);
    }
  }
  lastLineEnd_ = settingsFile_.previousEnd();
  linesRead_ = lineNumber_;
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
  // A run that keeps reading still needs the settings.
  if (!stopped_) settingsFile_.close();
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
  moduleFile_.closeQuietly();
  includeFile_.closeQuietly();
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
