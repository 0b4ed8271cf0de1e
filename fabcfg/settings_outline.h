// A settings file as an editor shows it: its module sections and the
// records in them, for the language server's symbols and folding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/line_reader.h"
#include "compiler/settings_reading.h"

namespace fabset::fabcfg {

using compiler::splitLines;

// The lines of a document, each read as fab-set reads it, one at a time:
// the reading at() returns holds until the next call.
class DocumentReadings {
 public:
  // `lines` must outlive the readings.
  explicit DocumentReadings(const std::vector<std::string_view>& lines) : lines_(lines) {}
  // Returns line `index` read. Never throws but for lack of memory.
  const compiler::LineReading& at(std::size_t index);

 private:
  const std::vector<std::string_view>& lines_;
  compiler::LineReading reading_;
  std::string storage_, scratch_;
};

// One record of a module section: its line (0-based) and bytes.
struct OutlineRecord {
  std::size_t line = 0;
  std::string label;  // ":tag:name" as written
  std::array<std::uint8_t, 4> bytes{};
};

// A module section, from the header that switches to it up to the line
// before the next switch (or the end).
struct OutlineSection {
  std::string module;  // "FAB0001"
  std::size_t header = 0;
  std::size_t last = 0;
  std::vector<OutlineRecord> records;
};

struct Outline {
  std::vector<OutlineSection> sections;
};

// Returns the sections of the lines, as fab-set switches modules; lines whose
// encoding fails give no record. Never throws but for lack of memory.
Outline outlineOf(const std::vector<std::string_view>& lines);

// Returns a record's four bytes as "01 02 03 04", as the CFG file holds them.
std::string hexBytes(const std::array<std::uint8_t, 4>& bytes);

}  // namespace fabset::fabcfg
