#include "fabcfg/command_line.h"

namespace fabset::fabcfg {

std::string argumentText(const ArgumentText& argument) {
  return std::filesystem::path(argument).u8string();
}

std::vector<std::string> leadingOptions(const Arguments& arguments, Arguments& rest) {
  std::vector<std::string> options;
  std::size_t first = 0;
  for (; first < arguments.size(); ++first) {
    const std::string argument = argumentText(arguments[first]);
    if (argument == "--") {
      ++first;
      break;
    }
    if (argument.rfind("--", 0) != 0) break;
    options.push_back(argument);
  }
  rest.assign(arguments.begin() + static_cast<std::ptrdiff_t>(first), arguments.end());
  return options;
}

}  // namespace fabset::fabcfg
