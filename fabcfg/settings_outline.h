// A settings file as an editor shows it: its lines, its module sections and
// the records in them, and what a line means to fab-set, in words. The
// language server's hover, symbols, folding and quick fixes come from here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/line_reader.h"

namespace fabset::fabcfg {

using compiler::splitLines;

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

// Returns what line `index` of `lines` means to fab-set, in Markdown: for a
// parameter line the tag and value as read, the record's four bytes and the
// CFG file they go to; for a module header the CFG file, the include line
// and the module list entry, with the reason when it surprises, and whether
// the module's earlier records are dropped. Empty for other lines. Never
// throws but for lack of memory.
std::string describeLine(const std::vector<std::string_view>& lines, std::size_t index);

// The byte offset in `line` of character `character`, counted in UTF-16
// code units (`utf16`) or in bytes; past the end, the line's length.
std::size_t byteOffset(std::string_view line, std::size_t character, bool utf16);

// The character count, in UTF-16 code units or bytes, of `line`'s first
// `bytes` bytes. Bytes that are no UTF-8 count one unit each.
std::size_t characterOffset(std::string_view line, std::size_t bytes, bool utf16);

}  // namespace fabset::fabcfg
