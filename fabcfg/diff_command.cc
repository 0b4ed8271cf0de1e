#include "fabcfg/diff_command.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "app/settings_compiler.h"
#include "compiler/include_file_format.h"
#include "compiler/line_reader.h"
#include "compiler/module_section_tracker.h"
#include "fabcfg/detached_run.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/include_lines.h"
#include "fabcfg/settings_outline.h"
#include "fileio/user_file.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;

namespace {

using Bytes = std::array<std::uint8_t, 4>;
static_assert(sizeof(Bytes) == 4, "records are read straight into place");

// No CFG file or include file comes near this: a device or a huge file at
// an output's name is refused before it is read.
constexpr std::uint64_t kLargestOutput = 256u << 20;

// A module's records, in the order of its CFG file: four bytes each, and
// for a side that is a settings file the number of the line each comes
// from (0 past what 32 bits count: its line is then not named), kept as
// runs of records from consecutive lines.
struct Records {
  struct Run {
    std::size_t first = 0;   // the index of its first record
    std::uint32_t line = 0;  // the line of its first record
  };
  std::vector<Bytes> bytes;
  std::vector<Run> runs;  // empty for outputs

  // Appends the record `bytes` of line `line`.
  void add(const Bytes& record, std::uint32_t line) { addLines(&record, 1, line); }
  // Appends `count` records of the lines from `line` on, one each.
  void addLines(const Bytes* records, std::size_t count, std::uint32_t line) {
    const std::size_t first = bytes.size();
    bytes.insert(bytes.end(), records, records + count);
    if (runs.empty() || line == 0 || runs.back().line == 0 ||
        runs.back().line + (first - runs.back().first) != line) {
      runs.push_back({first, line});
    }
  }
  // The line record `i` comes from, 0 for none known.
  std::uint32_t lineOf(std::size_t i) const {
    const auto after = std::upper_bound(
        runs.begin(), runs.end(), i, [](std::size_t at, const Run& run) { return at < run.first; });
    if (after == runs.begin()) return 0;
    const Run& run = *(after - 1);
    return run.line == 0 ? 0 : static_cast<std::uint32_t>(run.line + (i - run.first));
  }
};

std::uint32_t lineNumber(std::int64_t number) {
  return number <= static_cast<std::int64_t>(UINT32_MAX) ? static_cast<std::uint32_t>(number) : 0;
}

// A configuration as fab-set leaves it: each module's records (the last
// section of a module opened twice), the module list of the include file in
// its order, and where a run stops, if it does. A directory's CFG files are
// read one module at a time, when compared, so that memory stays within
// what two modules' records take.
struct Configuration {
  std::map<std::string, Records> modules;  // by name, "FAB0001"; a directory's: empty
  std::vector<std::string> names;          // a directory's modules, in order of name
  fs::path directory;                      // a directory of outputs, or empty
  std::vector<std::string> list;           // "FAB0001 0x0001", a switch each
  std::string stop;                        // why fab-set stops; empty if it does not
  // The texts of the settings lines that changes name: kept as the run
  // reads them where the settings cannot be read again (standard input, a
  // pipe), otherwise read again for the lines named (`settings`).
  bool keepTexts = false;
  fs::path settings;
  std::unordered_map<std::uint32_t, std::string> texts;

