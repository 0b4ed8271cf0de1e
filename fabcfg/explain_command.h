// fab-cfg explain: what a warning or an error that stops fab-set catches,
// with an example line, what it stores and what to write instead; from the
// same table the diagnostics are named by.
#pragma once

#include <ostream>
#include <string>

#include "fabcfg/command_line.h"

namespace fabset::fabcfg {

// Prints the explanation of the warning or error `name` on `out` and
// returns 0; for a name of neither, says so on `err` (with the nearest
// names) and returns 64. Never throws but for lack of memory.
int explain(const std::string& name, std::ostream& out, std::ostream& err);

// Declares fab-cfg explain's NAME on `command`.
CommandRun declareExplainCommand(CLI::App& command);

}  // namespace fabset::fabcfg
