/*
 * Turns a raw settings line into the text its kind is told from, and finds the separators and
 * invisible characters that the parameter reading and its notes work with.
 */
#include "compiler/settings_line.h"

#include "textops/text_ops.h"

namespace fabset::compiler {

namespace {

std::string_view withoutIndentation(std::string_view line) {
  // Tabs and blanks in the indentation all vanish: tabs become blanks, and
  // leading blanks are dropped.
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return line.substr(start);
}

}  // namespace

std::string_view normaliseLine(std::string_view line, std::string& storage) {
  // Only a tab after the indentation needs a copy.
  const std::string_view rest = withoutIndentation(line);
  const std::size_t tab = rest.find('\t');
  // The result views the caller's `line` here and `storage` otherwise, so it lasts only as long as
  // that text stays unchanged.
  if (tab == std::string_view::npos) return rest;
  storage.assign(rest, 0, tab);
  for (char c : rest.substr(tab)) {
    if (c == '\t') {
      storage.append(2, ' ');
    } else {
      storage.push_back(c);
    }
  }
  return storage;
}

std::size_t invisibleCharacterAt(std::string_view text, std::size_t i) {
  // Past the end a byte reads as 0, which fits no sequence below, so a truncated character gives
  // 0.
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  if (byte(i) == 0xC2 && byte(i + 1) == 0xAD) return 2;
  // U+200B to U+200F.
  if (byte(i) == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) >= 0x8B && byte(i + 2) <= 0x8F) {
    return 3;
  }
  // U+2060 to U+2064.
  if (byte(i) == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xA0 && byte(i + 2) <= 0xA4) {
    return 3;
  }
  if (byte(i) == 0xEF && byte(i + 1) == 0xBB && byte(i + 2) == 0xBF) return 3;
  return 0;
}

ParameterParts locateParameterParts(std::string_view line) {
  // The searches are independent and check no order: ":1=2:3" gives colon 5 and equals 3, which
  // readParameterLine() turns into a failure.
  return {textops::findText(2, line, ":"), textops::findText(2, line, "="),
          textops::findText(2, line, "#")};
}

}  // namespace fabset::compiler
