// fab-cfg check's reading of the settings file beside fab-set's run: the
// lines that are legal but almost surely a mistake, and the first output
// that fab-set could not create.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fabcfg/diagnostic.h"

namespace fabset::fabcfg {

// Every warning's name, for --no-warn.
const std::vector<std::string_view>& warningNames();

// The first output, in the order fab-set would create it, that it could not
// create (status 73): none can be created in the directory, a directory
// stands at its name, or it is the settings file itself.
struct BlockedOutput {
  bool found = false;
  Diagnostic error;  // at line 0 for the include file and the directory
};

// At most this many warnings of one kind are kept and shown, as compilers
// stop after a number of errors: a large file never floods the terminal or
// the memory. The others are counted.
inline constexpr std::size_t kShownPerKind = 50;

struct SettingsReading {
  std::vector<Diagnostic> warnings;           // in the order of the lines
  std::map<std::string, std::size_t> hidden;  // warnings of each kind not kept
  BlockedOutput blocked;
  std::string keptLine;  // the line asked for, as it stands in the file
};

// Reads `settings` line by line as fab-set would and returns its warnings
// (none named in `silenced`; with `keep`, only those of the lines before
// line `keep`, where fab-set stops, and nothing after it is read), the first
// output fab-set could not create in `outputDirectory` (empty: the working
// directory) and the text of line `keep`. Never throws but for lack of
// memory; an unreadable file gives nothing.
SettingsReading readSettingsForWarnings(const std::filesystem::path& settings,
                                        const std::filesystem::path& outputDirectory,
                                        std::int64_t keep = 0,
                                        const std::set<std::string>& silenced = {});

}  // namespace fabset::fabcfg
