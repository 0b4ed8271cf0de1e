/*
 * Converts between character positions and byte offsets by walking the line one UTF-8 sequence at
 * a time; positions counted in bytes are only clamped to its length.
 */
#include "fabcfg/text_positions.h"

#include <algorithm>

#include "fabcfg/diagnostic.h"

namespace fabset::fabcfg {

namespace {

// The length of the UTF-8 sequence at `text[i]`, or 1 for a byte of none.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
  // At least 1, so that the loops below always advance.
  return std::max<std::size_t>(utf8Length(text, i), 1);
}

}  // namespace

std::size_t byteOffset(std::string_view line, std::size_t character, bool utf16) {
  if (!utf16) return character < line.size() ? character : line.size();
  std::size_t units = 0, i = 0;
  while (i < line.size() && units < character) {
    const std::size_t length = sequenceLength(line, i);
    // A four-byte sequence is a surrogate pair: character 1, inside a leading one, gives offset 4.
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return i;
}

std::size_t characterOffset(std::string_view line, std::size_t bytes, bool utf16) {
  if (bytes > line.size()) bytes = line.size();
  if (!utf16) return bytes;
  std::size_t units = 0;
  for (std::size_t i = 0; i < bytes;) {
    const std::size_t length = sequenceLength(line, i);
    // Where `bytes` ends inside a sequence, the whole sequence is counted.
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

}  // namespace fabset::fabcfg
