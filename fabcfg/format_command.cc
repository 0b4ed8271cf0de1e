#include "fabcfg/format_command.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "app/settings_compiler.h"
#include "compiler/line_reader.h"
#include "compiler/parameter_fast_path.h"
#include "compiler/settings_reading.h"
#include "fabcfg/check_command.h"
#include "fabcfg/diff_command.h"
#include "fileio/os_file.h"
#include "fileio/user_file.h"
#include "textops/run_failure.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;

namespace {

// A line of the file with the terminator it ends with ("" for none).
struct Line {
  std::string text;
  std::string end;
};

std::vector<Line> linesOf(const std::string& text) {
  std::vector<Line> lines;
  for (const std::string_view line : compiler::splitLines(text)) {
    lines.push_back({std::string(line), std::string(compiler::terminatorAfter(text, line))});
  }
  return lines;
}

// What fab-set makes of a line read as `reading`, as far as it can change
// with its layout, as a text to compare.
std::string readingFingerprint(const compiler::LineReading& reading) {
  std::string effect = std::to_string(static_cast<int>(reading.kind));
  if (reading.kind == compiler::LineKind::kHeader) {
    effect += std::string(reading.header.name) + "|" + reading.header.entry;
  } else if (reading.kind == compiler::LineKind::kParameter) {
    effect += reading.parameter.ok
                  ? std::string(reading.parameter.record.bytes.begin(),
                                reading.parameter.record.bytes.end())
                  : "fails " + std::to_string(static_cast<int>(reading.parameter.failure.fault));
  }
  for (const compiler::ReadingNote& note : reading.notes) {
    effect += "|" + std::to_string(static_cast<int>(note.trap)) + ":" + std::to_string(note.number);
  }
  return effect;
}

std::string readingFingerprint(const std::string& raw) {
  std::string storage, scratch;
  compiler::LineReading reading;
  compiler::readSettingsLine(raw, reading, storage, scratch, true);
  return readingFingerprint(reading);
}

bool isBlank(const std::string& text) { return text.find_first_not_of(" \t") == std::string::npos; }

// The line in the canonical layout.
std::string laidOut(const std::string& raw) {
  std::string storage, scratch;
  compiler::LineReading reading;
  compiler::readSettingsLine(raw, reading, storage, scratch, false);
  if (isBlank(raw)) return "";
  // A line of no known kind is left whole: fab-set passes it over, and
  // what it looks like is the user's.
  if (reading.kind == compiler::LineKind::kPassedOver) return raw;
  const std::size_t first = raw.find_first_not_of(" \t");
  std::size_t last = raw.find_last_not_of(" \t");
  std::string body = raw.substr(first, last - first + 1);
  return reading.kind == compiler::LineKind::kParameter ? "\t" + body : body;
}

// What check tells of a text: its status and the kinds of its warnings and
// errors, with how many of each.
std::string verdictOf(const std::string& text) {
  SettingsSource source;
  source.text = &text;
  CheckOptions options;
  options.shownPerKind = static_cast<std::size_t>(-1);
  // The verdict on the text alone: no directory is looked at.
  options.detached = true;
  const CheckReport report = runCheck(source, options);
  std::map<std::string, std::size_t> kinds;
  for (const Diagnostic& diagnostic : report.diagnostics) ++kinds[diagnostic.name];
  std::string verdict = std::to_string(report.status);
  for (const auto& [name, count] : kinds) verdict += " " + name + "=" + std::to_string(count);
  return verdict;
}

}  // namespace

std::string formatLine(const std::string& line) {
  const std::string mended = laidOut(line);
  return mended != line && readingFingerprint(mended) == readingFingerprint(line) ? mended : line;
}

