/*
 * Writes the include file into a slot it shares with its caller. The order of calls makes the
 * file: begin() once, addModuleInclude() per module, then finish(), which leaves the slot open for
 * the caller to close.
 */
#include "compiler/include_file_writer.h"

#include <string>

#include "compiler/include_file_format.h"

namespace fabset::compiler {

void IncludeFileWriter::begin(const std::filesystem::path& path) {
  slot_.open(path);
  for (std::string_view line : kBanner) writeLine(line);
  writeLine(kBaseIncludeLine);
}

void IncludeFileWriter::addModuleInclude(std::string_view lowerName) {
  std::string line;
  line.reserve(kModuleIncludeStart.size() + lowerName.size() + kModuleIncludeEnd.size());
  line.append(kModuleIncludeStart).append(lowerName).append(kModuleIncludeEnd);
  writeLine(line);
}

void IncludeFileWriter::finish(std::string_view moduleListText) {
  writeLine(kClosingRule);
  writeLine(kBlankLine);
  // Goes out without a line end, because kModuleArrayEnd completes the same line.
  slot_.write(moduleListText);
  writeLine(kModuleArrayEnd);
  for (std::string_view line : kDefinitions) writeLine(line);
}

void IncludeFileWriter::writeLine(std::string_view text) {
  slot_.write(text);
  slot_.write(kLineEnd);
}

}  // namespace fabset::compiler
