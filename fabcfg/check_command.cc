#include "fabcfg/check_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>

#include "app/settings_compiler.h"
#include "compiler/include_file_format.h"
#include "compiler/settings_line.h"
#include "fabcfg/check_observer.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/tag_names.h"
#include "fileio/os_file.h"
#include "textops/run_failure.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;
using textops::ExitStatus;
using textops::Fault;

namespace {

// Both diagnostics and their notes merge this object into their own with update(), so the three
// keys end up beside "severity" and "message" rather than nested.
nlohmann::ordered_json locationJson(const Location& at) {
  return {{"line", at.line}, {"column", at.column}, {"endColumn", at.end}};
}

const char* severityName(Severity severity) {
  return severity == Severity::kError     ? "error"
         : severity == Severity::kWarning ? "warning"
                                          : "note";
}

void printJson(std::ostream& out, const std::string& file, const CheckReport& report) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (std::size_t index = 0; index < report.diagnostics.size(); ++index) {
    const Diagnostic& diagnostic = report.diagnostics[index];
    nlohmann::ordered_json notes = nlohmann::ordered_json::array();
    for (const Note& note : diagnostic.notes) {
      nlohmann::ordered_json entry = {{"severity", "note"}};
      if (!note.file.empty()) entry["file"] = note.file;
      entry.update(locationJson(note.at));
      entry["message"] = note.message;
      notes.push_back(std::move(entry));
    }
    nlohmann::ordered_json entry = {{"severity", severityName(diagnostic.severity)}};
    entry.update(locationJson(diagnostic.at));
    entry["message"] = diagnostic.message;
    entry["name"] = diagnostic.name;
    // The error where fab-set stops, which decides the status.
    if (report.stop >= 0 && index == report.stopIndex) entry["stops"] = true;
    entry["notes"] = std::move(notes);
    list.push_back(std::move(entry));
  }
  const nlohmann::ordered_json document = {{"file", file},
                                           {"status", report.status},
                                           {"diagnostics", std::move(list)},
                                           {"hidden", report.hidden},
                                           {"modules", report.modules},
                                           {"records", report.records}};
  // Settings bytes that are no UTF-8 come out as U+FFFD, not as an error.
  out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

// Only a count of exactly 1 takes the singular: "1 module", but "0 modules" and "2 modules".
std::string counted(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The diagnostic of a failure before or after the lines: opening the
// outputs, or replacing them.
Diagnostic outputsDiagnostic(const app::SettingsCompiler& compiler, const CheckObserver& observer,
                             const fs::path& outputDirectory) {
  // The general diagnostic of the failure is the base; only its message is replaced, and only in
  // the two cases below. Any other failure keeps the message it came with.
  const textops::RunFailure& failure = compiler.failure();
  Diagnostic error = faultDiagnostic(failure, {}, 0);
  if (!compiler.refusedOutput().empty()) {
    error.message = compiler.refusedOutput().filename().u8string() + " cannot be replaced: " +
                    (fileio::os::canWriteIn(outputDirectory)
                         ? "another user's file stands at that name in a sticky directory, "
                           "or a directory does; fab-set changes no output"
                         : "the output directory cannot be written; fab-set changes no output");
  } else if (failure.status == ExitStatus::kCannotCreate) {
    // The include file, before any line: the directory, or its name.
    const std::string include(compiler::kIncludeFileName);
    // The causes are tried from the broadest to the narrowest: a directory that cannot be written,
    // one that cannot be locked, then whatever the observer finds in the way of that name. The
    // last may give an empty string, and the message then ends without a reason.
    const std::string why =
        !fileio::os::canWriteIn(outputDirectory)
            ? "no file can be created in the output directory (is it read-only?)"
        : !fileio::os::canLock(outputDirectory)
            ? "the output directory cannot be read, so no run can lock it against another; "
              "fab-set changes no output"
            : observer.blocking(include);
    error.message = include + " cannot be created" + (why.empty() ? "" : ": " + why);
  }
  return error;
}

// Runs fab-set's run dry over the settings, with the warnings as its
// observer: the verdict, the line it stops at and the status are the run's.
void runObserved(app::SettingsCompiler& compiler, CheckObserver& observer,
                 const fs::path& outputDirectory, CheckReport& report) {
  report.status = static_cast<int>(compiler.run());
  CheckFindings found = observer.finish(compiler.lastLineEnd());
  report.hidden = std::move(found.hidden);
  if (compiler.readFailed()) {
    // The settings could not be read to their end: fab-set changes nothing.
    Diagnostic error;
    error.message =
        "cannot read it to its end (after line " + std::to_string(compiler.linesRead()) + ")";
    error.name = "settings-unreadable";
    report.diagnostics.push_back(std::move(error));
    report.stop = 0;
    report.stopIndex = 0;
    return;
  }
  report.diagnostics = std::move(found.diagnostics);
  report.switchesBack = found.switchesBack;
  report.stop = found.stop;
  report.stopIndex = found.stopIndex;
  if (report.status != 0 && report.stop < 0) {
    // Failed before the first line or after the last: the outputs.
    report.stop = 0;
    report.stopIndex = 0;
    report.diagnostics.insert(report.diagnostics.begin(),
                              outputsDiagnostic(compiler, observer, outputDirectory));
  }
}

// GitHub's workflow commands: each diagnostic annotates its line in a pull
// request. Their data escapes %, CR and LF; their properties ":" and "," too.
std::string githubEscaped(std::string_view text, bool property) {
  // A single pass over the input, so the "%" of an escape just written is not escaped again: "50%"
  // and a line feed become "50%25%0A". As a property, "a:b,c" becomes "a%3Ab%2Cc"; as data it
  // stays as it is.
  std::string out;
  for (char c : text) {
    if (c == '%') {
      out += "%25";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else if (property && c == ':') {
      out += "%3A";
    } else if (property && c == ',') {
      out += "%2C";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The 1-based character column of byte column `column` of the line `raw`:
// its UTF-8 characters before it, a byte of no UTF-8 character counting one.
std::int64_t characterColumn(std::string_view raw, std::int64_t column) {
  const auto bytes = static_cast<std::size_t>(column > 0 ? column - 1 : 0);
  std::int64_t characters = 1;
  for (std::size_t i = 0; i < bytes && i < raw.size(); ++characters) {
    std::uint32_t code = 0;
    const std::size_t length = compiler::utf8CharacterAt(raw, i, code);
    i += length > 0 ? length : 1;
  }
  return characters + static_cast<std::int64_t>(bytes > raw.size() ? bytes - raw.size() : 0);
}

// A diagnostic's columns in characters, as GitHub and SARIF count them.
std::pair<std::int64_t, std::int64_t> characterColumns(const Location& at, std::string_view raw) {
  return {characterColumn(raw, at.column), characterColumn(raw, std::max(at.end, at.column + 1))};
}

void printGithub(std::ostream& out, const std::string& file, const CheckReport& report) {
  for (const Diagnostic& diagnostic : report.diagnostics) {
    out << "::" << (diagnostic.severity == Severity::kError ? "error" : "warning")
        << " file=" << githubEscaped(file, true);
    if (diagnostic.at.line > 0) {
      const auto [column, end] = characterColumns(diagnostic.at, diagnostic.text);
      out << ",line=" << diagnostic.at.line << ",col=" << column << ",endColumn=" << end;
    }
    out << ",title=" << githubEscaped("fab-cfg " + diagnostic.name, true)
        << "::" << githubEscaped(escapedText(diagnostic.message), false) << '\n';
  }
}

// SARIF 2.1.0 results of one file's check, for code-scanning tools; the
// rules they name are gathered in `rules`.
void addSarifResults(const std::string& file, const CheckReport& report,
                     nlohmann::ordered_json& results, std::set<std::string>& rules) {
  // A place in the file, its columns in code points as the run declares.
  const auto physical = [&file](const Location& at, std::string_view raw,
                                const std::string& in = std::string()) {
    nlohmann::ordered_json location = {{"artifactLocation", {{"uri", in.empty() ? file : in}}}};
    if (at.line > 0) {
      const auto [column, end] = characterColumns(at, raw);
      location["region"] = {{"startLine", at.line}, {"startColumn", column}, {"endColumn", end}};
    }
    return location;
  };
  for (const Diagnostic& diagnostic : report.diagnostics) {
    nlohmann::ordered_json result = {
        {"ruleId", diagnostic.name},
        {"level", diagnostic.severity == Severity::kError ? "error" : "warning"},
        {"message", {{"text", diagnostic.message}}},
        {"locations", {{{"physicalLocation", physical(diagnostic.at, diagnostic.text)}}}}};
    // The notes: where a tag was first used, where a module was opened.
    if (!diagnostic.notes.empty()) {
      nlohmann::ordered_json related = nlohmann::ordered_json::array();
      for (std::size_t i = 0; i < diagnostic.notes.size(); ++i) {
        const Note& note = diagnostic.notes[i];
        related.push_back({{"id", i + 1},
                           {"physicalLocation", physical(note.at, note.text, note.file)},
                           {"message", {{"text", note.message}}}});
      }
      result["relatedLocations"] = std::move(related);
    }
    results.push_back(std::move(result));
    rules.insert(diagnostic.name);
  }
}

void printSarif(std::ostream& out, const nlohmann::ordered_json& results,
                const std::set<std::string>& rules) {
  // Each rule described from the catalogue that explain prints.
  nlohmann::ordered_json ruleList = nlohmann::ordered_json::array();
  for (const std::string& rule : rules) {
    nlohmann::ordered_json entry = {{"id", rule}};
    if (const CatalogueEntry* text = catalogueEntry(rule)) {
      std::string full(text->catches);
      if (!text->advice.empty()) full += "; write " + std::string(text->advice);
      std::string help =
          "Example: " + std::string(text->shown.empty() ? text->example : text->shown);
      if (!text->write.empty()) {
        help +=
            "\nWrite:\n" + std::string(text->write) + "which stores " + std::string(text->meant);
      }
      help += "\nfab-cfg explain " + rule + " tells more.";
      const bool error = std::any_of(errorEntries().begin(), errorEntries().end(),
                                     [&](const CatalogueEntry& e) { return e.name == rule; });
      entry["shortDescription"] = {{"text", text->catches}};
      entry["fullDescription"] = {{"text", full}};
      entry["help"] = {{"text", help}};
      entry["defaultConfiguration"] = {{"level", error ? "error" : "warning"}};
    }
    ruleList.push_back(std::move(entry));
  }
  const nlohmann::ordered_json document = {
      {"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
      {"version", "2.1.0"},
      {"runs",
       {{{"tool",
          {{"driver", {{"name", "fab-cfg"}, {"version", FAB_SET_VERSION}, {"rules", ruleList}}}}},
         // Columns count Unicode code points (a byte of no UTF-8 character one).
         {"columnKind", "unicodeCodePoints"},
         {"results", results}}}}};
  out << document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << '\n';
}

void printText(const std::string& file, const CheckReport& report, bool colour, bool markEcho,
               std::ostream& out, std::ostream& err) {
  // The diagnostics are written in one piece: standard error writes every
  // piece at once, and a build tool that relays it beside standard output
  // (make -j, CMake's execute_process) could otherwise put the summary in
  // the middle of a line.
  std::ostringstream text;
  // Totals for the summary. They start with the diagnostics shown, and the loop over the hidden
  // ones adds the rest: 3 warnings shown and 5 hidden are summed up as 8.
  std::size_t warnings = 0;
  for (const Diagnostic& diagnostic : report.diagnostics) {
    printDiagnostic(text, file, diagnostic, colour, markEcho);
    warnings += diagnostic.severity == Severity::kWarning;
  }
  // Everything that is not a warning counts as an error here.
  std::size_t errors = report.diagnostics.size() - warnings;
  for (const auto& [name, count] : report.hidden) {
    // Errors past the cap are counted as errors, and cannot be silenced.
    const auto& names = warningNames();
    // The hidden counts carry only a name, no severity, so the list of warning names decides which
    // total a count goes to and whether the hint about --no-warn is given.
    const bool warning = std::find(names.begin(), names.end(), name) != names.end();
    text << file << ": note: "
         << counted(count, warning ? "more warning" : "more error",
                    warning ? "more warnings" : "more errors")
         << " [" << name << "] not shown (at most " << kShownPerKind << " of a kind are"
         << (warning ? "; --no-warn=" + name + " silences them" : std::string()) << ")\n";
    (warning ? warnings : errors) += count;
  }
  // Flushed before the summary goes to the other stream, so that on a shared terminal the
  // diagnostics stand above it.
  err << text.str() << std::flush;
  // For example "Settings.txt: failed (status 1, --werror), 2 warnings". The line is named only
  // when it is above 0 and there is more than one error, as a single error already tells its
  // place.
  std::string summary = file + ": ";
  if (report.status == 0) {
    summary += "ok, " + counted(report.modules, "module", "modules") + ", " +
               counted(report.records, "record", "records");
  } else {
    // Which error stops fab-set, when more than one is told.
    summary += "failed (status " + std::to_string(report.status) +
               (report.status == kWarningsAsErrors ? ", --werror" : "") + ")" +
               (report.stop > 0 && errors > 1 ? " at line " + std::to_string(report.stop) : "") +
               (errors > 0 ? ", " + counted(errors, "error", "errors") : "");
  }
  if (warnings > 0) summary += ", " + counted(warnings, "warning", "warnings");
  out << summary << '\n';
}

}  // namespace

namespace {

NamedFile namedFile(const SettingsSource& source) {
  NamedFile file;
  file.name = source.name();
  file.path = source.path;
  file.standardInput = source.standardInput;
  file.text = source.text;
  return file;
}

// Adds the warnings of the names to `report`, each before the first
// diagnostic of a later line (all stand before the line fab-set stops at,
// if any), at most `shown` of a kind; the others are counted.
void insertNameWarnings(CheckReport& report, std::vector<NameWarning> warnings, std::size_t shown) {
  std::map<std::string, std::size_t> kept;
  for (NameWarning& warning : warnings) {
    Diagnostic& diagnostic = warning.diagnostic;
    if (++kept[diagnostic.name] > shown) {
      ++report.hidden[diagnostic.name];
      continue;
    }
    std::size_t at = 0;
    while (at < report.diagnostics.size() &&
           (report.diagnostics[at].at.line <= diagnostic.at.line ||
            report.diagnostics[at].at.line == 0)) {
      if (report.stop >= 0 && at == report.stopIndex) break;
      ++at;
    }
    if (report.stop >= 0 && at <= report.stopIndex) ++report.stopIndex;
    report.diagnostics.insert(report.diagnostics.begin() + static_cast<std::ptrdiff_t>(at),
                              std::move(diagnostic));
  }
}

// --werror: a run fab-set passes fails the check when anything is warned of.
void applyWerror(CheckReport& report, const CheckOptions& options) {
  if (options.werror && report.status == 0 &&
      (!report.diagnostics.empty() || !report.hidden.empty())) {
    report.status = kWarningsAsErrors;
  }
}

}  // namespace

void addNameWarnings(CheckReport& report, std::vector<NameWarning> warnings, std::size_t shown,
                     const CheckOptions& options) {
  insertNameWarnings(report, std::move(warnings), shown);
  applyWerror(report, options);
}

// Standard input takes precedence over the path, so a source given as "-" is not reported under
// that name.
std::string SettingsSource::name() const {
  return standardInput ? std::string("<stdin>") : path.u8string();
}

CheckReport runCheck(const SettingsSource& source, const CheckOptions& options,
                     const fs::path& outputDirectory) {
  CheckReport report;
  // A dry run in the output directory itself: it compares with the outputs
  // there and checks what a run needs to replace them, but creates nothing,
  // so the verdict is fab-set's whatever the temporary directory holds.
  std::unique_ptr<CheckObserver> observer;
  app::RunOptions run(options.detached ? app::RunKind::kDetached : app::RunKind::kDryRun);
  run.keepReading = true;
  run.observer = [&observer](const app::LineEvent& event) { observer->observe(event); };
  if (options.linesAtOnce) {
    run.commonLinesObserver = [&observer](const app::CommonLinesEvent& lines) {
      return observer->observeCommon(lines);
    };
  }
  app::SettingsCompiler compiler(source.path, outputDirectory, run);
  if (source.text != nullptr) {
    compiler.useSettingsText(*source.text, source.identity);
  } else if (source.standardInput) {
    compiler.useStandardInput();
  }
  observer = std::make_unique<CheckObserver>(outputDirectory, compiler.settingsIdentity(),
                                             options.silenced, options.shownPerKind);
  if (!options.fileLineEnd.empty()) observer->nameFileLineEnd(options.fileLineEnd);
  runObserved(compiler, *observer, outputDirectory, report);
  if (report.status == static_cast<int>(ExitStatus::kSettingsUnreadable) &&
      !compiler.readFailed()) {
    Diagnostic error;
    error.message =
        source.standardInput ? "cannot read standard input" : openFailureMessage(source.path);
    error.name = "settings-unreadable";
    report.diagnostics.assign(1, std::move(error));
    report.stop = 0;
    report.stopIndex = 0;
    return report;
  }
  // What a run leaves: the CFG files and their records.
  for (const fileio::PublishedOutput& output : compiler.outputs()) {
    if (output.path.filename() == compiler::kIncludeFileName) continue;
    ++report.modules;
    report.records += output.length / 4;
  }
  // A module opened again: its sections' names compared.
  if (options.namesWithin && report.switchesBack && (!source.standardInput || source.text)) {
    insertNameWarnings(report, nameWarnings({namedFile(source)}, options.silenced),
                       options.shownPerKind);
  }
  applyWerror(report, options);
  return report;
}

std::vector<CheckReport> runChecks(const std::vector<SettingsSource>& sources,
                                   const CheckOptions& options, const fs::path& outputDirectory) {
  CheckOptions each = options;
  each.namesWithin = sources.size() < 2;
  each.werror = false;
  std::vector<CheckReport> reports;
  for (const SettingsSource& source : sources) {
    reports.push_back(runCheck(source, each, outputDirectory));
  }
  if (sources.size() >= 2) {
    // Standard input is read once, by its check.
    std::vector<NamedFile> files;
    std::vector<std::size_t> reportOf;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      if (sources[i].standardInput && sources[i].text == nullptr) continue;
      if (reports[i].status == static_cast<int>(ExitStatus::kSettingsUnreadable)) continue;
      files.push_back(namedFile(sources[i]));
      reportOf.push_back(i);
    }
    std::vector<std::vector<NameWarning>> byFile(sources.size());
    for (NameWarning& warning : nameWarnings(files, options.silenced)) {
      byFile[reportOf[warning.file]].push_back(std::move(warning));
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
      insertNameWarnings(reports[i], std::move(byFile[i]), options.shownPerKind);
    }
  }
  for (CheckReport& report : reports) applyWerror(report, options);
  return reports;
}

// The path is taken literally here: standardInput stays false, so "-" would mean a file of that
// name. Only the command below gives it its special meaning.
int checkSettings(const fs::path& settingsPath, const CheckOptions& options, std::ostream& out,
                  std::ostream& err, const fs::path& outputDirectory) {
  SettingsSource source;
  source.path = settingsPath;
  return checkSettings(source, options, out, err, outputDirectory);
}

int checkSettings(const SettingsSource& source, const CheckOptions& options, std::ostream& out,
                  std::ostream& err, const fs::path& outputDirectory) {
  const CheckReport report = runCheck(source, options, outputDirectory);
  const std::string file = source.name();
  if (options.json) {
    printJson(out, file, report);
  } else {
    printText(file, report, options.colour, options.markEcho, out, err);
  }
  return report.status;
}

namespace {

// On Windows this is more than a question: it turns on escape sequences for the console, and the
// mode stays on afterwards. A redirected stream has no console mode, so GetConsoleMode() fails and
// the answer is false.
bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
  // Windows consoles take ANSI colours once asked to (Windows 10 on): a
  // console that will not is taken for no terminal.
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
  const auto console = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !::GetConsoleMode(console, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
  return ::isatty(::fileno(stream)) != 0;
#endif
}

}  // namespace

// Whether the word joiner reaches the reader as such: on Windows only a
// console set to UTF-8 shows it; redirected output is UTF-8 as everywhere.
bool joinerShows() {
#ifdef _WIN32
  // Standard error is asked because the echoed lines are printed there. A failing GetConsoleMode()
  // means that it is redirected, and the code page of the console then does not matter.
  DWORD mode = 0;
  HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
  return !::GetConsoleMode(error, &mode) || ::GetConsoleOutputCP() == CP_UTF8;
#else
  return true;
#endif
}

CommandRun declareCheckCommand(CLI::App& command) {
  struct Words {
    std::string format = "text";
    std::string colour = "auto";
    std::string echo = "marked";
    std::vector<std::string> silenced;
    bool werror = false;
    std::string outputDirectory;
    std::vector<std::string> files;
    bool quiet = false;
  };
  auto words = std::make_shared<Words>();
  std::vector<std::string> names(warningNames().begin(), warningNames().end());
  command
      .add_option("--format", words->format,
                  "text for people, json for tools, github for GitHub's annotations, sarif for "
                  "code scanning (SARIF 2.1.0)")
      ->check(CLI::IsMember({"text", "json", "github", "sarif"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command
      .add_option("--color,--colour", words->colour, "colour the diagnostics (auto: on a terminal)")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // One name each time: the settings files after it are never taken for
  // names.
  command
      .add_option("--no-warn", words->silenced,
                  "do not report the warning NAME (as often as needed)")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->check(CLI::IsMember(names))
      ->type_name("NAME");
  command
      .add_option("--output-dir", words->outputDirectory,
                  "judge the outputs in DIR, where the build's run writes them (default: the "
                  "working directory, as fab-set)")
      ->type_name("DIR")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command.add_flag("--werror", words->werror,
                   "fail with status 1 when there is any warning (fab-set's own failures keep "
                   "their status)");
  command
      .add_option("--echo", words->echo,
                  "marked: where a program reads the diagnostics (not on a terminal), a word "
                  "joiner after each \":\" before a digit in echoed lines, so that no editor "
                  "takes them for locations; verbatim: the lines as they stand")
      ->check(CLI::IsMember({"marked", "verbatim"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command.add_flag("-q,--quiet", words->quiet, "print nothing: the status alone tells");
  command.add_option("SETTINGS", words->files,
                     "settings files (default: Settings.txt; - for standard input)");
  return [words]() {
    CheckOptions options;
    options.json = words->format == "json";
    options.silenced.insert(words->silenced.begin(), words->silenced.end());
    options.werror = words->werror;
    // Marked only where a program reads the diagnostics (an editor's
    // compiler mode, a CI log): on a terminal, where a person copies lines,
    // nothing invisible is put in them.
    options.markEcho = words->echo == "marked" && joinerShows() && !isTerminal(stderr);
    // NO_COLOR (https://no-color.org) and a dumb terminal turn automatic colour off.
    const char* noColour = std::getenv("NO_COLOR");
    const char* terminal = std::getenv("TERM");
    options.colour = words->colour == "always" ||
                     (words->colour == "auto" && isTerminal(stderr) && !(noColour && *noColour) &&
                      !(terminal && std::string(terminal) == "dumb"));
    const fs::path outputDirectory = argumentPath(words->outputDirectory);
    std::vector<std::string> files = words->files;
    if (files.empty()) files.emplace_back(app::kDefaultSettingsName);
    // As a compiler does: every file is checked; the first that fails
    // decides the status. Checked together, as the names after the tags
    // are compared across them, then printed.
    std::vector<SettingsSource> sources;
    for (const std::string& file : files) {
      SettingsSource source;
      source.standardInput = file == "-";
      source.path = argumentPath(file);
      sources.push_back(std::move(source));
    }
    const std::vector<CheckReport> reports = runChecks(sources, options, outputDirectory);
    int status = 0;
    nlohmann::ordered_json documents = nlohmann::ordered_json::array();
    nlohmann::ordered_json sarif = nlohmann::ordered_json::array();
    std::set<std::string> rules;
    for (std::size_t i = 0; i < sources.size(); ++i) {
      const CheckReport& report = reports[i];
      const std::string name = sources[i].name();
      if (words->quiet) {
      } else if (words->format == "github") {
        printGithub(std::cout, name, report);
      } else if (words->format == "sarif") {
        addSarifResults(name, report, sarif, rules);
      } else if (options.json) {
        // One shape whatever the number of files: an array of their documents.
        std::ostringstream one;
        printJson(one, name, report);
        documents.push_back(nlohmann::ordered_json::parse(one.str()));
      } else {
        printText(name, report, options.colour, options.markEcho, std::cout, std::cerr);
      }
      if (status == 0) status = report.status;
    }
    if (options.json && !words->quiet) {
      std::cout << documents.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                << '\n';
    }
    if (words->format == "sarif" && !words->quiet) printSarif(std::cout, sarif, rules);
    return status;
  };
}

}  // namespace fabset::fabcfg
