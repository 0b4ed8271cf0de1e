/*
 * Recovers the list of included modules from an include file's text by finding the base include
 * line and walking the fixed-length lines after it until the closing rule, or until a line of
 * another shape or without an end stops it.
 */
#include "fabcfg/include_lines.h"

#include "compiler/include_file_format.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

IncludedModules readIncludedModules(std::string_view bytes) {
  IncludedModules result;
  // The base include line ends the banner; the include lines follow it.
  using namespace compiler;
  const std::size_t base = bytes.find(std::string(kBaseIncludeLine) + std::string(kLineEnd));
  if (base == std::string_view::npos) return result;
  std::size_t at = base + kBaseIncludeLine.size() + kLineEnd.size();
  while (at < bytes.size()) {
    const std::size_t end = bytes.find(kLineEnd, at);
    if (end == std::string_view::npos) break;
    const std::string_view line = bytes.substr(at, end - at);
    if (line == kClosingRule) {
      result.complete = true;
      break;
    }
    // The length is tested first, so the two substr calls stay within the line. Stopping here
    // leaves complete false but keeps the modules read so far.
    if (line.size() != kModuleIncludeLineLength ||
        line.substr(0, kModuleIncludeStart.size()) != kModuleIncludeStart ||
        line.substr(line.size() - kModuleIncludeEnd.size()) != kModuleIncludeEnd) {
      break;
    }
    result.modules.push_back(textops::toUpperText(line.substr(kModuleIncludeStart.size(), 7)));
    at = end + kLineEnd.size();
  }
  return result;
}

}  // namespace fabset::fabcfg
