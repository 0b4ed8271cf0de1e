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
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;

namespace {

// One record of a module's CFG file, and the settings line it comes from
// (none for a side that is outputs).
struct Record {
  std::array<std::uint8_t, 4> bytes{};
  std::int64_t line = 0;
  std::string text;
};

// A configuration as fab-set leaves it: each module's records (the last
// section of a module opened twice), the module list of the include file in
// its order, and where a run stops, if it does.
struct Configuration {
  std::map<std::string, std::vector<Record>> modules;  // by name, "FAB0001"
  std::vector<std::string> list;                       // "FAB0001 0x0001", a switch each
  std::string stop;                                    // why fab-set stops; empty if it does not
};

bool readWhole(const fs::path& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

std::vector<Record> recordsOf(const std::string& bytes) {
  std::vector<Record> records;
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    Record record;
    for (std::size_t k = 0; k < 4; ++k) record.bytes[k] = static_cast<std::uint8_t>(bytes[at + k]);
    records.push_back(record);
  }
  return records;
}

// A settings file, through fab-set's own run, comparing only, against a
// directory that does not exist (so nothing there can stop it): its
// observer collects the records as the run writes them.
bool readSettings(const std::string& side, Configuration& configuration, std::ostream& err,
                  const std::string* text = nullptr) {
  std::error_code error;
  const fs::path nowhere = fs::temp_directory_path(error) / "fab-cfg-diff-nowhere" / "none";
  std::string current;
  app::RunOptions options(app::RunKind::kCompare);
  options.observer = [&](const app::LineEvent& event) {
    const compiler::LineReading& reading = *event.reading;
    if (event.failure != nullptr) {
      const Diagnostic diagnostic = faultDiagnostic(*event.failure, event.raw, event.number);
      configuration.stop =
          "fab-set stops at line " + std::to_string(event.number) + ": " + diagnostic.message;
      return;
    }
    if (event.switches) {
      current = compiler::moduleName(event.module);
      configuration.list.push_back(current + " " + reading.header.entry);
      configuration.modules[current].clear();  // opened again: written anew
    } else if (reading.kind == compiler::LineKind::kParameter && reading.parameter.ok &&
               event.module >= 0) {
      configuration.modules[current].push_back(
          {reading.parameter.record.bytes, event.number, std::string(event.raw)});
    }
  };
  const bool standardInput = side == "-" && text == nullptr;
  app::SettingsCompiler compiler(argumentPath(side), nowhere, options);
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
// CFG files.
bool readOutputs(const fs::path& directory, Configuration& configuration, std::ostream& err) {
  std::string include;
  if (!readWhole(directory / std::string(compiler::kIncludeFileName), include)) {
    err << "fab-cfg diff: " << directory.u8string() << ": no " << compiler::kIncludeFileName
        << " to read\n";
    return false;
  }
  const IncludedModules included = readIncludedModules(include);
  if (!included.complete) configuration.stop = "the include file has no closing section";
  for (const std::string& module : included.modules) {
    std::string entry;
    compiler::moduleListEntry(module, entry);
    configuration.list.push_back(module + " " + entry);
    std::string bytes;
    readWhole(directory / compiler::configFileName(module), bytes);
    configuration.modules[module] = recordsOf(bytes);
  }
  return true;
}

bool readSide(const std::string& side, Configuration& configuration, std::ostream& err) {
  const fs::path path = argumentPath(side);
  std::error_code error;
  if (side != "-" && fs::is_directory(path, error)) return readOutputs(path, configuration, err);
  const std::string name = path.filename().u8string();
  if (name.size() == 11 && textops::toUpperText(name.substr(7)) == ".CFG" &&
      compiler::moduleNumberOfName(name.substr(0, 7)) >= 0) {
    std::string bytes;
    if (!readWhole(path, bytes)) {
      err << "fab-cfg diff: " << side << ": " << openFailureMessage(path) << '\n';
      return false;
    }
    configuration.modules[textops::toUpperText(name.substr(0, 7))] = recordsOf(bytes);
    return true;
  }
  return readSettings(side, configuration, err);
}

std::string describe(const Record& record) {
  const std::uint32_t value = record.bytes[0] | record.bytes[1] << 8 | record.bytes[2] << 16;
  const long decimal =
      value >= 0x800000u ? static_cast<long>(value) - 0x1000000L : static_cast<long>(value);
  char text[64];
  std::snprintf(text, sizeof text, "tag %u = 0x%06X (%ld)", record.bytes[3], value, decimal);
  return text;
}

std::string from(const Record& record) {
  return record.line > 0 ? " (line " + std::to_string(record.line) + ": " +
                               std::string(textops::trimLeftBlanks(record.text)) + ")"
                         : std::string();
}

struct Change {
  std::string module;
  std::string what;  // "added", "removed", "changed", "reordered", "module added", ...
  std::optional<Record> before, after;
};

std::vector<Change> compare(const Configuration& old, const Configuration& now) {
  std::vector<Change> changes;
  for (const auto& [module, records] : old.modules) {
    if (now.modules.count(module) == 0) changes.push_back({module, "module removed", {}, {}});
  }
  for (const auto& [module, records] : now.modules) {
    const auto before = old.modules.find(module);
    if (before == old.modules.end()) {
      changes.push_back({module, "module added", {}, {}});
      for (const Record& record : records) changes.push_back({module, "added", {}, record});
      continue;
    }
    const std::vector<Record>& a = before->second;
    const std::vector<Record>& b = records;
    bool same = a.size() == b.size();
    for (std::size_t i = 0; same && i < a.size(); ++i) same = a[i].bytes == b[i].bytes;
    if (same) continue;
    // The same records in another order: a reordering, which the framework
    // reads as one.
    std::vector<std::array<std::uint8_t, 4>> sortedA, sortedB;
    for (const Record& r : a) sortedA.push_back(r.bytes);
    for (const Record& r : b) sortedB.push_back(r.bytes);
    std::sort(sortedA.begin(), sortedA.end());
    std::sort(sortedB.begin(), sortedB.end());
    if (sortedA == sortedB) {
      changes.push_back({module, "reordered", {}, {}});
      continue;
    }
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      if (i < a.size() && i < b.size()) {
        if (a[i].bytes != b[i].bytes) changes.push_back({module, "changed", a[i], b[i]});
      } else if (i < a.size()) {
        changes.push_back({module, "removed", a[i], {}});
      } else {
        changes.push_back({module, "added", {}, b[i]});
      }
    }
  }
  return changes;
}

nlohmann::ordered_json recordJson(const Record& record) {
  const std::uint32_t value = record.bytes[0] | record.bytes[1] << 8 | record.bytes[2] << 16;
  nlohmann::ordered_json json = {
      {"tag", record.bytes[3]}, {"value", value}, {"bytes", hexBytes(record.bytes)}};
  if (record.line > 0) {
    json["line"] = record.line;
    json["text"] = record.text;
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
  const auto bytesOf = [](const Configuration& c) {
    std::map<std::string, std::vector<std::array<std::uint8_t, 4>>> all;
    for (const auto& [module, records] : c.modules) {
      for (const Record& record : records) all[module].push_back(record.bytes);
      all[module];
    }
    return all;
  };
  return first.list == second.list && bytesOf(first) == bytesOf(second) &&
         whyItStops(first.stop) == whyItStops(second.stop);
}

int diffConfigurations(const std::string& oldSide, const std::string& newSide, bool json,
                       std::ostream& out, std::ostream& err) {
  Configuration old, now;
  if (!readSide(oldSide, old, err) || !readSide(newSide, now, err)) {
    return textops::exitCode(textops::ExitStatus::kSettingsUnreadable);
  }
  const std::vector<Change> changes = compare(old, now);
  const bool listChanges = old.list != now.list && !(old.list.empty() || now.list.empty());
  const bool differ =
      !changes.empty() || listChanges || whyItStops(old.stop) != whyItStops(now.stop);
  if (json) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Change& change : changes) {
      nlohmann::ordered_json entry = {{"module", change.module}, {"change", change.what}};
      if (change.before) entry["old"] = recordJson(*change.before);
      if (change.after) entry["new"] = recordJson(*change.after);
      list.push_back(std::move(entry));
    }
    nlohmann::ordered_json document = {{"same", !differ}, {"changes", list}};
    if (listChanges) document["moduleList"] = {{"old", old.list}, {"new", now.list}};
    if (!old.stop.empty()) document["oldStops"] = old.stop;
    if (!now.stop.empty()) document["newStops"] = now.stop;
    out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
    return differ ? kConfigurationsDiffer : kConfigurationsSame;
  }
  if (!old.stop.empty()) out << "old: " << escapedText(old.stop) << '\n';
  if (!now.stop.empty()) out << "new: " << escapedText(now.stop) << '\n';
  if (!differ) {
    out << "the configuration is the same: every output byte stays as it is\n";
    return kConfigurationsSame;
  }
  for (const Change& change : changes) {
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