namespace {

// The whole file laid out, and compiled and checked before and after: where
// the configuration, the status or the warnings would change, the file is
// left as it is. The way for files whose line ends or first line the layout
// could make check tell otherwise of (a lone CR, blank lines at the start).
std::string formatWhole(const std::string& text) {
  const std::vector<Line> lines = linesOf(text);
  // The file's usual line end, for a blank line added before a header.
  std::map<std::string, std::size_t> ends;
  for (const Line& line : lines) ++ends[line.end];
  std::string usual = "\r\n";
  std::size_t most = 0;
  for (const auto& [end, count] : ends) {
    if (!end.empty() && count > most) usual = end, most = count;
  }

  std::vector<Line> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    Line line = lines[i];
    // A line whose reading would change stays as it stands.
    line.text = formatLine(line.text);
    const bool blank = line.text.empty();
    // Runs of blank lines become one; none at the start.
    if (blank && (out.empty() || out.back().text.empty())) {
      if (!out.empty() && out.back().end.empty()) out.back().end = line.end;
      continue;
    }
    std::string storage;
    const bool header = compiler::classifyLine(compiler::normaliseLine(line.text, storage)) ==
                        compiler::LineKind::kHeader;
    if (header && !out.empty()) {
      // One blank line before the header and the comments right above it.
      std::size_t at = out.size();
      while (at > 0 && !out[at - 1].text.empty() && out[at - 1].text[0] == '#') --at;
      if (at > 0 && !out[at - 1].text.empty()) {
        // The line before lacks an end only at the file's end: not here.
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), Line{"", usual});
      }
    }
    out.push_back(line);
  }
  std::string result;
  for (const Line& line : out) result += line.text + line.end;
  // The whole file, before and after: the configuration, the status and the
  // warnings stay, or the file does.
  if (result != text &&
      (!sameConfiguration(text, result) || verdictOf(text) != verdictOf(result))) {
    return text;
  }
  return result;
}

// What the layout needs to know of a file before it lays out its first
// line: its usual line end, and whether check could tell otherwise of the
// file laid out than of the file: a lone CR among other line ends (removing
// or adding a blank line changes what the lone-cr warning counts), or a
// blank first line (the layout removes it, and check tells some things of
// line 1 alone). Fed the file's bytes in pieces.
class LineEndCount {
 public:
  void take(const char* data, std::size_t size) {
    if (size == 0) return;
    // The first line: whether it is blank, and whether a line follows it.
    if (firstLine_) {
      std::size_t i = 0;
      while (i < size && data[i] != '\r' && data[i] != '\n') {
        if (data[i] != ' ' && data[i] != '\t') firstBlank_ = false;
        ++i;
      }
      if (i < size) seen_ = true, firstLine_ = false;
    }
    compiler::countLineEnds(data, size, afterCr_, counts_);
    afterCr_ = data[size - 1] == '\r';
  }

  // After the last piece: whether the file needs the whole check.
  bool needsWholeCheck() const {
    return (loneCr() > 0 && loneLf() + counts_.crLf > 0) || (firstBlank_ && seen_);
  }

  // The most frequent line end (CR LF where none is).
  std::string usual() const {
    if (loneLf() > counts_.crLf && loneLf() >= loneCr()) return "\n";
    if (loneCr() > counts_.crLf && loneCr() > loneLf()) return "\r";
    return "\r\n";
  }

 private:
  std::uint64_t loneCr() const { return counts_.cr - counts_.crLf; }
  std::uint64_t loneLf() const { return counts_.lf - counts_.crLf; }

  compiler::LineEndCounts counts_;
  bool afterCr_ = false;
  bool firstLine_ = true, firstBlank_ = true, seen_ = false;
};

const char* endText(compiler::LineEnd end) {
  switch (end) {
    case compiler::LineEnd::kCrLf:
      return "\r\n";
    case compiler::LineEnd::kLf:
      return "\n";
    case compiler::LineEnd::kCr:
    case compiler::LineEnd::kCrPending:
      return "\r";
    case compiler::LineEnd::kNone:
      break;
  }
  return "";
}

// The layout of a file's lines as fab-set's own run reads them, observing
// it as check does: each line laid out as formatWhole() lays it out, but
// holding no more of the file than the comments above a header (which get
// a blank line before them), and with each line checked alone. A line of a
// run the fast path takes, none left to the general reading, keeps its
// record and notes when its indentation and trailing blanks change (the
// fast path's shapes read neither); any other line is laid out only where
// its reading, notes and all, stays the same. The bytes laid out go to
// `put` as they are made.
template <typename Put>
class LayoutObserver {
 public:
  LayoutObserver(std::string usual, Put put) : usual_(std::move(usual)), put_(std::move(put)) {}

  // A line told alone, with its reading.
  void observe(const app::LineEvent& event) {
    // The line before ended as this one says, for certain.
    if (held_) line(event.previousEnd);
    hold(event.raw, event.reading);
    held_ = true;
  }

