// fab-cfg check: runs the run fab-set would, tells what stops it and warns of
// what is legal but almost surely a mistake, in the form of a compiler or as
// JSON for tools.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fabcfg/check_observer.h"
#include "fabcfg/command_line.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/tag_names.h"
#include "fileio/os_file.h"

namespace fabset::fabcfg {

struct CheckOptions {
  bool json = false;               // one JSON document on `out`, nothing on `err`
  bool colour = false;             // ANSI colours in the diagnostics
  bool markEcho = true;            // word joiners in echoed lines
  bool werror = false;             // any warning fails the check (status 1)
  std::set<std::string> silenced;  // warning names not to report
  // At most this many diagnostics of one kind are kept; the others are
  // counted. An editor, which shows each at its line, takes kShownInEditor.
  std::size_t shownPerKind = kShownPerKind;
  // The lines the fast path takes observed a run of them at a time, which
  // is what keeps check nearly as fast as fab-set's own run; false observes
  // each alone, which tells exactly the same (a test compares the two).
  bool linesAtOnce = true;
  // The verdict on the settings alone: no output directory is looked at,
  // as if no output stood anywhere (format's check of its own result).
  bool detached = false;
  // The line end of the file's lines ("CR LF", "LF") where the text checked
  // does not tell it (an editor's, which sends LF lines for a CR LF file);
  // empty: the text's own.
  std::string fileLineEnd;
  // The names after the tags compared across the module's sections
  // (tag-name-mismatch, name-tag-mismatch); runChecks() compares them
  // across its files instead.
  bool namesWithin = true;
};

// The status of a check that fab-set would pass but whose warnings fail it
// (--werror): none of fab-set's.
inline constexpr int kWarningsAsErrors = 1;

// What a check found: fab-set's status, the diagnostics in the order of the
// lines (warnings past the cap counted in `hidden`, by name), and what the
// run leaves.
struct CheckReport {
  int status = 0;
  std::vector<Diagnostic> diagnostics;
  // Where fab-set stops: the line (0: before or after the lines, -1: it
  // does not), and the index of its diagnostic.
  std::int64_t stop = -1;
  std::size_t stopIndex = 0;
  std::map<std::string, std::size_t> hidden;
  std::size_t modules = 0;
  std::uintmax_t records = 0;
  bool switchesBack = false;  // a module is opened again
};

// Where check reads the settings: the file at `path` (a FIFO, a pipe or
// /dev/stdin as well), standard input, or `text` in memory (an editor's);
// `path` names them in diagnostics.
struct SettingsSource {
  std::filesystem::path path;
  bool standardInput = false;
  const std::string* text = nullptr;
  // With `text`: the file it is the text of, so that no output may replace
  // it (an editor's document, say); unknown otherwise.
  fileio::os::FileIdentity identity;

  // Returns the name diagnostics give: the path as given, "<stdin>" for
  // standard input.
  std::string name() const;
};

// Runs the check of `source` in `outputDirectory` (the working directory
// when empty) without printing: it reads the settings once, for fab-set's
// run and its own reading alike. Throws only for lack of memory.
CheckReport runCheck(const SettingsSource& source, const CheckOptions& options,
                     const std::filesystem::path& outputDirectory = {});

// Runs the checks of `sources` as runCheck() does each, and compares the
// names after the tags across them all: a module's tag named otherwise in
// another file, or a name at another tag, is told in the file where it
// disagrees, with the place it disagrees with. Throws only for lack of
// memory.
std::vector<CheckReport> runChecks(const std::vector<SettingsSource>& sources,
                                   const CheckOptions& options,
                                   const std::filesystem::path& outputDirectory = {});

// Adds the warnings of the names (nameWarnings(), those of the report's
// file) to `report`, each before the first diagnostic of a later line, at
// most `shown` of a kind (the others counted), and fails the check of a
// run fab-set passes where `options` asks so (--werror). Throws only for
// lack of memory.
void addNameWarnings(CheckReport& report, std::vector<NameWarning> warnings, std::size_t shown,
                     const CheckOptions& options);

// Checks `settingsPath` as runCheck() does and prints the diagnostics on
// `err` and a summary on `out`, or the JSON document on `out`: a dry run in
// `outputDirectory` (the working directory when empty) that creates and
// changes no file anywhere. Returns fab-set's exit status. Throws only for
// lack of memory.
int checkSettings(const std::filesystem::path& settingsPath, const CheckOptions& options,
                  std::ostream& out, std::ostream& err,
                  const std::filesystem::path& outputDirectory = {});
int checkSettings(const SettingsSource& source, const CheckOptions& options, std::ostream& out,
                  std::ostream& err, const std::filesystem::path& outputDirectory = {});

// Declares fab-cfg check's options and settings files (Settings.txt
// without; - for standard input) on `command`; what it returns checks each
// on the standard streams and returns the first failing one's status.
CommandRun declareCheckCommand(CLI::App& command);

}  // namespace fabset::fabcfg
