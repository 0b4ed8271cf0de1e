// fab-cfg's commands: "check" runs the run that fab-set would and tells what
// stopped it, and warns of what is legal but almost surely a mistake; "dump"
// shows what a CFG file holds, as parameter lines.
#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

namespace fabset::app {

// Compiles `settingsPath` as fab-set would in `outputDirectory` (the working
// directory when empty), but into a private temporary directory that it
// removes: no file of the user's is created or changed. Prints a summary on
// `out`, warnings and the failure on `err`. Returns fab-set's exit status.
int checkSettings(const std::filesystem::path& settingsPath, std::ostream& out, std::ostream& err,
                  const std::filesystem::path& outputDirectory = {});

// Prints each record of each file as a parameter line that compiles back to
// the same four bytes, under its module header when the file's name is a
// module's. Returns 0, or for the first file that fails: 65 when its length
// is not a whole number of records (its whole records are printed), 66 when
// it cannot be read.
int dumpConfigFiles(const std::vector<std::filesystem::path>& files, std::ostream& out,
                    std::ostream& err);

}  // namespace fabset::app
