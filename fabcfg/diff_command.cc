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
#include <vector>

#include "app/settings_compiler.h"
#include "compiler/include_file_format.h"
#include "compiler/module_section_tracker.h"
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

// The settings line a record comes from.
struct Origin {
  std::int64_t line = 0;
  std::string text;
};

// A module's records, in the order of its CFG file: four bytes each, and
// for a side that is a settings file the line each comes from.
struct Records {
  std::vector<Bytes> bytes;
  std::vector<Origin> origins;  // empty for outputs
};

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
  app::RunOptions options(app::RunKind::kDetached);
  options.observer = [&](const app::LineEvent& event) {
    const compiler::LineReading& reading = *event.reading;
    if (event.failure != nullptr) {
      const Diagnostic diagnostic = faultDiagnostic(*event.failure, event.raw, event.number);
      configuration.stop =
          "fab-set stops at line " + std::to_string(event.number) + ": " + diagnostic.message;
      // A header whose list entry does not fit stops the run after its CFG
      // file is opened: the run leaves that file empty.
      if (reading.kind == compiler::LineKind::kHeader && reading.header.module >= 0 &&
          !reading.header.entryFits &&
          event.failure->status == textops::ExitStatus::kBadSettings) {
        configuration.modules[compiler::moduleName(reading.header.module)] = Records{};
      }
      return;
    }
    if (event.switches) {
      current = compiler::moduleName(event.module);
      configuration.list.push_back(current + " " + reading.header.entry);
      configuration.modules[current] = Records{};  // opened again: written anew
    } else if (reading.kind == compiler::LineKind::kParameter && reading.parameter.ok &&
               event.module >= 0) {
      Records& records = configuration.modules[current];
      records.bytes.push_back(reading.parameter.record.bytes);
      records.origins.push_back({event.number, std::string(event.raw)});
    }
  };
  const bool standardInput = side == "-" && text == nullptr;
  app::SettingsCompiler compiler(argumentPath(side), {}, options);
  if (standardInput) compiler.useStandardInput();
  if (text != nullptr) compiler.useSettingsText(*text);
  const textops::ExitStatus status = compiler.run();
  if (status == textops::ExitStatus::kSettingsUnreadable) {
    err << "fab-cfg diff: " << (standardInput ? "<stdin>" : side) << ": "
        << (standardInput ? "cannot read standard input" : openFailureMessage(argumentPath(side)))
        << '\n';
    return false;
  }
  if (status != textops::ExitStatus::kSuccess && configuration.stop.empty()) {
    configuration.stop = "fab-set stops with status " + std::to_string(static_cast<int>(status));
  }
  return true;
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
  if (name.size() == 11 && textops::toUpperText(name.substr(7)) == ".CFG" &&
      compiler::moduleNumberOfName(name.substr(0, 7)) >= 0) {
    Records records;
    if (const std::string why = readRecords(path, true, records.bytes); !why.empty()) {
      err << "fab-cfg diff: " << side << ": " << why << '\n';
      return false;
    }
    configuration.modules[textops::toUpperText(name.substr(0, 7))] = std::move(records);
    return true;
  }
  return readSettings(side, configuration, err);
}

// One record as a change shows it: its bytes, and the line it comes from.
struct Shown {
  Bytes bytes{};
  const Origin* origin = nullptr;
};

std::string describe(const Shown& record) {
  const std::uint32_t value = record.bytes[0] | record.bytes[1] << 8 | record.bytes[2] << 16;
  const long decimal =
      value >= 0x800000u ? static_cast<long>(value) - 0x1000000L : static_cast<long>(value);
  char text[64];
  std::snprintf(text, sizeof text, "tag %u = 0x%06X (%ld)", record.bytes[3], value, decimal);
  return text;
}

std::string from(const Shown& record) {
  return record.origin != nullptr
             ? " (line " + std::to_string(record.origin->line) + ": " +
                   std::string(textops::trimLeftBlanks(record.origin->text)) + ")"
             : std::string();
}

