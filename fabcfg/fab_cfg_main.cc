// fab-cfg: fab-set's companion for people and tools. One table names its
// commands; the help and the dispatch both come from it, and each command
// declares its options in its own file pair beside this one.
#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fabcfg/check_command.h"
#include "fabcfg/command_line.h"
#include "fabcfg/diff_command.h"
#include "fabcfg/dump_command.h"
#include "fabcfg/explain_command.h"
#include "fabcfg/format_command.h"
#include "fabcfg/lsp_server.h"
#include "fabcfg/outputs_command.h"
#include "fabcfg/table_command.h"
#include "textops/run_failure.h"

namespace {

using fabset::fabcfg::CommandDeclaration;
using fabset::fabcfg::CommandRun;

using fabset::textops::exitCode;
using fabset::textops::ExitStatus;

struct Command {
  const char* name;
  const char* summary;
  CommandDeclaration declare;
};

const Command kCommands[] = {
    {"check",
     "compile as fab-set would, leaving no file behind, and tell every mistake: why it stops and "
     "what looks wrong",
     fabset::fabcfg::declareCheckCommand},
    {"dump",
     "print CFG files as parameter lines, or a directory of fab-set's outputs as one settings "
     "file that gives them back",
     fabset::fabcfg::declareDumpCommand},
    {"outputs", "print the names of the files fab-set creates, or a make rule naming them",
     fabset::fabcfg::declareOutputsCommand},
    {"diff",
     "tell what changes in the configuration between two settings files, output directories "
     "or CFG files",
     fabset::fabcfg::declareDiffCommand},
    {"format",
     "give settings files one layout, without changing a byte of what fab-set makes of them",
     fabset::fabcfg::declareFormatCommand},
    {"table",
     "show many settings files (a project's variants) in one table: a row per module and tag, "
     "with its names and each file's value",
     fabset::fabcfg::declareTableCommand},
    {"explain",
     "tell what a warning or an error catches: an example, what it stores, what to write instead",
     fabset::fabcfg::declareExplainCommand},
    {"lsp",
     "serve an editor over standard input and output (Language Server Protocol): diagnostics "
     "as you type, what a line becomes, quick fixes",
     fabset::fabcfg::declareLspCommand},
};

// Returns false, with a message, when what was written to standard output
// did not all reach it (a full disk, a closed pipe or stream): a build that
// reads a depfile or a listing must never get an empty one with status 0.
bool standardOutputWritten() {
  std::cout.flush();
  const bool ok = std::cout.good() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  if (!ok) {
    const int error = errno;
    std::cerr << "fab-cfg: cannot write to standard output"
              << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
  }
  return ok;
}

// Parses the arguments (UTF-8) and runs the command they name.
int runCommand(std::vector<std::string> arguments) {
  CLI::App app{
      "fab-cfg: fab-set's companion. It tells why a run stops, names the files a run "
      "creates and shows what CFG files hold.",
      "fab-cfg"};
  app.set_version_flag("--version", "fab-cfg " FAB_SET_VERSION);
  app.require_subcommand(1, 1);
  app.footer("Run 'fab-cfg COMMAND --help' for a command's options.");
  std::vector<std::pair<CLI::App*, CommandRun>> runs;
  for (const Command& command : kCommands) {
    CLI::App* sub = app.add_subcommand(command.name, command.summary);
    runs.emplace_back(sub, command.declare(*sub));
  }
  // A first word that is no option must name a command.
  if (!arguments.empty() && !arguments.front().empty() && arguments.front()[0] != '-') {
    bool known = false;
    const char* nearest = nullptr;
    std::size_t nearestDistance = 3;  // a slip of at most two letters
    for (const Command& command : kCommands) {
      known = known || arguments.front() == command.name;
      const std::size_t distance = fabset::fabcfg::editDistance(arguments.front(), command.name);
      if (distance < nearestDistance) {
        nearest = command.name;
        nearestDistance = distance;
      }
    }
    if (!known) {
      std::cerr << "fab-cfg: no command is named \"" << arguments.front() << "\""
                << (nearest != nullptr ? std::string("; did you mean \"") + nearest + "\"?" : "")
                << "\nRun 'fab-cfg --help' for the commands.\n";
      return exitCode(ExitStatus::kUsage);
    }
  }
  // CLI11 takes the words last first.
  std::reverse(arguments.begin(), arguments.end());
  try {
    app.parse(arguments);
    for (const auto& [sub, run] : runs) {
      if (sub->parsed()) return run();
    }
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << app.help("", CLI::AppFormatMode::All);
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << "fab-cfg " FAB_SET_VERSION "\n";
    return 0;
  } catch (const CLI::ParseError& error) {
    // A short word on what is wrong, and where the whole usage is.
    std::string where = "fab-cfg";
    for (const auto& [sub, run] : runs) {
      if (sub->parsed()) where += " " + sub->get_name();
    }
    std::cerr << where << ": " << error.what() << "\nRun '" << where
              << " --help' for more information.\n";
    return exitCode(ExitStatus::kUsage);
  }
  return exitCode(ExitStatus::kUsage);
}

template <typename Char>
int runTool(int argc, Char** argv) {
  int status = exitCode(ExitStatus::kInternal);
  try {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.push_back(std::filesystem::path(argv[i]).u8string());
    status = runCommand(std::move(arguments));
  } catch (const std::exception& error) {
    std::cerr << "fab-cfg: " << error.what() << '\n';
  } catch (const fabset::textops::RunFailure& failure) {
    // A file the command needed could not be read or written.
    std::cerr << "fab-cfg: a file could not be read or written\n";
    status = static_cast<int>(failure.status);
  }
  // A lost output overrides any status: the reader has nothing to go on.
  errno = 0;
  // Standard output that cannot be written is an output that failed.
  if (!standardOutputWritten()) return exitCode(ExitStatus::kWriteFailed);
  return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return runTool(argc, argv); }
#else
int main(int argc, char** argv) { return runTool(argc, argv); }
#endif
