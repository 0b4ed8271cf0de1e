/*
 * Looks a name up first among the warnings and then among the errors that stop fab-set, and prints
 * the entry that matches it exactly. Warning texts come from warningText and error texts from the
 * table here; both have one type, so one printer serves them. Names that do not match are measured
 * against the one asked for, so that a failed lookup can offer the closest. Declaring the command
 * only binds its argument; the lookup runs when the returned function is called.
 */
#include "fabcfg/explain_command.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <iostream>
#include <memory>
#include <string_view>

#include "fabcfg/check_observer.h"
#include "textops/run_failure.h"

namespace fabset::fabcfg {

namespace {

// The errors where fab-set stops, by the names the diagnostics give them.
constexpr WarningText kErrors[] = {
    {"parameter-before-header", "a parameter line before any header that opens a module",
     ":1:a=1 as the first line", "nothing: fab-set stops there (status 65)",
     "a module header such as [FAB0001] first"},
    {"no-equals", "a parameter line without \"=\"", ":1:speed", "nothing: fab-set stops (65)",
     ":1:speed=100"},
    {"equals-before-colon", "\"=\" before the second \":\"", ":x=1:2",
     "nothing: fab-set stops (65)", ":2:x=1"},
    {"hash-before-equals", "a \"#\" before \"=\": the comment starts before the value", ":1:#=1",
     "nothing: fab-set stops (65)", ":1:a=1 # a comment"},
    {"tag-beyond-32-bits", "a tag that does not fit in 32 bits", ":&H100000000:x=1",
     "nothing: fab-set stops (65)", "a tag from 0 to 255"},
    {"tag-out-of-range", "a tag outside 0 to 255", ":300:x=1",
     "the value's three bytes, then fab-set stops (65)", "a tag from 0 to 255"},
    {"value-beyond-32-bits", "a decimal value that does not fit in 32 bits", ":1:x=5E9",
     "nothing: fab-set stops (65)", "a value from -8388608 to 16777215"},
    {"list-entry-beyond-32-bits",
     "a module whose four digits, read as a decimal number, do not fit in 32 bits", "[FAB1E10]",
     "the module's CFG file is opened, then fab-set stops (65)",
     "module numbers of decimal digits"},
    {"output-blocked",
     "an output that cannot be created or replaced (a directory at its name, "
     "the settings file itself, a read-only directory)",
     "[FAB0001] where FAB0001.CFG is a directory", "fab-set stops (73)",
     "remove what stands at the output's name, or run where outputs can be made"},
    {"write-failed", "an output that cannot be written (a full disk, an I/O error)",
     "any line, on a full disk", "fab-set stops (74) and changes no output",
     "make room, and run again"},
    {"settings-unreadable", "a settings file that cannot be opened or read to its end",
     "fab-set missing.txt", "fab-set stops (66) and creates nothing", "the right file name"},
};

// `warning` tells which table the entry came from; it picks the words after the name and adds the
// silence lines, which an error lacks because the run ends there.
void print(std::ostream& out, const WarningText& text, bool warning) {
  out << text.name << " (" << (warning ? "a warning" : "an error: fab-set stops") << ")\n"
      << "  catches:  " << text.catches << '\n'
      << "  example:  " << text.example << '\n'
      << "  stores:   " << text.stores << '\n'
      << "  write:    " << text.write << '\n';
  if (warning) {
    out << "  silence:  --no-warn " << text.name << ", or # fab-cfg: no-warn=" << text.name
        << " at the end of the line, or on a line of its own for the rest of the file\n";
  }
}

}  // namespace

int explain(const std::string& name, std::ostream& out, std::ostream& err) {
  std::string nearest;
  // One more than the largest distance accepted: under the strict comparison below, a name at
  // distance 2 can be offered and one at 3 cannot. "no-equal" is at distance 1 from "no-equals",
  // so within the limit. Of equally near names the first met stays, so a warning goes before an
  // error.
  std::size_t nearestDistance = 3;
  const auto consider = [&](std::string_view candidate) {
    const std::size_t distance = editDistance(name, candidate);
    if (distance < nearestDistance) {
      nearest = std::string(candidate);
      nearestDistance = distance;
    }
  };
  // Walks the enumerators by number, the last included. This counts on Warning running from 0
  // without gaps up to kUnknownWarningName; a warning added after that one would not be found
  // here.
  for (std::size_t i = 0; i <= static_cast<std::size_t>(Warning::kUnknownWarningName); ++i) {
    const WarningText& text = warningText(static_cast<Warning>(i));
    if (text.name == name) {
      print(out, text, true);
      return 0;
    }
    consider(text.name);
  }
  for (const WarningText& text : kErrors) {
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
  // CLI11 writes the word through this reference after the function has returned, so the string
  // lives on the heap, and the pointer copied into the returned function keeps it alive until the
  // run.
  auto name = std::make_shared<std::string>();
  command.add_option("NAME", *name, "the name of a warning or an error (as check gives them)")
      ->required();
  return [name]() { return explain(*name, std::cout, std::cerr); };
}

}  // namespace fabset::fabcfg
