// fab-cfg: fab-set's companion for people and tools. One table names its
// commands; the usage text and the dispatch both come from it, and each
// command lives in its own file pair beside this one.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "fabcfg/check_command.h"
#include "fabcfg/command_line.h"
#include "fabcfg/dump_command.h"
#include "fabcfg/outputs_command.h"
#include "textops/run_failure.h"

namespace {

using fabset::fabcfg::Arguments;
using fabset::fabcfg::ArgumentText;

constexpr int kUsageError = 64;     // EX_USAGE
constexpr int kInternalError = 70;  // EX_SOFTWARE
constexpr int kOutputError = 74;    // EX_IOERR

struct Command {
  const char* name;
  const char* synopsis;
  const char* summary;
  int (*run)(const Arguments& arguments);
};

const Command kCommands[] = {
    {"check", "[--format=text|json] [--color=auto|always|never] [--no-warn=NAME]... [SETTINGS]",
     "compile as fab-set would, leaving no file behind, and tell why it stops\n"
     "and what looks like a mistake (default: Settings.txt)",
     fabset::fabcfg::checkCommand},
    {"dump", "[[--module=FAB0001] FILE.CFG | DIRECTORY]...",
     "print the records of CFG files as parameter lines, or a directory of fab-set's\n"
     "outputs as one settings file that gives them back",
     fabset::fabcfg::dumpCommand},
    {"outputs", "[--depfile] [SETTINGS]",
     "print the names of the files fab-set creates (default: Settings.txt),\n"
     "or a make rule naming them",
     fabset::fabcfg::outputsCommand},
};

void printUsage(std::ostream& out) {
  out << "usage: fab-cfg COMMAND [ARGUMENTS]\n       fab-cfg --help | --version\n\ncommands:\n";
  for (const Command& command : kCommands) {
    out << "  " << command.name << ' ' << command.synopsis << '\n';
    std::string summary = command.summary;
    for (std::size_t from = 0; from < summary.size();) {
      const std::size_t end = summary.find('\n', from);
      out << "      " << summary.substr(from, end - from) << '\n';
      from = end == std::string::npos ? summary.size() : end + 1;
    }
  }
}

int usageError(const std::string& why) {
  std::cerr << "fab-cfg: " << why << "\n\n";
  printUsage(std::cerr);
  return kUsageError;
}

template <typename Char>
int runCommand(int argc, Char** argv) {
  const Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.empty()) return usageError("no command");
  const std::string name = fabset::fabcfg::argumentText(arguments[0]);
  if (name == "--help" || name == "-h") {
    printUsage(std::cout);
    return 0;
  }
  if (name == "--version") {
    std::cout << "fab-cfg " FAB_SET_VERSION "\n";
    return 0;
  }
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    try {
      return command.run(Arguments(arguments.begin() + 1, arguments.end()));
    } catch (const fabset::fabcfg::UsageError& error) {
      return usageError(error.why);
    }
  }
  return usageError("no command is named \"" + name + "\"");
}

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

template <typename Char>
int runTool(int argc, Char** argv) {
  int status = kInternalError;
  try {
    status = runCommand(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "fab-cfg: " << error.what() << '\n';
  } catch (const fabset::textops::RunFailure& failure) {
    // A file the command needed could not be read or written.
    std::cerr << "fab-cfg: a file could not be read or written\n";
    status = static_cast<int>(failure.status);
  }
  // A lost output overrides any status: the reader has nothing to go on.
  errno = 0;
  if (!standardOutputWritten()) return kOutputError;
  return status;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return runTool(argc, argv); }
#else
int main(int argc, char** argv) { return runTool(argc, argv); }
#endif
