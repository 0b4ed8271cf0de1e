// fab-cfg explain: what a warning or an error that stops fab-set catches,
// with an example line, what it stores and what to write instead; from the
// same table the diagnostics are named by.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "fabcfg/command_line.h"

namespace fabset::fabcfg {

// Prints the explanation of the warning or error `name` on `out` and
// returns 0; for a name of neither, says so on `err` (with the nearest
// names) and returns 64. An empty name lists them all, each with what it
// catches. Never throws but for lack of memory.
int explain(const std::string& name, std::ostream& out, std::ostream& err);

// Returns what fab-set stores for the settings text `settings`, by its own
// run, detached: each CFG file with its records as the run leaves it
// ("FAB0001.CFG 05 00 00 01, 06 00 00 02"), then the module list ("list 0x0
// 0x0001"), or where the run stops and that the include file then has no
// module list. Never throws but for lack of memory.
std::string describeStored(std::string_view settings);

// Declares fab-cfg explain's NAME on `command`.
CommandRun declareExplainCommand(CLI::App& command);

}  // namespace fabset::fabcfg
