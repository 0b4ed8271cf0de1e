#include "fabcfg/check_command.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "app/settings_compiler.h"
#include "compiler/include_file_format.h"
#include "compiler/settings_line.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/settings_warnings.h"
#include "fileio/os_file.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;
using textops::ExitStatus;
using textops::Fault;

namespace {

nlohmann::ordered_json locationJson(const Location& at) {
  return {{"line", at.line}, {"column", at.column}, {"endColumn", at.end}};
}

const char* severityName(Severity severity) {
  return severity == Severity::kError     ? "error"
         : severity == Severity::kWarning ? "warning"
                                          : "note";
}

void printJson(std::ostream& out, const std::string& file, int status,
               const std::vector<Diagnostic>& diagnostics,
               const std::map<std::string, std::size_t>& hidden, std::size_t modules,
               std::uintmax_t records) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Diagnostic& diagnostic : diagnostics) {
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (const Note& note : diagnostic.notes) {
      nlohmann::ordered_json entry = {{"severity", "note"}};
      entry.update(locationJson(note.at));
      entry["message"] = note.message;
      notes.push_back(std::move(entry));
    }
    nlohmann::ordered_json entry = {{"severity", severityName(diagnostic.severity)}};
    entry.update(locationJson(diagnostic.at));
    entry["message"] = diagnostic.message;
    entry["name"] = diagnostic.name;
    entry["notes"] = std::move(notes);
    list.push_back(std::move(entry));
  }
  const nlohmann::ordered_json document = {
      {"file", file},     {"status", status},   {"diagnostics", std::move(list)},
      {"hidden", hidden}, {"modules", modules}, {"records", records}};
  // Settings bytes that are no UTF-8 come out as U+FFFD, not as an error.
  out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

namespace {

// The diagnostic of the run's own failure, placed on its line.
Diagnostic failureDiagnostic(const app::SettingsCompiler& compiler, const SettingsReading& reading,
                             const fs::path& outputDirectory) {
  Diagnostic error = faultDiagnostic(compiler.failure(), reading.keptLine, compiler.failureLine());
  if (compiler.failureLine() <= 0 && !compiler.refusedOutput().empty()) {
    error.message = compiler.refusedOutput().filename().u8string() + " cannot be replaced: " +
                    (fileio::os::canWriteIn(outputDirectory)
                         ? "another user's file stands at that name in a sticky directory, "
                           "or a directory does; fab-set changes no output"
                         : "the output directory cannot be written; fab-set changes no output");
  }
  return error;
}

// Puts the run's failure and the reading's warnings together: the warnings
// of the lines before the one where fab-set stops, then why it stops. An
// output that cannot be created stops fab-set where it would create it.
void reconcile(const app::SettingsCompiler& compiler, const SettingsReading& reading,
               const fs::path& outputDirectory, CheckReport& report) {
  const bool failed = report.status != 0;
  const BlockedOutput& blocked = reading.blocked;
  const bool blockedFirst =
      blocked.found &&
      (blocked.error.at.line == 0 || !failed ||
       (compiler.failureLine() > 0 && blocked.error.at.line <= compiler.failureLine()));
  std::int64_t stopLine = -1;
  if (blockedFirst) {
    stopLine = blocked.error.at.line;
  } else if (failed && compiler.failureLine() > 0) {
    stopLine = compiler.failureLine();
  }
  for (const Diagnostic& warning : reading.warnings) {
    if (stopLine >= 0 && warning.at.line >= stopLine) break;
    report.diagnostics.push_back(warning);
  }
  if (stopLine != 0) report.hidden = reading.hidden;
  if (blockedFirst) {
    report.diagnostics.push_back(blocked.error);
    report.status = static_cast<int>(ExitStatus::kCannotCreate);
  } else if (failed) {
    report.diagnostics.push_back(failureDiagnostic(compiler, reading, outputDirectory));
  }
}

void printText(const std::string& file, const CheckReport& report, bool colour, std::ostream& out,
               std::ostream& err) {
  std::size_t warnings = 0;
  for (const Diagnostic& diagnostic : report.diagnostics) {
    printDiagnostic(err, file, diagnostic, colour);
    warnings += diagnostic.severity == Severity::kWarning;
  }
  const std::size_t errors = report.diagnostics.size() - warnings;
  for (const auto& [name, count] : report.hidden) {
    err << file << ": note: " << counted(count, "more warning", "more warnings") << " [" << name
        << "] not shown (at most " << kShownPerKind << " of a kind are; --no-warn=" << name
        << " silences them)\n";
    warnings += count;
  }
  std::string summary = file + ": ";
  if (report.status == 0) {
    summary += "ok, " + counted(report.modules, "module", "modules") + ", " +
               counted(report.records, "record", "records");
  } else {
    summary += "failed (status " + std::to_string(report.status) + "), " +
               counted(errors, "error", "errors");
  }
  if (warnings > 0) summary += ", " + counted(warnings, "warning", "warnings");
  out << summary << '\n';
}

}  // namespace