struct Change {
  std::string module;
  std::string what;  // "added", "removed", "changed", "reordered", "module added", ...
  std::optional<Shown> before, after;
};

Shown shown(const Records& records, std::size_t i) {
  return {records.bytes[i], records.origins.empty() ? nullptr : &records.origins[i]};
}

// The changes of one module between two sides' records, each handed to
// `emit` as it is found.
template <typename Emit>
void compareModule(const std::string& module, const Records& a, const Records& b, Emit& emit) {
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
      if (a.bytes[i] != b.bytes[i]) emit(Change{module, "changed", shown(a, i), shown(b, i)});
    } else if (i < a.bytes.size()) {
      emit(Change{module, "removed", shown(a, i), {}});
    } else {
      emit(Change{module, "added", {}, shown(b, i)});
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
        emit(Change{module, "added", {}, shown(after, i)});
      }
      continue;
    }
    if (std::string why = recordsOf(old, module, before); !why.empty()) return why;
    compareModule(module, before, after, emit);
  }
  return "";
}

nlohmann::ordered_json recordJson(const Shown& record) {
  const std::uint32_t value = record.bytes[0] | record.bytes[1] << 8 | record.bytes[2] << 16;
  nlohmann::ordered_json json = {
      {"tag", record.bytes[3]}, {"value", value}, {"bytes", hexBytes(record.bytes)}};
  if (record.origin != nullptr) {
    json["line"] = record.origin->line;
    json["text"] = record.origin->text;
  }
  return json;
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
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    const std::string why = forEachChange(old, now, [&list](const Change& change) {
      nlohmann::ordered_json entry = {{"module", change.module}, {"change", change.what}};
      if (change.before) entry["old"] = recordJson(*change.before);
      if (change.after) entry["new"] = recordJson(*change.after);
      list.push_back(std::move(entry));
    });
    if (!why.empty()) {
      err << "fab-cfg diff: " << why << '\n';
      return textops::exitCode(textops::ExitStatus::kSettingsUnreadable);
    }
    const bool differ = !list.empty() || listChanges || stopsDiffer;
    nlohmann::ordered_json document = {{"same", !differ}, {"changes", list}};
    if (listChanges) document["moduleList"] = {{"old", old.list}, {"new", now.list}};
    if (!old.stop.empty()) document["oldStops"] = old.stop;
    if (!now.stop.empty()) document["newStops"] = now.stop;
    out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return differ ? kConfigurationsDiffer : kConfigurationsSame;
  }
  if (!old.stop.empty()) out << "old: " << escapedText(old.stop) << '\n';
  if (!now.stop.empty()) out << "new: " << escapedText(now.stop) << '\n';
  // Each change printed as it is found.
  bool changed = false;
  const std::string why = forEachChange(old, now, [&out, &changed](const Change& change) {
    changed = true;
    out << change.module << ": " << change.what;
    if (change.before && change.after) {
      out << " " << describe(*change.before) << from(*change.before) << " -> "
          << describe(*change.after) << from(*change.after);
    } else if (change.before) {
      out << " " << describe(*change.before) << from(*change.before);
    } else if (change.after) {
      out << " " << describe(*change.after) << from(*change.after);
    }
    out << '\n';
  });
  if (!why.empty()) {
    err << "fab-cfg diff: " << why << '\n';
    return textops::exitCode(textops::ExitStatus::kSettingsUnreadable);
  }
  if (!changed && !listChanges && !stopsDiffer) {
    out << "the configuration is the same: every output byte stays as it is\n";
    return kConfigurationsSame;
  }
  if (listChanges) {
    const auto joined = [](const std::vector<std::string>& list) {
      std::string text;
      for (const std::string& entry : list) text += (text.empty() ? "" : ", ") + entry;
      return text;
    };
    out << "the module list changes: " << joined(old.list) << " -> " << joined(now.list) << '\n';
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
