/*
 * Looks a name up in the catalogue of warnings and errors and prints its entry, or lists the whole
 * catalogue when no name is given. explain() tries the warnings first, then the errors, for an
 * exact match, and on the way keeps the nearest name for the message it gives when nothing
 * matches. For an entry with an example, what it stores is worked out afresh: print() passes the
 * example to describeStored(), which runs it through the settings compiler and builds its text
 * from the line events of that run. declareExplainCommand() ties explain() to the parsed words and
 * the standard streams.
 */
#include "fabcfg/explain_command.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <string_view>

#include "app/settings_compiler.h"
#include "compiler/line_reader.h"
#include "compiler/module_section_tracker.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/settings_outline.h"
#include "fabcfg/warning_catalogue.h"
#include "textops/run_failure.h"

namespace fabset::fabcfg {

namespace {

// Prints the lines of `text` one under another behind `label`.
void printLines(std::ostream& out, std::string_view label, std::string_view text) {
  // Only the first line stands behind the label. Later ones stand behind twelve blanks, the width
  // of "  example:  " and "  write:    ", so a label of another width would break the alignment.
  bool first = true;
  for (const std::string_view line : compiler::splitLines(text)) {
    out << (first ? label : std::string_view("            ")) << escapedText(line) << '\n';
    first = false;
  }
}

void print(std::ostream& out, const CatalogueEntry& entry, bool warning) {
  out << entry.name << " (" << (warning ? "a warning" : "an error: fab-set stops") << ")\n"
      << "  catches:  " << entry.catches << '\n';
  // `shown` takes the place of the example in print only; the stored bytes below are still
  // computed from `example`.
  if (!entry.shown.empty()) {
    out << "  example:  " << entry.shown << '\n';
  } else {
    printLines(out, "  example:  ", entry.example);
  }
  // An entry without an example has nothing to run, so its fixed `stores` text is printed instead.
  out << "  stores:   "
      << (entry.example.empty() ? std::string(entry.stores) : describeStored(entry.example))
      << '\n';
  if (!entry.write.empty()) {
    printLines(out, "  write:    ", entry.write);
    out << "  which stores: " << entry.meant << '\n';
  }
  // With a line to write above it, the advice explains that line ("that is:"); without one, the
  // advice itself is what to write.
  if (!entry.advice.empty()) out << (entry.write.empty() ? "  write:    " : "  that is:  ") << entry.advice << '\n';
  if (warning) {
    out << "  silence:  --no-warn " << entry.name << ", or # fab-cfg: no-warn=" << entry.name
        << " at the end of the line, or on a line of its own for the rest of the file\n";
  }
}

}  // namespace

std::string describeStored(std::string_view settings) {
  // fab-set's own run, detached: the records each line gives, and the
  // module each goes to, as the run tells them.
  std::vector<std::string> order;                 // the CFG files, as first opened
  std::map<std::string, std::vector<std::string>> files;  // their records, as left
  // The list starts with 0x0 before any header is read, so settings with no header at all still
  // end in "list 0x0".
  std::vector<std::string> list = {"0x0"};
  std::string current;
  std::string stop;
  app::RunOptions options(app::RunKind::kDetached);
  options.observer = [&](const app::LineEvent& event) {
    const compiler::LineReading& reading = *event.reading;
    if (event.failure != nullptr) {
      stop = "fab-set stops at line " + std::to_string(event.number) + " (status " +
             std::to_string(textops::exitCode(event.failure->status)) + ")";
      // A header whose list entry does not fit leaves its file made, empty.
      if (reading.kind == compiler::LineKind::kHeader &&
          compiler::leavesEmptyFile(reading.header, *event.failure)) {
        const std::string file = compiler::configFileName(compiler::moduleName(reading.header.module));
        if (files.count(file) == 0) order.push_back(file);
        files[file].clear();
      }
      // The line that stops the run adds no record and no list entry; what earlier lines gave
      // stays and is still told.
      return;
    }
    if (event.switches) {
      current = compiler::configFileName(compiler::moduleName(event.module));
      if (files.count(current) == 0) order.push_back(current);
      // Each switch empties the module's file, so only its last section counts. With [FAB0001], a
      // parameter, [FAB0002] and then [FAB0001] again, FAB0001.CFG ends up empty, keeps its first
      // place in `order`, and has its entry in the list twice.
      files[current].clear();
      list.push_back(reading.header.entry);
    } else if (reading.kind == compiler::LineKind::kParameter && reading.parameter.ok &&
               event.module >= 0) {
      files[current].push_back(hexBytes(reading.parameter.record.bytes));
    }
  };
  // The observer holds references to the locals above, so the run has to finish within this
  // function. The status run() returns is not needed: a stop has already reached `stop` through
  // the observer.
  app::SettingsCompiler compiler(std::string(app::kDefaultSettingsName), {}, options);
  compiler.useSettingsText(settings);
  compiler.run();
  std::string text = stop;
  // The map sorts by file name, so `order` is what puts the files in the order they were first
  // opened.
  for (const std::string& file : order) {
    std::string records;
    for (const std::string& record : files[file]) records += (records.empty() ? "" : ", ") + record;
    text += (text.empty() ? "" : "; ") + file + " " + (records.empty() ? "empty" : records);
  }
  if (order.empty()) text += text.empty() ? "no CFG file" : "; no CFG file";
  // Only a run that reads every line writes the module list.
  if (stop.empty()) {
    text += "; list";
    for (const std::string& entry : list) text += " " + entry;
  } else {
    text += "; no module list: the include file has no closing section";
  }
  return text;
}

int listCatalogue(std::ostream& out) {
  // The width covers the names of both tables, so the two lists line up and the padding count,
  // width + 2 less the name's length, cannot fall below two.
  std::size_t width = 0;
  for (const CatalogueEntry& entry : errorEntries()) width = std::max(width, entry.name.size());
  for (std::size_t i = 0; i < kWarningCount; ++i) {
    width = std::max(width, warningName(static_cast<Warning>(i)).size());
  }
  const auto line = [&](const CatalogueEntry& entry) {
    out << "  " << entry.name << std::string(width + 2 - entry.name.size(), ' ') << entry.catches
        << '\n';
  };
  out << "Warnings (silenced by --no-warn NAME or # fab-cfg: no-warn=NAME):\n";
  for (std::size_t i = 0; i < kWarningCount; ++i) line(warningEntry(static_cast<Warning>(i)));
  out << "Errors, where fab-set stops:\n";
  for (const CatalogueEntry& entry : errorEntries()) line(entry);
  out << "fab-cfg explain NAME tells more of one.\n";
  return 0;
}

int explain(const std::string& name, std::ostream& out, std::ostream& err) {
  if (name.empty()) return listCatalogue(out);
  std::string nearest;
  // Starting at 3 admits only names at a distance of at most 2. Since a later candidate must be
  // strictly nearer, the first of equally near names is kept, a warning before an error.
  std::size_t nearestDistance = 3;
  const auto consider = [&](std::string_view candidate) {
    const std::size_t distance = editDistance(name, candidate);
    if (distance < nearestDistance) {
      nearest = std::string(candidate);
      nearestDistance = distance;
    }
  };
  for (std::size_t i = 0; i < kWarningCount; ++i) {
    const CatalogueEntry& text = warningEntry(static_cast<Warning>(i));
    if (text.name == name) {
      print(out, text, true);
      return 0;
    }
    consider(text.name);
  }
  for (const CatalogueEntry& text : errorEntries()) {
    if (text.name == name) {
      print(out, text, false);
      return 0;
    }
    consider(text.name);
  }
  err << "fab-cfg explain: no warning or error is named \"" << name << "\""
      << (nearest.empty() ? std::string() : "; did you mean \"" + nearest + "\"?")
      << "\nThe names stand in brackets after each warning, and in the JSON form.\n";
  return textops::exitCode(textops::ExitStatus::kUsage);
}

CommandRun declareExplainCommand(CLI::App& command) {
  // The parser writes into these two after this function has returned. They are therefore shared,
  // and the copies in the returned function keep them alive until the command runs.
  auto name = std::make_shared<std::string>();
  auto list = std::make_shared<bool>(false);
  command.add_flag("--list", *list, "list every warning and error with what it catches");
  command.add_option("NAME", *name,
                     "the name of a warning or an error (as check gives them); without it, the "
                     "list of them all");
  return [name, list]() {
    // --list wins over a NAME given with it, as an empty name asks explain() for the list.
    return explain(*list ? std::string() : *name, std::cout, std::cerr);
  };
}

}  // namespace fabset::fabcfg
