/*
 * Decodes arguments as UTF-8, where Windows' own path constructor assumes a code page.
 */
#include "fabcfg/command_line.h"

namespace fabset::fabcfg {

std::filesystem::path argumentPath(const std::string& argument) {
  return std::filesystem::u8path(argument);
}

}  // namespace fabset::fabcfg
