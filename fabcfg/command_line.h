// What every fab-cfg command's command line shares. Each command declares
// its options on its own subcommand of the command-line parser (CLI11) and
// hands back what runs it once they are parsed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace fabset::fabcfg {

// Runs a command whose options were parsed; returns its exit status.
using CommandRun = std::function<int()>;

// Declares a command's options on `command`; returns what runs it.
using CommandDeclaration = CommandRun (*)(CLI::App& command);

// Returns the path that a UTF-8 argument names, whatever the platform.
// Never throws but for lack of memory.
std::filesystem::path argumentPath(const std::string& argument);

// Returns the number of letters to insert, remove or change to make `a`
// into `b`, for a "did you mean". Never throws but for lack of memory.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace fabset::fabcfg