  // Lines of a run the fast path took: all of them, each ending within the
  // run's bytes.
  std::size_t observeCommon(const app::CommonLinesEvent& lines) {
    if (held_) line(lines.previousEnd);
    held_ = false;
    const char* at = lines.bytes;
    for (std::size_t k = 0; k < lines.count; ++k) {
      const std::size_t length = lines.traits[k].length;
      const compiler::LineEnd end = compiler::lineEndOf(at, length);
      const std::string_view raw(at, length - (end == compiler::LineEnd::kCrLf ? 2 : 1));
      // Laid out without another look (its first non-blank is its ":").
      if (layOut(raw, Kind::kParameter)) changed_ = true;
      line(end);
      at += length;
    }
    return lines.count;
  }

  // After the run, with how its last line ended.
  void finish(compiler::LineEnd lastEnd) {
    if (held_) line(lastEnd);
    held_ = false;
    flushComments();
  }

  bool changed() const { return changed_; }

 private:
  enum class Kind { kBlank, kComment, kHeader, kParameter, kPassedOver };
  enum class Last { kNothing, kBlank, kText };

  // Where the indentation (blanks and tabs) ends; npos for a blank line.
  static std::size_t firstNonBlank(std::string_view raw) {
    std::size_t i = 0;
    while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
    return i < raw.size() ? i : std::string_view::npos;
  }

  static Kind kindOf(std::string_view raw, std::size_t first) {
    return first == std::string_view::npos ? Kind::kBlank
           : raw[first] == ':'             ? Kind::kParameter
           : raw[first] == '#'             ? Kind::kComment
           : raw[first] == '['             ? Kind::kHeader
                                           : Kind::kPassedOver;
  }

  // Lays out `raw`, told alone and read as `reading`: kept as it stands
  // where the layout would change its reading.
  void hold(std::string_view raw, const compiler::LineReading* reading) {
    const Kind kind = kindOf(raw, firstNonBlank(raw));
    if (!layOut(raw, kind)) return;
    if (readingFingerprint(std::string(text_)) != readingFingerprint(*reading)) {
      text_.assign(raw);
      return;
    }
    changed_ = true;
  }

  // The line `raw` of kind `kind` laid out into text_; returns whether the
  // layout changes it, a blank line or one of no known kind aside.
  bool layOut(std::string_view raw, Kind kind) {
    kind_ = kind;
    text_.clear();
    if (kind == Kind::kBlank) {
      changed_ = changed_ || !raw.empty();
      return false;
    }
    // A line of no known kind is left whole: what it looks like is the
    // user's.
    if (kind == Kind::kPassedOver) {
      text_.assign(raw);
      return false;
    }
    const std::size_t first = firstNonBlank(raw);
    std::size_t last = raw.size() - 1;
    while (raw[last] == ' ' || raw[last] == '\t') --last;
    if (kind == Kind::kParameter) text_.push_back('\t');
    text_.append(raw.data() + first, last - first + 1);
    return text_ != raw;
  }

  // The line laid out in text_, its end now known.
  void line(compiler::LineEnd end) {
    const char* const terminator = endText(end);
    if (kind_ == Kind::kBlank) {
      // Runs of blank lines become one; none at the start.
      if (last() != Last::kText) {
        changed_ = true;
        return;
      }
      flushComments();
      emit("", terminator);
      last_ = Last::kBlank;
      return;
    }
    if (kind_ == Kind::kComment && text_[0] == '#') {
      if (comments_.empty()) beforeComments_ = last_;
      comments_ += text_;
      comments_ += terminator;
      return;
    }
    if (kind_ == Kind::kHeader) {
      // One blank line before the header and the comments right above it.
      const Last before = comments_.empty() ? last_ : beforeComments_;
      if (before == Last::kText) {
        emit("", usual_.c_str());
        changed_ = true;
      }
    }
    flushComments();
    emit(text_, terminator);
    last_ = Last::kText;
  }

  Last last() const { return comments_.empty() ? last_ : Last::kText; }

  void flushComments() {
    if (comments_.empty()) return;
    put_(std::string_view(comments_));
    comments_.clear();
    last_ = Last::kText;
  }

  void emit(std::string_view text, const char* end) {
    put_(text);
    put_(std::string_view(end));
  }

  const std::string usual_;
  Put put_;
  bool held_ = false;  // a line told alone waits for its end
  Kind kind_ = Kind::kBlank;
  std::string text_;      // the line laid out
  std::string comments_;  // the comment lines since the last other line, laid out
  Last last_ = Last::kNothing, beforeComments_ = Last::kNothing;
  bool changed_ = false;
};

