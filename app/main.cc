// fab-set: compiles a settings file into fab9021.inc and the modules' CFG
// files. Its one argument text, all arguments joined with blanks, is the
// settings path (Settings.txt without one). It prints nothing.
#include <exception>
#include <vector>

#include "app/settings_compiler.h"

namespace {

// EX_SOFTWARE: the tool itself could not go on (out of memory, say).
constexpr int kInternalError = 70;

template <typename Char>
int runTool(int argc, Char** argv) {
  try {
    std::vector<fabset::app::ArgumentText> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    fabset::app::SettingsCompiler compiler(fabset::app::settingsPathFromArguments(arguments));
    return static_cast<int>(compiler.run());
  } catch (const std::exception&) {
    return kInternalError;
  }
}

}  // namespace

#ifdef _WIN32
// Wide arguments, so that paths with any letters open.
int wmain(int argc, wchar_t** argv) { return runTool(argc, argv); }
#else
int main(int argc, char** argv) { return runTool(argc, argv); }
#endif
