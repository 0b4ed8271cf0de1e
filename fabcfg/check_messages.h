// The words of check's warnings of what the reading of a line noted: one
// entry a trap, with the warning it is told as and its message, made of
// what the reading found and stores.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/reading_notes.h"
#include "compiler/settings_reading.h"
#include "fabcfg/warning_catalogue.h"

namespace fabset::fabcfg {

// The line a note was made of.
struct NotedLine {
  const compiler::LineReading& reading;  // with its notes
  std::string_view raw;                  // as it stands in the file
  std::int32_t module;                   // the module open after it, -1 for none
};

// Returns the warning a trap is told as. Never throws.
Warning warningOfTrap(compiler::Trap trap);

// Returns the message of `note`, made of the line `line`: what it stores,
// and what to write. Never throws but for lack of memory.
std::string noteMessage(const compiler::ReadingNote& note, const NotedLine& line);

// Returns the name of the character that starts at text[i], for a message:
// "a blank", "\"G\"", "the invisible U+2060 WORD JOINER", or its code point
// (or byte) for one outside ASCII. Never throws but for lack of memory.
std::string characterName(std::string_view text, std::size_t i);

}  // namespace fabset::fabcfg
