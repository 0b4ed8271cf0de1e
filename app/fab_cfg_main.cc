// fab-cfg: fab-set's companion for people. "check" tells why a run would
// stop, and what looks like a mistake; "dump" shows what a CFG file holds.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/settings_check.h"
#include "app/settings_compiler.h"

namespace {

constexpr int kUsageError = 64;     // EX_USAGE
constexpr int kInternalError = 70;  // EX_SOFTWARE

constexpr const char* kUsage =
    "usage: fab-cfg check [SETTINGS]     compile as fab-set would, leaving no file behind,\n"
    "                                    and tell why it stops (default: Settings.txt)\n"
    "       fab-cfg dump FILE.CFG...     print a CFG file's records as parameter lines\n"
    "       fab-cfg --help | --version\n";

template <typename Char>
int runCommand(int argc, Char** argv) {
  using fabset::app::ArgumentText;
  // The program name is skipped; with argc 0 the range is empty instead of starting past its end.
  std::vector<ArgumentText> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Both sides become paths, so one narrow literal compares with char and wchar_t arguments alike.
  // The size test comes first, so an argument that is not there matches nothing.
  const auto is = [&](std::size_t i, const char* word) {
    return arguments.size() > i &&
           std::filesystem::path(arguments[i]) == std::filesystem::path(word);
  };
  if (is(0, "--help") || is(0, "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (is(0, "--version")) {
    std::cout << "fab-cfg " FAB_SET_VERSION "\n";
    return 0;
  }
  if (is(0, "check")) {
    // Everything after "check" becomes one path, joined with blanks: check My Settings.txt needs
    // no quotes, and check alone means Settings.txt.
    const std::vector<ArgumentText> rest(arguments.begin() + 1, arguments.end());
    return fabset::app::checkSettings(fabset::app::settingsPathFromArguments(rest), std::cout,
                                      std::cerr);
  }
  // A "dump" with no file named falls through to the usage text and status 64.
  if (is(0, "dump") && arguments.size() > 1) {
    const std::vector<std::filesystem::path> files(arguments.begin() + 1, arguments.end());
    return fabset::app::dumpConfigFiles(files, std::cout, std::cerr);
  }
  std::cerr << kUsage;
  return kUsageError;
}

template <typename Char>
int runTool(int argc, Char** argv) {
  // What the commands do not turn into a status of their own, such as finding no temporary
  // directory for "check", ends here as a message and status 70.
  try {
    return runCommand(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "fab-cfg: " << error.what() << '\n';
    return kInternalError;
  }
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return runTool(argc, argv); }
#else
int main(int argc, char** argv) { return runTool(argc, argv); }
#endif