// Lays out the settings of `compiler` (given their input, not yet run) as
// LayoutObserver does, the run observed detached; `usual` is the file's
// usual line end. Returns whether anything changes, or throws RunFailure
// (settings unreadable) when the settings cannot be read to their end.
template <typename Put>
bool layOutRun(const std::filesystem::path& name, const std::string& usual, Put put,
               const std::function<void(app::SettingsCompiler&)>& input) {
  LayoutObserver<Put> layout(usual, std::move(put));
  app::RunOptions options(app::RunKind::kDetached);
  options.keepReading = true;
  options.observer = [&layout](const app::LineEvent& event) { layout.observe(event); };
  options.commonLinesObserver = [&layout](const app::CommonLinesEvent& lines) {
    return layout.observeCommon(lines);
  };
  app::SettingsCompiler compiler(name, {}, options);
  input(compiler);
  const textops::ExitStatus status = compiler.run();
  // A run that could not read every line (one stopped by the settings reads
  // on): nothing of it is laid out.
  if (compiler.readFailed() || status == textops::ExitStatus::kSettingsUnreadable ||
      status == textops::ExitStatus::kWriteFailed) {
    textops::fail(textops::ExitStatus::kSettingsUnreadable);
  }
  layout.finish(compiler.lastLineEnd());
  return layout.changed();
}

}  // namespace

std::string formatSettings(const std::string& text) {
  LineEndCount count;
  count.take(text.data(), text.size());
  if (count.needsWholeCheck()) return formatWhole(text);
  std::string result;
  result.reserve(text.size() + text.size() / 16);
  const bool changed =
      layOutRun(app::kDefaultSettingsName, count.usual(),
                [&result](std::string_view bytes) { result += bytes; },
                [&text](app::SettingsCompiler& compiler) { compiler.useSettingsText(text); });
  return changed ? result : text;
}

namespace {

bool readWhole(std::istream& in, std::string& bytes) {
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

// A line as a diff shows it: as it stands, tabs and bytes outside ASCII
// included, but no control byte that would drive the terminal.
std::string shownInDiff(std::string_view text) {
  std::string shown;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      shown += escapedText(std::string_view(&c, 1));
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

// The lines that change, as a unified diff with three lines of context.
// Returns false, printing nothing, where a line of a hunk ends with a lone
// CR before more lines: patch(1) takes no lone CR for a line end, so no
// diff it applies can hold one there.
bool printChanges(std::ostream& out, const std::string& name, const std::string& before,
                  const std::string& after) {
  const std::vector<std::string_view> a = compiler::splitLines(before);
  const std::vector<std::string_view> b = compiler::splitLines(after);
  // The layout changes lines in place and adds or drops blank lines only:
  // walk both, matching the lines that are not blank after formatting.
  struct Op {
    char kind;  // ' ', '-' or '+'
    std::string_view text;
    bool unended;  // the last line of its side, with no line end
  };
  // A line's own line end, as patch(1) takes lines: CR LF stays CR LF, so
  // that the diff applies to a file of CR LF lines; a lone CR, which patch
  // does not take for a line end, is shown as LF.
  const auto terminatorOf = [](std::string_view line, const std::string& text) {
    return compiler::terminatorAfter(text, line) == "\r\n" ? "\r\n" : "\n";
  };
  const auto ends = [](const std::string& text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
  };
  const bool aUnended = !ends(before), bUnended = !ends(after);
  std::vector<Op> ops;
  std::size_t i = 0, j = 0;
  const auto take = [&](char kind) {
    if (kind == '+') {
      ops.push_back({'+', b[j], bUnended && j + 1 == b.size()});
      ++j;
      return;
    }
    ops.push_back({kind, a[i], aUnended && i + 1 == a.size()});
    if (kind == ' ') {
      ops.back().unended = ops.back().unended || (bUnended && j + 1 == b.size());
      ++j;
    }
    ++i;
  };
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      take(' ');
    } else if (i < a.size() && isBlank(std::string(a[i])) && (j >= b.size() || !b[j].empty())) {
      take('-');
    } else if (j < b.size() && b[j].empty() && (i >= a.size() || !isBlank(std::string(a[i])))) {
      take('+');
    } else {
      if (i < a.size()) take('-');
      if (j < b.size()) take('+');
    }
  }
  // The hunks first, then their lines, once none ends with a lone CR.
  std::ostringstream hunks;
  constexpr std::size_t kContext = 3;
  std::size_t at = 0;
  std::size_t oldLine = 1, newLine = 1;  // of ops[at]
  while (at < ops.size()) {
    // The next change, and the hunk around it: changes closer than twice
    // the context join it.
    std::size_t change = at;
    while (change < ops.size() && ops[change].kind == ' ') ++change;
    if (change == ops.size()) break;
    const std::size_t start = change > at + kContext ? change - kContext : at;
    for (std::size_t k = at; k < start; ++k) ++oldLine, ++newLine;
    std::size_t end = change;
    for (std::size_t quiet = 0; end < ops.size() && quiet <= 2 * kContext; ++end) {
      quiet = ops[end].kind == ' ' ? quiet + 1 : 0;
    }
    // Back off to at most the context after the last change.
    std::size_t last = end;
    while (last > start && ops[last - 1].kind == ' ') --last;
    end = std::min(ops.size(), last + kContext);
    std::size_t oldCount = 0, newCount = 0;
    for (std::size_t k = start; k < end; ++k) {
      oldCount += ops[k].kind != '+';
      newCount += ops[k].kind != '-';
    }
    hunks << "@@ -" << oldLine << "," << oldCount << " +" << newLine << "," << newCount
          << " @@\n";
    for (std::size_t k = start; k < end; ++k) {
      const std::string& side = ops[k].kind == '+' ? after : before;
      if (compiler::terminatorAfter(side, ops[k].text) == "\r") {
        // The file's last line may end at a CR: patch keeps it as the
        // line's last byte, with no line end after it.
        const std::size_t at = static_cast<std::size_t>(ops[k].text.data() - side.data());
        if (at + ops[k].text.size() + 1 != side.size()) return false;
        hunks << ops[k].kind << shownInDiff(ops[k].text) << "\r\n\\ No newline at end of file\n";
        continue;
      }
      hunks << ops[k].kind << shownInDiff(ops[k].text) << terminatorOf(ops[k].text, side);
      if (ops[k].unended) hunks << "\\ No newline at end of file\n";
    }
    oldLine += oldCount;
    newLine += newCount;
    at = end;
  }
  out << "--- " << name << "\n+++ " << name << "\n" << hunks.str();
  return true;
}

}  // namespace

