// fab-cfg check: runs the run fab-set would, tells what stops it and warns of
// what is legal but almost surely a mistake, in the form of a compiler or as
// JSON for tools.
#pragma once

#include <filesystem>
#include <ostream>
#include <set>
#include <string>

namespace fabset::fabcfg {

struct CheckOptions {
  bool json = false;               // one JSON document on `out`, nothing on `err`
  bool colour = false;             // ANSI colours in the diagnostics
  std::set<std::string> silenced;  // warning names not to report
};

// Compiles `settingsPath` as fab-set would in `outputDirectory` (the working
// directory when empty), but into a private temporary directory that it
// removes: no file of the user's is created or changed. Prints the
// diagnostics on `err` and a summary on `out`, or the JSON document on
// `out`. Returns fab-set's exit status. Throws only for lack of memory or
// of a temporary directory.
int checkSettings(const std::filesystem::path& settingsPath, const CheckOptions& options,
                  std::ostream& out, std::ostream& err,
                  const std::filesystem::path& outputDirectory = {});

}  // namespace fabset::fabcfg
