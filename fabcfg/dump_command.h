// fab-cfg dump: what CFG files hold, as a settings file that compiles back
// to the same bytes.
#pragma once

#include <filesystem>
#include <ostream>
#include <vector>

namespace fabset::fabcfg {

// Prints each record of each file as a parameter line that compiles back to
// the same four bytes, under its module header when the file's name is a
// module's. Returns 0, or for the first file that fails: 65 when its length
// is not a whole number of records (its whole records are printed), 66 when
// it cannot be read.
int dumpConfigFiles(const std::vector<std::filesystem::path>& files, std::ostream& out,
                    std::ostream& err);

}  // namespace fabset::fabcfg