  std::vector<std::string> moduleNames() const {
    if (!directory.empty()) return names;
    std::vector<std::string> all;
    for (const auto& [module, records] : modules) all.push_back(module);
    return all;
  }
};

// The whole records of the CFG file at `path`, read straight into place,
// as fab-set's outputs are opened: a link or FIFO at a name the tool
// picked (`followLinks` false) is not followed, and the size is known
// before a byte is read. Returns "" or why it cannot be compared: it
// cannot be read, or it is no whole number of records, which no run of
// fab-set leaves.
std::string readRecords(const fs::path& path, bool followLinks, std::vector<Bytes>& records) {
  records.clear();
  fileio::os::ExistingFile found;
  std::string why;
  const fileio::os::Handle file = fileio::openUserFile(path, followLinks, found, why);
  if (file == fileio::os::kNoHandle) return why;
  if (found.size > kLargestOutput || found.size % 4 != 0) {
    fileio::os::close(file);
    return found.size % 4 != 0 ? "it holds " + std::to_string(found.size % 4) + " byte" +
                                     (found.size % 4 == 1 ? "" : "s") +
                                     " after its whole records: no run of fab-set leaves it so"
                               : "it is larger than any CFG file (256 MiB)";
  }
  records.resize(static_cast<std::size_t>(found.size / 4));
  if (!fileio::readExactly(file, reinterpret_cast<char*>(records.data()), found.size)) {
    records.clear();
    return "cannot read it: a read failed, or the file changed while it was read";
  }
  return "";
}

// A module's records on a side: a directory's read now, the others' held.
// Returns "" or, for a directory's CFG file, why it cannot be read.
std::string recordsOf(const Configuration& side, const std::string& module, Records& records) {
  if (side.directory.empty()) {
    const auto found = side.modules.find(module);
    records = found == side.modules.end() ? Records{} : found->second;
    return "";
  }
  records = Records{};
  const fs::path path = side.directory / compiler::configFileName(module);
  const std::string why = readRecords(path, false, records.bytes);
  return why.empty() ? why
                     : path.u8string() + ": " + why + " (" +
                           std::string(compiler::kIncludeFileName) + " includes " + module + ")";
}

// A settings file, through fab-set's own run, detached: it looks at no
// output directory, so nothing that stands anywhere can change the verdict.
// Its observer collects the records as the run writes them.
bool readSettings(const std::string& side, Configuration& configuration, std::ostream& err,
                  const std::string* text = nullptr) {
  std::string current;
  Records* module = nullptr;
  app::RunOptions options(app::RunKind::kDetached);
  options.observer = [&](const app::LineEvent& event) {
    const compiler::LineReading& reading = *event.reading;
    if (event.failure != nullptr) {
      const Diagnostic diagnostic = faultDiagnostic(*event.failure, event.raw, event.number);
      configuration.stop =
          "fab-set stops at line " + std::to_string(event.number) + ": " + diagnostic.message;
      // A header whose list entry does not fit stops the run after its CFG
      // file is opened: the run leaves that file empty.
      if (reading.kind == compiler::LineKind::kHeader &&
          compiler::leavesEmptyFile(reading.header, *event.failure)) {
        configuration.modules[compiler::moduleName(reading.header.module)] = Records{};
      }
      return;
    }
    if (event.switches) {
      current = compiler::moduleName(event.module);
      configuration.list.push_back(current + " " + reading.header.entry);
      module = &configuration.modules[current];
      *module = Records{};  // opened again: written anew
    } else if (reading.kind == compiler::LineKind::kParameter && reading.parameter.ok &&
               event.module >= 0) {
      module->add(reading.parameter.record.bytes, lineNumber(event.number));
      if (configuration.keepTexts) configuration.texts[lineNumber(event.number)] = event.raw;
    }
  };
  // The lines the fast path took, a run at a time.
  options.commonLinesObserver = [&](const app::CommonLinesEvent& lines) -> std::size_t {
    if (lines.module < 0 || module == nullptr) return 0;
    const std::uint32_t first = lineNumber(lines.first);
    const std::uint32_t last = lineNumber(lines.first + static_cast<std::int64_t>(lines.count));
    const auto* records = reinterpret_cast<const Bytes*>(lines.records);
    if (first != 0 && last != 0) {
      module->addLines(records, lines.count, first);
    } else {
      for (std::size_t k = 0; k < lines.count; ++k) {
        module->add(records[k], lineNumber(lines.first + static_cast<std::int64_t>(k)));
      }
    }
    if (configuration.keepTexts) {
      const char* at = lines.bytes;
      for (std::size_t k = 0; k < lines.count; ++k) {
        const std::size_t length = lines.traits[k].length;
        const std::size_t end = compiler::lineEndOf(at, length) == compiler::LineEnd::kCrLf ? 2 : 1;
        configuration.texts[lineNumber(lines.first + static_cast<std::int64_t>(k))] =
            std::string(at, length - end);
        at += length;
      }
    }
    return lines.count;
  };
  const bool standardInput = side == "-" && text == nullptr;
  // A regular file is read again for the texts of the lines changes name;
  // standard input or a pipe keep them as they are read.
  if (text == nullptr) {
    fileio::os::ExistingFile found;
    configuration.keepTexts = standardInput ||
                              !fileio::os::inspect(argumentPath(side), found, true) ||
                              found.kind != fileio::os::ExistingFile::Kind::kRegular;
    if (!configuration.keepTexts) configuration.settings = argumentPath(side);
  }
  return runDetached("diff", side, std::move(options), text, configuration.stop, err);
}

// A directory of fab-set's outputs: its include file's modules and their
// CFG files, which are read when compared.
bool readOutputs(const fs::path& directory, Configuration& configuration, std::ostream& err) {
  std::string include, why;
  const fs::path path = directory / std::string(compiler::kIncludeFileName);
  fileio::os::ExistingFile found;
  if (fileio::readUserFile(path, false, kLargestOutput, found, include, why) !=
      textops::ExitStatus::kSuccess) {
    err << "fab-cfg diff: " << path.u8string() << ": " << why << '\n';
    return false;
  }
  const IncludedModules included = readIncludedModules(include);
  if (!included.complete) configuration.stop = "the include file has no closing section";
  configuration.directory = directory;
  for (const std::string& module : included.modules) {
    std::string entry;
    compiler::moduleListEntry(module, entry);
    configuration.list.push_back(module + " " + entry);
    configuration.names.push_back(module);
  }
  std::sort(configuration.names.begin(), configuration.names.end());
  configuration.names.erase(std::unique(configuration.names.begin(), configuration.names.end()),
                            configuration.names.end());
  return true;
}

bool readSide(const std::string& side, Configuration& configuration, std::ostream& err) {
  const fs::path path = argumentPath(side);
  std::error_code error;
  if (side != "-" && fs::is_directory(path, error)) return readOutputs(path, configuration, err);
  const std::string name = path.filename().u8string();
  if (const std::int32_t module = compiler::moduleOfConfigFileName(name, false); module >= 0) {
    Records records;
    if (const std::string why = readRecords(path, true, records.bytes); !why.empty()) {
      err << "fab-cfg diff: " << side << ": " << why << '\n';
      return false;
    }
    configuration.modules[compiler::moduleName(module)] = std::move(records);
    return true;
  }
  return readSettings(side, configuration, err);
}

// One record as a change shows it: its bytes, and the line it comes from
// (0 for none) on its side.
struct Shown {
  Bytes bytes{};
  std::uint32_t line = 0;
  const Configuration* side = nullptr;
};

std::string describe(const Shown& record) {
  const std::uint32_t value = compiler::recordValue(record.bytes);
  char text[64];
  std::snprintf(text, sizeof text, "tag %u = 0x%06X (%ld)", record.bytes[3], value,
                static_cast<long>(compiler::signed24(value)));
  return text;
}

// The line a record comes from, as a change names it: its number and text.
std::string originText(const Shown& record) {
  if (record.line == 0) return "";
  const auto text = record.side->texts.find(record.line);
  return " (line " + std::to_string(record.line) +
         (text == record.side->texts.end()
              ? std::string()
              : ": " + std::string(textops::trimLeftBlanks(text->second))) +
         ")";
}

struct Change {
  std::string module;
  std::string what;  // "added", "removed", "changed", "reordered", "module added", ...
  std::optional<Shown> before, after;
};

Shown shown(const Configuration& side, const Records& records, std::size_t i) {
  return {records.bytes[i], records.lineOf(i), &side};
}

// The changes of one module between two sides' records, each handed to
// `emit` as it is found.
template <typename Emit>
void compareModule(const std::string& module, const Configuration& oldSide, const Records& a,
                   const Configuration& newSide, const Records& b, Emit& emit) {
  // The records alike at the start and at the end need no look.
  std::size_t head = 0;
  while (head < a.bytes.size() && head < b.bytes.size() && a.bytes[head] == b.bytes[head]) ++head;
  if (head == a.bytes.size() && head == b.bytes.size()) return;
  std::size_t tail = 0;
  while (tail < a.bytes.size() - head && tail < b.bytes.size() - head &&
         a.bytes[a.bytes.size() - 1 - tail] == b.bytes[b.bytes.size() - 1 - tail]) {
    ++tail;
  }
  // The same records in another order: a reordering, which the framework
  // reads as one.
  if (a.bytes.size() == b.bytes.size()) {
    std::vector<Bytes> sortedA(a.bytes.begin() + static_cast<std::ptrdiff_t>(head),
                               a.bytes.end() - static_cast<std::ptrdiff_t>(tail));
    std::vector<Bytes> sortedB(b.bytes.begin() + static_cast<std::ptrdiff_t>(head),
                               b.bytes.end() - static_cast<std::ptrdiff_t>(tail));
    std::sort(sortedA.begin(), sortedA.end());
    std::sort(sortedB.begin(), sortedB.end());
    if (sortedA == sortedB) {
      emit(Change{module, "reordered", {}, {}});
      return;
    }
  }
  for (std::size_t i = head; i < std::max(a.bytes.size(), b.bytes.size()); ++i) {
    if (i < a.bytes.size() && i < b.bytes.size()) {
      if (a.bytes[i] != b.bytes[i]) {
        emit(Change{module, "changed", shown(oldSide, a, i), shown(newSide, b, i)});
      }
    } else if (i < a.bytes.size()) {
      emit(Change{module, "removed", shown(oldSide, a, i), {}});
    } else {
      emit(Change{module, "added", {}, shown(newSide, b, i)});
    }
  }
}

// Every change between two sides, module by module, each handed to `emit`:
// the modules removed, then each module of the new side, added or compared.
// A directory's modules are read as they are compared, and let go after;
// the CFG files of the removed ones are read too, so that a file that
// cannot be is never passed over. Returns "" or why a CFG file of a
// directory cannot be read, at the first such.
template <typename Emit>
std::string forEachChange(const Configuration& old, const Configuration& now, Emit emit) {
  const std::vector<std::string> oldNames = old.moduleNames();
  const std::vector<std::string> newNames = now.moduleNames();
  Records before, after;
  for (const std::string& module : oldNames) {
    if (!std::binary_search(newNames.begin(), newNames.end(), module)) {
      if (std::string why = recordsOf(old, module, before); !why.empty()) return why;
      emit(Change{module, "module removed", {}, {}});
    }
  }
  for (const std::string& module : newNames) {
    if (std::string why = recordsOf(now, module, after); !why.empty()) return why;
    if (!std::binary_search(oldNames.begin(), oldNames.end(), module)) {
      emit(Change{module, "module added", {}, {}});
      for (std::size_t i = 0; i < after.bytes.size(); ++i) {
        emit(Change{module, "added", {}, shown(now, after, i)});
      }
      continue;
    }
    if (std::string why = recordsOf(old, module, before); !why.empty()) return why;
    compareModule(module, old, before, now, after, emit);
  }
  return "";
}

nlohmann::ordered_json recordJson(const Shown& record) {
  const std::uint32_t value = compiler::recordValue(record.bytes);
  nlohmann::ordered_json json = {
      {"tag", record.bytes[3]}, {"value", value}, {"bytes", hexBytes(record.bytes)}};
  if (record.line != 0) {
    json["line"] = record.line;
    const auto text = record.side->texts.find(record.line);
    if (text != record.side->texts.end()) json["text"] = text->second;
  }
  return json;
}

// Reads the texts of the lines of `side`'s settings file that `changes`
// name, when the run did not keep them: the file is read again, a megabyte
// at a time; a piece that holds none of those lines is only counted for
// its line ends, and only the lines named are kept. A file that cannot be
// read again leaves the lines named by their numbers alone.
void fetchTexts(Configuration& side, const std::vector<Change>& changes) {
  if (side.settings.empty()) return;
  std::vector<std::uint32_t> wanted;
  for (const Change& change : changes) {
    for (const std::optional<Shown>* record : {&change.before, &change.after}) {
      if (*record && (*record)->side == &side && (*record)->line != 0) {
        wanted.push_back((*record)->line);
      }
    }
  }
  if (wanted.empty()) return;
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  fileio::os::ExistingFile found;
  std::string why;
  const fileio::os::Handle file = fileio::openUserFile(side.settings, true, found, why);
  if (file == fileio::os::kNoHandle) return;
  std::vector<char> chunk(1 << 20);
  std::uint64_t ended = 0;  // lines ended before the piece
  bool afterCr = false;     // the last piece ended at a CR
  std::string text;         // the wanted line being read, across pieces
  auto next = wanted.begin();
  for (;;) {
    const std::ptrdiff_t got = fileio::os::readSome(file, chunk.data(), chunk.size());
    if (got <= 0) break;
    const char* data = chunk.data();
    const auto size = static_cast<std::size_t>(got);
    compiler::LineEndCounts counts;
    compiler::countLineEnds(data, size, afterCr, counts);
    const std::uint64_t endsHere = counts.cr + counts.lf - counts.crLf;
    // The next wanted line starts after `*next - 1` line ends: not in a
    // piece that does not reach them, unless it is being read already.
    if (text.empty() && ended + endsHere < *next - 1u) {
      ended += endsHere;
      afterCr = data[size - 1] == '\r';
      continue;
    }
    for (std::size_t i = 0; i < size && next != wanted.end(); ++i) {
      const char c = data[i];
      const bool pairsWithCr = c == '\n' && afterCr;
      afterCr = c == '\r';
      if (pairsWithCr) continue;
      if (c == '\r' || c == '\n') {
        ++ended;
        if (ended == *next) side.texts[*next] = std::move(text), ++next;
        text.clear();
      } else if (ended + 1 == *next) {
        text.push_back(c);
      }
    }
    if (next == wanted.end()) break;
  }
  // The last line, without a line end.
  if (next != wanted.end() && ended + 1 == *next && !text.empty()) side.texts[*next] = text;
  fileio::os::close(file);
}

// One edit of the module list: an entry added, removed or moved, at its
// 1-based positions in the old and the new list (0 where it has none).
struct ListEdit {
  std::string what;  // "added", "removed", "moved"
  std::string entry;
  std::size_t from = 0, to = 0;
};

// The module list's changes as edits: the shortest script of entries kept,
// removed and added (Myers' greedy walk, as diff(1) finds lines), then an
// entry removed in one place and added in another taken as moved. Returns
// no edit but a count past `kMostEdits` differences, which a list rewritten
// throughout has.
constexpr std::size_t kMostEdits = 2000;

std::vector<ListEdit> listEdits(const std::vector<std::string>& a,
                                const std::vector<std::string>& b, bool& tooMany) {
  const auto n = static_cast<std::ptrdiff_t>(a.size()), m = static_cast<std::ptrdiff_t>(b.size());
  const auto most =
      static_cast<std::ptrdiff_t>(std::min<std::size_t>(kMostEdits, a.size() + b.size()));
  // v[k]: the furthest x reached on diagonal k = x - y; a copy of it before
  // each step, for the way back.
  std::vector<std::ptrdiff_t> v(static_cast<std::size_t>(2 * most + 3), 0);
  std::vector<std::vector<std::ptrdiff_t>> before;
  const auto index = [most](std::ptrdiff_t k) { return static_cast<std::size_t>(k + most + 1); };
  const auto downward = [&](const std::vector<std::ptrdiff_t>& w, std::ptrdiff_t k,
                            std::ptrdiff_t d) {
    return k == -d || (k != d && w[index(k - 1)] < w[index(k + 1)]);
  };
  std::ptrdiff_t found = -1;
  for (std::ptrdiff_t d = 0; d <= most && found < 0; ++d) {
    before.push_back(v);
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = downward(v, k, d) ? v[index(k + 1)] : v[index(k - 1)] + 1;
      std::ptrdiff_t y = x - k;
      while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      v[index(k)] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
  }
  tooMany = found < 0;
  std::vector<ListEdit> edits;
  if (tooMany) return edits;
  // The way back, from the end to the start: each step one entry added or
  // removed, after a run of entries kept.
  std::ptrdiff_t x = n, y = m;
  for (std::ptrdiff_t d = found; d > 0; --d) {
    const std::vector<std::ptrdiff_t>& w = before[static_cast<std::size_t>(d)];
    const std::ptrdiff_t k = x - y;
    const bool down = downward(w, k, d);
    const std::ptrdiff_t previousX = w[index(down ? k + 1 : k - 1)];
    const std::ptrdiff_t previousY = previousX - (down ? k + 1 : k - 1);
    if (down) {
      edits.push_back({"added", b[static_cast<std::size_t>(previousY)], 0,
                       static_cast<std::size_t>(previousY) + 1});
    } else {
      edits.push_back({"removed", a[static_cast<std::size_t>(previousX)],
                       static_cast<std::size_t>(previousX) + 1, 0});
    }
    x = previousX;
    y = previousY;
  }
  std::reverse(edits.begin(), edits.end());
  // An entry removed in one place and added in another: moved. The pairs
  // first, then the edits in their order, each move where its removal was.
  std::vector<bool> taken(edits.size(), false);
  std::vector<std::size_t> movedTo(edits.size(), edits.size());
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (edits[i].what != "removed") continue;
    for (std::size_t j = 0; j < edits.size(); ++j) {
      if (!taken[j] && edits[j].what == "added" && edits[j].entry == edits[i].entry) {
        taken[j] = true;
        movedTo[i] = j;
        break;
      }
    }
  }
  std::vector<ListEdit> result;
  for (std::size_t i = 0; i < edits.size(); ++i) {
    if (taken[i]) continue;
    result.push_back(movedTo[i] < edits.size()
                         ? ListEdit{"moved", edits[i].entry, edits[i].from, edits[movedTo[i]].to}
                         : edits[i]);
  }
  return result;
}