namespace {

// What became of one file.
struct Outcome {
  int status = 0;   // 0, 1 (--check: it would change), or a failure's
  std::string why;  // for a failure
};

Outcome failure(textops::ExitStatus status, std::string why) {
  return {textops::exitCode(status), std::move(why)};
}

// A diff that cannot be shown as one patch(1) applies (status 65).
Outcome loneCrInDiff() {
  return failure(textops::ExitStatus::kBadSettings,
                 "a line to change ends with a lone CR, which patch takes for no line end: no diff "
                 "is shown; format the file itself, or end the line as the others");
}

// Replaces the file at `path`, found as `found`, by `bytes`, as fab-set
// replaces its outputs: a new file, the old one's mode and owner, one move;
// on any failure the file stays as it was.
Outcome replaceWith(const fs::path& path, const fileio::os::ExistingFile& found,
                    std::string_view bytes) {
  fileio::FileReplacement replacement;
  if (!replacement.begin(path, found) || !replacement.write(bytes) || !replacement.commit()) {
    return failure(textops::ExitStatus::kWriteFailed, replacement.why());
  }
  return {};
}

// Formats the regular file at `path`, open as `file` (which it closes) and
// found as `found`, as `request` asks; `name` names it in messages. Its
// bytes are read twice, once for its line ends and once for its lines,
// and never held whole, unless it is to be shown as a diff or its line
// ends ask for the whole check.
Outcome formatFile(const fs::path& path, const std::string& name, fileio::os::Handle file,
                   const fileio::os::ExistingFile& found, const FormatRequest& request,
                   std::ostream& out) {
  LineEndCount count;
  if (!request.diff) {
    std::vector<char> chunk(64 * 1024);
    for (;;) {
      const std::ptrdiff_t got = fileio::os::readSome(file, chunk.data(), chunk.size());
      if (got < 0) {
        fileio::os::close(file);
        return failure(textops::ExitStatus::kSettingsUnreadable, "cannot read it: a read failed");
      }
      if (got == 0) break;
      count.take(chunk.data(), static_cast<std::size_t>(got));
    }
  }
  if (!fileio::os::seekTo(file, 0)) {
    fileio::os::close(file);
    return failure(textops::ExitStatus::kSettingsUnreadable, "cannot read it: a seek failed");
  }
  if (request.diff || count.needsWholeCheck()) {
    // Held whole: shown as a diff, or compiled and checked before and after.
    std::string before(static_cast<std::size_t>(found.size), '\0');
    if (!fileio::readExactly(file, before.data(), found.size)) {
      return failure(textops::ExitStatus::kSettingsUnreadable,
                     "cannot read it: a read failed, or the file changed while it was read");
    }
    const std::string after = formatSettings(before);
    if (after == before) return {};
    if (request.diff && !printChanges(out, name, before, after)) return loneCrInDiff();
    if (request.check) out << name << ": would be formatted\n";
    // A difference shown or found is status 1, as other formatters give it.
    if (request.check || request.diff) return {1, ""};
    return replaceWith(path, found, after);
  }
  const auto input = [file, &found](app::SettingsCompiler& compiler) {
    compiler.useSettingsHandle(file, found.identity);
  };
  if (request.check) {
    if (!layOutRun(path, count.usual(), [](std::string_view) {}, input)) return {};
    out << name << ": would be formatted\n";
    return {1, ""};
  }
  // The new version is written as it is laid out, and dropped if nothing
  // changed.
  fileio::FileReplacement replacement;
  if (!replacement.begin(path, found)) {
    return failure(textops::ExitStatus::kWriteFailed, replacement.why());
  }
  std::string buffer;
  bool written = true;
  const auto flush = [&]() {
    written = written && replacement.write(buffer);
    buffer.clear();
  };
  const bool changed = layOutRun(
      path, count.usual(),
      [&](std::string_view bytes) {
        buffer += bytes;
        if (buffer.size() >= 64 * 1024) flush();
      },
      input);
  if (!changed) return {};
  flush();
  if (!written || !replacement.commit()) {
    return failure(textops::ExitStatus::kWriteFailed, replacement.why());
  }
  return {};
}

}  // namespace

