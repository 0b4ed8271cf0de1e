// fab-cfg diff: what changes in the configuration between two versions of
// it, each a settings file (compiled by fab-set's own run, dry), a
// directory of fab-set's outputs or a CFG file: modules added and removed,
// records added, removed, changed or reordered, the module list.
#pragma once

#include <ostream>
#include <string>

#include "fabcfg/command_line.h"

namespace fabset::fabcfg {

// The statuses of a diff beside the usual ones (66: a side cannot be read).
inline constexpr int kConfigurationsSame = 0;
inline constexpr int kConfigurationsDiffer = 1;

// Compares `oldSide` with `newSide` ("-" is standard input, a settings
// file) and prints what changes on `out`, as text or as one JSON document;
// why a side cannot be read goes to `err`. Returns 0 when the
// configurations are the same, 1 when they differ, 66 when a side cannot
// be read. Throws only for lack of memory.
int diffConfigurations(const std::string& oldSide, const std::string& newSide, bool json,
                       std::ostream& out, std::ostream& err);

// Returns whether the settings texts `a` and `b` give the same
// configuration: the same module list, the same bytes in every CFG file,
// and the same stop, if any. Never throws but for lack of memory.
bool sameConfiguration(const std::string& a, const std::string& b);

// Declares fab-cfg diff's words on `command`: --format and the two sides.
CommandRun declareDiffCommand(CLI::App& command);

}  // namespace fabset::fabcfg
