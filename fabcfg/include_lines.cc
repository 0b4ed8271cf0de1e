#include "fabcfg/include_lines.h"

#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace {

constexpr std::string_view kBaseInclude = "\t %% include fab0000.inc ";
constexpr std::string_view kIncludeStart = "\t %% include ";
constexpr std::string_view kIncludeEnd = ".inc ";
constexpr std::string_view kClosingRule = "% ------------------------";

}  // namespace

IncludedModules readIncludedModules(std::string_view bytes) {
  IncludedModules result;
  // The base include line ends the banner; the include lines follow it.
  const std::size_t base = bytes.find(std::string(kBaseInclude) + "\r\n");
  if (base == std::string_view::npos) return result;
  std::size_t at = base + kBaseInclude.size() + 2;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string_view::npos) break;
    const std::string_view line = bytes.substr(at, end - at);
    if (line == kClosingRule) {
      result.complete = true;
      break;
    }
    if (line.size() != kIncludeStart.size() + 7 + kIncludeEnd.size() ||
        line.substr(0, kIncludeStart.size()) != kIncludeStart ||
        line.substr(line.size() - kIncludeEnd.size()) != kIncludeEnd) {
      break;
    }
    result.modules.push_back(textops::toUpperText(line.substr(kIncludeStart.size(), 7)));
    at = end + 2;
  }
  return result;
}

}  // namespace fabset::fabcfg
