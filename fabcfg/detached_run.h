// A settings file compiled by fab-set's own run, detached from any output
// directory, for the commands that observe what it makes of the file (diff,
// table): nothing that stands anywhere can change what they see.
#pragma once

#include <ostream>
#include <string>

#include "app/settings_compiler.h"

namespace fabset::fabcfg {

// Runs `options` (a detached run with its observers) over `file` ("-" is
// standard input), or over `text` when given. Returns false, with why on
// `err` after "fab-cfg COMMAND: ", when the file cannot be read; otherwise
// true, with `stop` set, when it was empty, to the status fab-set stops
// with if it fails. Throws only for lack of memory.
bool runDetached(const std::string& command, const std::string& file, app::RunOptions options,
                 const std::string* text, std::string& stop, std::ostream& err);

}  // namespace fabset::fabcfg
