// fab-cfg format: gives settings files one layout without changing a byte
// of what fab-set makes of them. Parameter lines are indented by one tab;
// headers, comments and blank lines stand at the margin; trailing blanks go
// where they store nothing; runs of blank lines become one, and one blank
// line stands before each header (and the comments right above it). Each
// line keeps its own line end; lines fab-set passes over as of no known
// kind, and every byte that is not leading or trailing white space, stay.
// A line whose reading would change is left as it stands, and the whole
// file is compiled before and after: where the configuration, the status or
// the warnings would change, the file is left as it is.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "fabcfg/command_line.h"

namespace fabset::fabcfg {

// Returns `text` in the canonical layout, or `text` itself where the
// layout would change what fab-set makes of it. Never throws but for lack
// of memory.
std::string formatSettings(const std::string& text);

// Returns one line (without its terminator) in the canonical layout, or
// as it stands where its reading would change. Never throws but for lack
// of memory.
std::string formatLine(const std::string& line);

// What fab-cfg format is asked to do with each file.
struct FormatRequest {
  bool check = false;  // change no file: name those that would change (status 1)
  bool diff = false;   // change no file: print the lines that would change
  std::vector<std::string> files;  // "-": standard input, formatted to `out`
};

// Formats each file of `request` in place (each replaced in one step, as
// fab-set replaces its outputs), or checks or shows what would change;
// standard input is read from `in`. Returns 0; 1 when --check finds a
// file to format; or the first failure's status: 66 (a file that cannot
// be read, or is no regular file), 73 (a link), 74 (the new version cannot
// be written: the file is left as it was). Never throws but for lack of
// memory.
int formatFiles(const FormatRequest& request, std::istream& in, std::ostream& out,
                std::ostream& err);

// Declares fab-cfg format's words on `command`: --check, --diff and the
// files ("-": standard input to standard output).
CommandRun declareFormatCommand(CLI::App& command);

}  // namespace fabset::fabcfg
