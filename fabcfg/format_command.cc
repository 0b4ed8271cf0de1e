#include "fabcfg/format_command.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "compiler/line_reader.h"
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
    const std::size_t after = static_cast<std::size_t>(line.data() - text.data()) + line.size();
    const std::size_t length = text.compare(after, 2, "\r\n") == 0 ? 2
                               : after < text.size()               ? 1
                                                                   : 0;
    lines.push_back({std::string(line), text.substr(after, length)});
  }
  return lines;
}

// What fab-set makes of a line, as far as it can change with its layout.
std::string effectOf(const std::string& raw) {
  std::string storage, scratch;
  compiler::LineReading reading;
  compiler::readSettingsLine(raw, reading, storage, scratch, true);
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
  return mended != line && effectOf(mended) == effectOf(line) ? mended : line;
}

std::string formatSettings(const std::string& text) {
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
  // A blank last line where the file ended with text is not added.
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
void printChanges(std::ostream& out, const std::string& name, const std::string& before,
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
  const auto endOf = [](std::string_view line, const std::string& text) {
    const std::size_t after = static_cast<std::size_t>(line.data() - text.data()) + line.size();
    return after + 1 < text.size() && text[after] == '\r' && text[after + 1] == '\n' ? "\r\n"
                                                                                   : "\n";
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
  out << "--- " << name << "\n+++ " << name << "\n";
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
    out << "@@ -" << oldLine << "," << oldCount << " +" << newLine << "," << newCount << " @@\n";
    for (std::size_t k = start; k < end; ++k) {
      out << ops[k].kind << shownInDiff(ops[k].text)
          << endOf(ops[k].text, ops[k].kind == '+' ? after : before);
      if (ops[k].unended) out << "\\ No newline at end of file\n";
    }
    oldLine += oldCount;
    newLine += newCount;
    at = end;
  }
}

}  // namespace

int formatFiles(const FormatRequest& request, std::istream& in, std::ostream& out,
                std::ostream& err) {
  int status = 0;
  const auto failed = [&status, &err](const std::string& file, const std::string& why,
                                       textops::ExitStatus failure) {
    err << "fab-cfg format: " << file << ": " << why << '\n';
    if (status == 0 || status == 1) status = textops::exitCode(failure);
  };
  for (const std::string& file : request.files) {
    std::string before;
    const bool standardInput = file == "-";
    const fs::path path = argumentPath(file);
    fileio::os::ExistingFile found;
    if (standardInput) {
      if (!readWhole(in, before)) {
        failed("<stdin>", "cannot read standard input", textops::ExitStatus::kSettingsUnreadable);
        continue;
      }
    } else if (std::string why;
               fileio::readUserFile(path, false, std::numeric_limits<std::uint64_t>::max(),
                                    found, before, why) != textops::ExitStatus::kSuccess) {
      // A link is never formatted: replacing it would put a file where
      // the link stands, and writing through it would change a file
      // elsewhere.
      fileio::os::ExistingFile named;
      if (found.kind == fileio::os::ExistingFile::Kind::kOther &&
          fileio::os::inspect(path, named, true) &&
          named.kind == fileio::os::ExistingFile::Kind::kRegular &&
          !fileio::os::sameFile(named.identity, found.identity)) {
        failed(file, "is a link; format the file it names", textops::ExitStatus::kCannotCreate);
      } else {
        failed(file, why, textops::ExitStatus::kSettingsUnreadable);
      }
      continue;
    }
    const std::string after = formatSettings(before);
    const std::string name = standardInput ? "<stdin>" : file;
    if (request.diff && after != before) printChanges(out, name, before, after);
    if (request.check) {
      if (after != before) {
        out << name << ": would be formatted\n";
        if (status == 0) status = 1;
      }
    } else if (standardInput && !request.diff) {
      out << after;
    } else if (!request.diff && after != before) {
      // As fab-set replaces its outputs: a new file, the old one's mode
      // and owner, one move; on any failure the file stays as it was.
      fileio::FileReplacement replacement;
      if (!replacement.begin(path, found) || !replacement.write(after) ||
          !replacement.commit()) {
        failed(file, replacement.why(), textops::ExitStatus::kWriteFailed);
      }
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
