// fab-cfg's diagnostics, and how they are printed: in the form of gcc and
// clang, which editors and CI read, or as JSON.
//
//   S.txt:3:3: error: tag 300 is outside 0 to 255
//       3 | 	:300:x=1 # too big
//         | 	 ^~~
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "textops/run_failure.h"

namespace fabset::fabcfg {

enum class Severity { kError, kWarning, kNote };

// A place in the settings file: LINE 1-based (0: the file as a whole),
// COLUMN the 1-based byte column in the line as it stands in the file, tabs
// and indentation included; END the column just after the faulty text.
struct Location {
  std::int64_t line = 0;
  std::int64_t column = 0;
  std::int64_t end = 0;
};

struct Note {
  Location at;
  std::string message;
  std::string text;       // the line, as it stands in the file
  std::string file = {};  // another settings file the place is in; empty: the diagnostic's own
};

struct Diagnostic {
  Severity severity = Severity::kError;
  Location at;
  std::string message;
  std::string name;  // a warning's -W style name; an error's kind
  std::string text;  // the line, as it stands in the file
  std::vector<Note> notes;
};

// Returns the name of a run's failure ("tag-out-of-range", ...). Never throws.
const char* faultName(const textops::RunFailure& failure);

// Returns the diagnostic of a run's failure at settings line `line` (0: none,
// the file as a whole), whose text as it stands in the file is `raw`: placed
// on the faulty text, with its message. Never throws but for lack of memory.
Diagnostic faultDiagnostic(const textops::RunFailure& failure, std::string_view raw,
                           std::int64_t line);

// Returns the length of the UTF-8 sequence that starts at text[i], or 0
// when the bytes there are no valid one. Never throws.
std::size_t utf8Length(std::string_view text, std::size_t i);

// Returns why the file at `path` cannot be opened and read ("cannot open: it
// is a directory", "cannot open: No such file or directory", ...).
std::string openFailureMessage(const std::filesystem::path& path);

// Returns the byte range in `raw` (a settings line as it stands in the file)
// of the 0-based range [from, to) of the same line as fab-set reads it: tabs
// as two blanks, indentation removed. Columns come out 1-based. Never throws.
Location rawRange(std::string_view raw, std::int64_t line, std::size_t from, std::size_t to);

// Returns `text` with its control bytes (a tab, ESC, NUL, ...) written as
// \xNN, so that a message quoting the settings never drives the terminal.
std::string escapedText(std::string_view text);

// Returns `text` with every ":" that is followed by a digit written with a
// word joiner (U+2060, invisible and of no width) after it, so that no
// editor or CI pattern for "file:line:" takes the text for a location.
std::string withoutLocationPatterns(std::string_view text);

// Prints a diagnostic and its notes, with the echo of each line and a marker
// under the faulty text; in colour when `colour` is set. With `markEcho`,
// the echo takes word joiners as withoutLocationPatterns() gives them;
// without, it is the line's text as it stands.
void printDiagnostic(std::ostream& out, const std::string& file, const Diagnostic& diagnostic,
                     bool colour, bool markEcho = true);

}  // namespace fabset::fabcfg
