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

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "app/settings_compiler.h"
#include "compiler/module_section_tracker.h"
#include "fabcfg/check_command.h"
#include "fabcfg/dump_command.h"
#include "fabcfg/outputs_command.h"
#include "fabcfg/settings_warnings.h"
#include "textops/text_ops.h"

namespace {

using fabset::app::ArgumentText;
using Arguments = std::vector<ArgumentText>;

constexpr int kUsageError = 64;     // EX_USAGE
constexpr int kInternalError = 70;  // EX_SOFTWARE
constexpr int kOutputError = 74;    // EX_IOERR

int check(const Arguments& arguments);
int dump(const Arguments& arguments);
int outputs(const Arguments& arguments);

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
     check},
    {"dump", "[[--module=FAB0001] FILE.CFG | DIRECTORY]...",
     "print the records of CFG files as parameter lines, or a directory of fab-set's\n"
     "outputs as one settings file that gives them back",
     dump},
    {"outputs", "[--depfile] [SETTINGS]",
     "print the names of the files fab-set creates (default: Settings.txt),\n"
     "or a make rule naming them",
     outputs},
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

std::string text(const ArgumentText& argument) {
  return std::filesystem::path(argument).u8string();
}

bool isTerminal(std::FILE* stream) {
#ifdef _WIN32
  // Windows consoles take ANSI colours only when asked to: none by default.
  (void)stream;
  return false;
#else
  return ::isatty(::fileno(stream)) != 0;
#endif
}

// The options of a command that takes a settings path: the words that start
// with "--" before it, up to a "--" that ends them. Returns them, and leaves
// in `rest` the words that name the settings file.
std::vector<std::string> leadingOptions(const Arguments& arguments, Arguments& rest) {
  std::vector<std::string> options;
  std::size_t first = 0;
  for (; first < arguments.size(); ++first) {
    const std::string argument = text(arguments[first]);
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

int check(const Arguments& arguments) {
  fabset::fabcfg::CheckOptions options;
  std::string colour = "auto";
  Arguments rest;
  for (const std::string& argument : leadingOptions(arguments, rest)) {
    if (argument == "--format=json" || argument == "--format=text") {
      options.json = argument == "--format=json";
    } else if (argument == "--color=auto" || argument == "--color=always" ||
               argument == "--color=never") {
      colour = argument.substr(8);
    } else if (argument.rfind("--no-warn=", 0) == 0) {
      const std::string name = argument.substr(10);
      bool known = false;
      for (std::string_view warning : fabset::fabcfg::warningNames())
        known = known || warning == name;
      if (!known) return usageError("no warning is named \"" + name + "\"");
      options.silenced.insert(name);
    } else {
      return usageError("check has no option " + argument + " (a file of that name: check -- " +
                        argument + ")");
    }
  }
  // NO_COLOR (https://no-color.org) and a dumb terminal turn automatic colour off.
  const char* noColour = std::getenv("NO_COLOR");
  const char* terminal = std::getenv("TERM");
  options.colour =
      colour == "always" || (colour == "auto" && isTerminal(stderr) && !(noColour && *noColour) &&
                             !(terminal && std::string(terminal) == "dumb"));
  return fabset::fabcfg::checkSettings(fabset::app::settingsPathFromArguments(rest), options,
                                       std::cout, std::cerr);
}

int dump(const Arguments& arguments) {
  std::vector<fabset::fabcfg::DumpItem> items;
  std::string module;
  for (const ArgumentText& argument : arguments) {
    const std::string word = text(argument);
    if (word.rfind("--module=", 0) == 0) {
      module = fabset::textops::toUpperText(word.substr(9));
      if (fabset::compiler::moduleNumberOfName(module) < 0 || module.size() != 7) {
        return usageError("--module needs a module name such as FAB0001, not \"" + word.substr(9) +
                          "\"");
      }
      continue;
    }
    items.push_back({std::filesystem::path(argument), module});
    module.clear();
  }
  if (items.empty()) return usageError("dump needs CFG files or a directory");
  if (!module.empty()) return usageError("--module must come before its file");
  return fabset::fabcfg::dumpConfigFiles(items, std::cout, std::cerr);
}

int outputs(const Arguments& arguments) {
  bool depfile = false;
  Arguments rest;
  for (const std::string& argument : leadingOptions(arguments, rest)) {
    if (argument != "--depfile") return usageError("outputs has no option " + argument);
    depfile = true;
  }
  return fabset::fabcfg::listOutputs(fabset::app::settingsPathFromArguments(rest), depfile,
                                     std::cout, std::cerr);
}

template <typename Char>
int runCommand(int argc, Char** argv) {
  const Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (arguments.empty()) return usageError("no command");
  const std::string name = text(arguments[0]);
  if (name == "--help" || name == "-h") {
    printUsage(std::cout);
    return 0;
  }
  if (name == "--version") {
    std::cout << "fab-cfg " FAB_SET_VERSION "\n";
    return 0;
  }
  for (const Command& command : kCommands) {
    if (name == command.name) return command.run(Arguments(arguments.begin() + 1, arguments.end()));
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
