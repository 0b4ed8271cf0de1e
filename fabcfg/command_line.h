// What every fab-cfg command's option parsing shares: the arguments as the
// system gives them, and the usage error that main() reports.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace fabset::fabcfg {

// Arguments as the system gives them: wide on Windows, so that any letters
// pass.
using ArgumentText = std::filesystem::path::string_type;
using Arguments = std::vector<ArgumentText>;

// Thrown by a command's option parsing for words it cannot take; main()
// reports `why` with the usage and exits with 64.
struct UsageError {
  std::string why;
};

// Returns an argument as UTF-8 text. Never throws but for lack of memory.
std::string argumentText(const ArgumentText& argument);

// Returns the options of a command that takes a settings path: the words
// that start with "--" before it, up to a "--" that ends them, and leaves in
// `rest` the words that name the settings file. Never throws but for lack
// of memory.
std::vector<std::string> leadingOptions(const Arguments& arguments, Arguments& rest);

}  // namespace fabset::fabcfg