CheckReport runCheck(const fs::path& settingsPath, const CheckOptions& options,
                     const fs::path& outputDirectory) {
  // A dry run in the output directory itself: it compares with the outputs
  // there and checks what a run needs to replace them, but creates nothing,
  // so the verdict is fab-set's whatever the temporary directory holds.
  app::SettingsCompiler compiler(settingsPath, outputDirectory, app::RunKind::kDryRun);
  CheckReport report;
  report.status = static_cast<int>(compiler.run());
  if (report.status == static_cast<int>(ExitStatus::kSettingsUnreadable)) {
    Diagnostic error;
    error.message = openFailureMessage(settingsPath);
    error.name = "settings-unreadable";
    report.diagnostics.push_back(std::move(error));
  } else {
    reconcile(compiler,
              readSettingsForWarnings(settingsPath, outputDirectory, compiler.failureLine(),
                                      options.silenced),
              outputDirectory, report);
  }
  // What a run leaves: the CFG files and their records.
  for (const fileio::PublishedOutput& output : compiler.outputs()) {
    if (output.path.filename() == compiler::kIncludeFileName) continue;
    ++report.modules;
    report.records += output.length / 4;
  }
  return report;
}

int checkSettings(const fs::path& settingsPath, const CheckOptions& options, std::ostream& out,
                  std::ostream& err, const fs::path& outputDirectory) {
  const CheckReport report = runCheck(settingsPath, options, outputDirectory);
  const std::string file = settingsPath.u8string();
  if (options.json) {
    printJson(out, file, report.status, report.diagnostics, report.hidden, report.modules,
              report.records);
  } else {
    printText(file, report, options.colour, out, err);
  }
  return report.status;
}

namespace {

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
  // Windows consoles take ANSI colours only when asked to: none by default.
  (void)stream;
  return false;
#else
  return ::isatty(::fileno(stream)) != 0;
#endif
}

}  // namespace

int checkCommand(const Arguments& arguments) {
  CheckOptions options;
  std::string colour = "auto";
  Arguments rest;
  for (const std::string& argument : leadingOptions(arguments, rest)) {
    if (argument == "--format=json" || argument == "--format=text") {
      options.json = argument == "--format=json";
    } else if (argument == "--color=auto" || argument == "--color=always" ||
               argument == "--color=never") {
      colour = argument.substr(8);
    } else if (argument.rfind("--no-warn=", 0) == 0) {
      const std::string name = argument.substr(10);
      bool known = false;
      for (std::string_view warning : warningNames()) known = known || warning == name;
      if (!known) throw UsageError{"no warning is named \"" + name + "\""};
      options.silenced.insert(name);
    } else {
      throw UsageError{"check has no option " + argument + " (a file of that name: check -- " +
                       argument + ")"};
    }
  }
  // NO_COLOR (https://no-color.org) and a dumb terminal turn automatic colour off.
  const char* noColour = std::getenv("NO_COLOR");
  const char* terminal = std::getenv("TERM");
  options.colour =
      colour == "always" || (colour == "auto" && isTerminal(stderr) && !(noColour && *noColour) &&
                             !(terminal && std::string(terminal) == "dumb"));
  return checkSettings(app::settingsPathFromArguments(rest), options, std::cout, std::cerr);
}

}  // namespace fabset::fabcfg
