// fab-cfg outputs: the files a run of fab-set creates, for build systems
// that must name a rule's outputs before it runs.
#pragma once

#include <filesystem>
#include <ostream>

namespace fabset::fabcfg {

// Prints the names of the files that a run of fab-set over `settingsPath`
// creates in an empty directory, one a line: fab9021.inc first, then the
// CFG files in the order their modules are first opened. With `depfile`,
// prints them instead as one make rule, "OUTPUTS: SETTINGS". Runs the
// compiler in a private temporary directory; no file of the user's is
// touched. Returns fab-set's status for that run; the reason of a failure
// goes to `err`. Throws only for lack of memory or of a temporary directory.
int listOutputs(const std::filesystem::path& settingsPath, bool depfile, std::ostream& out,
                std::ostream& err);

}  // namespace fabset::fabcfg
