// fab-cfg lsp: a Language Server Protocol server for settings files, over
// standard input and output. Editors get check's diagnostics as the text is
// typed, what a line becomes (its record's bytes), the module sections as
// symbols and folds, and quick fixes that say whether they keep the CFG
// bytes as they are. It creates no file anywhere and writes nothing to
// standard output but protocol messages.
#pragma once

#include <cstdio>
#include <ostream>

#include "fabcfg/command_line.h"

namespace fabset::fabcfg {

// Serves one client on `in` and `out` until it sends "exit" or the input
// ends; notes what it refuses on `log`. Returns 0 after a "shutdown"
// request, 1 otherwise (as the protocol asks). Never throws but for lack of
// memory.
int runLanguageServer(std::FILE* in, std::FILE* out, std::ostream& log);

// Declares fab-cfg lsp on `command`: what it returns serves on the standard
// streams.
CommandRun declareLspCommand(CLI::App& command);

}  // namespace fabset::fabcfg
