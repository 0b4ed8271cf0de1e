#include "fabcfg/format_command.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

#include "compiler/line_reader.h"
#include "compiler/settings_reading.h"
#include "fabcfg/check_command.h"
#include "fabcfg/diff_command.h"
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
  // A dry run beside nothing of the user's: the verdict on the text alone.
  std::error_code error;
  const CheckReport report = runCheck(source, options, fs::temp_directory_path(error));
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

// Replaces `path` by `bytes` in one step, keeping its permissions.
bool replaceFile(const fs::path& path, const std::string& bytes) {
  const fs::path temporary = path.string() + ".fab-cfg-format.tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
    out.close();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  fs::permissions(temporary, fs::status(path, error).permissions(), error);
  fs::rename(temporary, path, error);
  if (error) {
    fs::remove(temporary, error);
    return false;
  }
  return true;
}

}  // namespace

CommandRun declareFormatCommand(CLI::App& command) {
  struct Words {
    bool check = false;
    bool diff = false;
    std::vector<std::string> files;
  };
  auto words = std::make_shared<Words>();
  command.add_flag("--check", words->check,
                   "change no file: name the files that would change, and fail with status 1");
  command.add_flag("--diff", words->diff, "change no file: print the lines that would change");
  command.add_option("FILES", words->files, "settings files (- for standard input)")->required();
  return [words]() {
    int status = 0;
    for (const std::string& file : words->files) {
      std::string before;
      const bool standardInput = file == "-";
      const fs::path path = argumentPath(file);
      std::error_code linkError;
      if (standardInput) {
        readWhole(std::cin, before);
      } else if (fs::is_symlink(path, linkError)) {
        // Replacing it would put a file where the link stands; writing
        // through it would change a file elsewhere: neither.
        std::cerr << "fab-cfg format: " << file << ": is a link; format the file it names\n";
        status = textops::exitCode(textops::ExitStatus::kCannotCreate);
        continue;
      } else {
        std::ifstream in(path, std::ios::binary);
        if (!in || !readWhole(in, before)) {
          std::cerr << "fab-cfg format: " << file << ": " << openFailureMessage(path) << '\n';
          status = textops::exitCode(textops::ExitStatus::kSettingsUnreadable);
          continue;
        }
      }
      const std::string after = formatSettings(before);
      const std::string name = standardInput ? "<stdin>" : file;
      if (words->diff && after != before) printChanges(std::cout, name, before, after);
      if (words->check) {
        if (after != before) {
          std::cout << name << ": would be formatted\n";
          if (status == 0) status = 1;
        }
      } else if (standardInput && !words->diff) {
        std::cout << after;
      } else if (!words->diff && after != before && !replaceFile(path, after)) {
        std::cerr << "fab-cfg format: " << file << ": cannot be written\n";
        status = textops::exitCode(textops::ExitStatus::kWriteFailed);
      }
    }
    return status;
  };
}

}  // namespace fabset::fabcfg