// Why a run stops, without the line it stops at: a line may move and the
// run stop there all the same.
std::string whyItStops(const std::string& stop) {
  const std::size_t colon = stop.find(": ");
  return colon == std::string::npos ? stop : stop.substr(colon);
}

}  // namespace

bool sameConfiguration(const std::string& a, const std::string& b) {
  Configuration first, second;
  std::ostringstream quiet;
  readSettings("-", first, quiet, &a);
  readSettings("-", second, quiet, &b);
  // The lines records come from may move; their bytes may not.
  if (first.list != second.list || whyItStops(first.stop) != whyItStops(second.stop) ||
      first.modules.size() != second.modules.size()) {
    return false;
  }
  for (const auto& [module, records] : first.modules) {
    const auto other = second.modules.find(module);
    if (other == second.modules.end() || other->second.bytes != records.bytes) return false;
  }
  return true;
}

int diffConfigurations(const std::string& oldSide, const std::string& newSide, bool json,
                       std::ostream& out, std::ostream& err) {
  Configuration old, now;
  if (!readSide(oldSide, old, err) || !readSide(newSide, now, err)) {
    return textops::exitCode(textops::ExitStatus::kSettingsUnreadable);
  }
  const bool listChanges = old.list != now.list && !(old.list.empty() || now.list.empty());
  // A side fab-set stops on is compared as what it writes: its include file
  // lacks the closing section, which the other side's has unless it stops
  // too; why each stops is named, and is no change of its own.
  const bool stopsDiffer = old.stop.empty() != now.stop.empty();
  // Every change first, then the texts of the lines they name.
  std::vector<Change> changes;
  const std::string why =
      forEachChange(old, now, [&changes](const Change& change) { changes.push_back(change); });
  if (!why.empty()) {
    err << "fab-cfg diff: " << why << '\n';
    return textops::exitCode(textops::ExitStatus::kSettingsUnreadable);
  }
  fetchTexts(old, changes);
  fetchTexts(now, changes);
  const bool differ = !changes.empty() || listChanges || stopsDiffer;
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Change& change : changes) {
      nlohmann::ordered_json entry = {{"module", change.module}, {"change", change.what}};
      if (change.before) entry["old"] = recordJson(*change.before);
      if (change.after) entry["new"] = recordJson(*change.after);
      list.push_back(std::move(entry));
    }
    nlohmann::ordered_json document = {{"same", !differ}, {"changes", list}};
    if (listChanges) {
      document["moduleList"] = {{"old", old.list}, {"new", now.list}};
      bool tooMany = false;
      nlohmann::ordered_json edits = nlohmann::ordered_json::array();
      for (const ListEdit& edit : listEdits(old.list, now.list, tooMany)) {
        nlohmann::ordered_json entry = {{"change", edit.what}, {"entry", edit.entry}};
        if (edit.from > 0) entry["from"] = edit.from;
        if (edit.to > 0) entry["to"] = edit.to;
        edits.push_back(std::move(entry));
      }
      if (!tooMany) document["moduleList"]["edits"] = std::move(edits);
    }
    if (!old.stop.empty()) document["oldStops"] = old.stop;
    if (!now.stop.empty()) document["newStops"] = now.stop;
    out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return differ ? kConfigurationsDiffer : kConfigurationsSame;
  }
  if (!old.stop.empty()) out << "old: " << escapedText(old.stop) << '\n';
  if (!now.stop.empty()) out << "new: " << escapedText(now.stop) << '\n';
  for (const Change& change : changes) {
    out << change.module << ": " << change.what;
    if (change.before && change.after) {
      out << " " << describe(*change.before) << originText(*change.before) << " -> "
          << describe(*change.after) << originText(*change.after);
    } else if (change.before) {
      out << " " << describe(*change.before) << originText(*change.before);
    } else if (change.after) {
      out << " " << describe(*change.after) << originText(*change.after);
    }
    out << '\n';
  }
  if (!differ) {
    out << "the configuration is the same: every output byte stays as it is\n";
    return kConfigurationsSame;
  }
  if (listChanges) {
    // As an edit: each entry added, removed or moved, with its positions.
    bool tooMany = false;
    const std::vector<ListEdit> edits = listEdits(old.list, now.list, tooMany);
    if (tooMany) {
      out << "the module list changes throughout: " << old.list.size() << " entries -> "
          << now.list.size() << '\n';
    }
    for (const ListEdit& edit : edits) {
      out << "the module list: " << edit.entry << " " << edit.what;
      if (edit.what == "added") out << " at position " << edit.to;
      if (edit.what == "removed") out << " from position " << edit.from;
      if (edit.what == "moved") out << " from position " << edit.from << " to " << edit.to;
      out << '\n';
    }
  }
  return kConfigurationsDiffer;
}

CommandRun declareDiffCommand(CLI::App& command) {
  struct Words {
    std::string format = "text";
    std::string oldSide, newSide;
  };
  auto words = std::make_shared<Words>();
  command.add_option("--format", words->format, "text for people, json for tools")
      ->check(CLI::IsMember({"text", "json"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command
      .add_option("OLD", words->oldSide,
                  "a settings file (- for standard input), a directory of outputs or a CFG file")
      ->required();
  command.add_option("NEW", words->newSide, "the same kinds")->required();
  return [words]() {
    return diffConfigurations(words->oldSide, words->newSide, words->format == "json", std::cout,
                              std::cerr);
  };
}

}  // namespace fabset::fabcfg