int formatFiles(const FormatRequest& request, std::istream& in, std::ostream& out,
                std::ostream& err) {
  int status = 0;
  const auto take = [&status, &err](const std::string& file, const Outcome& outcome) {
    if (outcome.status == 0) return;
    if (!outcome.why.empty()) err << "fab-cfg format: " << file << ": " << outcome.why << '\n';
    if (status == 0 || (status == 1 && outcome.status != 1)) status = outcome.status;
  };
  for (const std::string& file : request.files) {
    if (file == "-") {
      std::string before;
      if (!readWhole(in, before)) {
        take("<stdin>", failure(textops::ExitStatus::kSettingsUnreadable,
                                "cannot read standard input"));
        continue;
      }
      const std::string after = formatSettings(before);
      if (request.diff && after != before && !printChanges(out, "<stdin>", before, after)) {
        take("<stdin>", loneCrInDiff());
        continue;
      }
      if (request.check && after != before) out << "<stdin>: would be formatted\n";
      if ((request.check || request.diff) && after != before) {
        take("<stdin>", {1, ""});
      } else if (!request.check && !request.diff) {
        out << after;
      }
      continue;
    }
    const fs::path path = argumentPath(file);
    fileio::os::ExistingFile found;
    std::string why;
    const fileio::os::Handle handle = fileio::openUserFile(path, false, found, why);
    if (handle == fileio::os::kNoHandle) {
      // A link is never formatted: replacing it would put a file where the
      // link stands, and writing through it would change a file elsewhere.
      fileio::os::ExistingFile named;
      if (found.link && fileio::os::inspect(path, named, true) &&
          named.kind == fileio::os::ExistingFile::Kind::kRegular) {
        take(file, failure(textops::ExitStatus::kCannotCreate,
                           "is a link; format the file it names"));
      } else {
        take(file, failure(textops::ExitStatus::kSettingsUnreadable, why));
      }
      continue;
    }
    try {
      take(file, formatFile(path, file, handle, found, request, out));
    } catch (const textops::RunFailure&) {
      // The lines could not be read to their end: nothing was changed.
      take(file, failure(textops::ExitStatus::kSettingsUnreadable, "cannot read it: a read failed"));
    }
  }
  return status;
}

CommandRun declareFormatCommand(CLI::App& command) {
  auto request = std::make_shared<FormatRequest>();
  command.add_flag("--check", request->check,
                   "change no file: name the files that would change, and fail with status 1");
  command.add_flag("--diff", request->diff, "change no file: print the lines that would change");
  command.add_option("FILES", request->files, "settings files (- for standard input)")->required();
  return [request]() { return formatFiles(*request, std::cin, std::cout, std::cerr); };
}

}  // namespace fabset::fabcfg
