// fab-cfg outputs: the files a run of fab-set creates, for build systems
// that must name a rule's outputs before it runs.
#pragma once

#include <filesystem>
#include <ostream>

#include "fabcfg/command_line.h"

namespace fabset::fabcfg {

// Prints the names of the files that a run of fab-set over `settingsPath`
// leaves in the working directory, one a line: fab9021.inc first, then the
// CFG files in the order their modules are first opened. With `depfile`,
// prints them instead as one make rule, "OUTPUTS: SETTINGS", with the names
// escaped for make; a settings name make cannot express (a line break)
// gives 64 and a message on `err`. The compiler only reads: no file is
// created or changed. Returns fab-set's status for that run; the reason of
// a failure goes to `err`. Throws only for lack of memory.
int listOutputs(const std::filesystem::path& settingsPath, bool depfile, std::ostream& out,
                std::ostream& err);

// Declares fab-cfg outputs' words on `command`: --depfile and the settings
// file (Settings.txt without). What it returns lists on the standard
// streams, as listOutputs does.
CommandRun declareOutputsCommand(CLI::App& command);

}  // namespace fabset::fabcfg
