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

ParameterParts locateParameterParts(std::string_view line) {
  return {textops::findText(2, line, ":"), textops::findText(2, line, "="),
          textops::findText(2, line, "#")};
}

}  // namespace fabset::compiler
