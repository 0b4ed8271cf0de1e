// A settings file as an editor shows it, from fab-set's own run over it:
// what each line does up to the line where the run stops (a record and the
// CFG file it goes to, a module switch), its module sections and their
// records, for the language server's hover, inlay hints, symbols and
// folding. Nothing after the stop is described as written: fab-set writes
// nothing of it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/line_reader.h"
#include "compiler/parameter_record.h"
#include "compiler/settings_line.h"

namespace fabset::fabcfg {

using compiler::splitLines;

// One record of a module section: its line (0-based) and bytes.
struct OutlineRecord {
  std::size_t line = 0;
  std::string label;  // ":tag:name" as written, up to the "="
  std::array<std::uint8_t, 4> bytes{};
};

// A module section, from the header that switches to it up to the line
// before the next switch (or the stop, or the end).
struct OutlineSection {
  std::string module;  // "FAB0001"
  std::size_t header = 0;
  std::size_t last = 0;
  std::vector<OutlineRecord> records;
};

// What fab-set's run did at each line of a settings text, up to its stop.
struct SettingsView {
  struct Line {
    compiler::LineKind kind = compiler::LineKind::kPassedOver;
    bool blank = false;        // empty once normalised
    std::int32_t module = -1;  // the module open after the line, -1 for none
    bool switches = false;     // a header that switched to its module
    bool record = false;       // a parameter line that wrote `bytes`
    compiler::ParameterRecord bytes;
    std::int64_t opened = -1;  // a switching header: where its module was opened before, or -1
    std::string entry;         // a switching header: its module list entry
  };
  std::vector<Line> lines;  // one a line up to the stop (the stop's line included)
  // Where the run stops (0-based), -1 when it reads every line; why, in
  // the words of check's error, and with which status.
  std::int64_t stop = -1;
  std::string stopMessage;
  int status = 0;
  std::vector<OutlineSection> sections;
};

// Runs fab-set's run over `text` (detached: no file is looked at) and
// returns what it did. Never throws but for lack of memory.
SettingsView viewOf(std::string_view text);

// Returns a record's four bytes as "01 02 03 04", as the CFG file holds them.
std::string hexBytes(const std::array<std::uint8_t, 4>& bytes);

}  // namespace fabset::fabcfg
