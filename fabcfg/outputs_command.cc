#include "fabcfg/outputs_command.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/settings_compiler.h"
#include "fabcfg/diagnostic.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;

namespace {

// Returns `name` as make reads it in a rule ("" when make cannot express it:
// a newline ends any rule). Blanks, "#", ":" and "%" take a backslash, as do
// the backslashes before a blank or "#"; "$" is doubled.
std::string forMake(const std::string& name) {
  std::string escaped;
  std::size_t backslashes = 0;
  for (char c : name) {
    if (c == '\n' || c == '\r') return "";
    if (c == ' ' || c == '\t' || c == '#') {
      escaped.append(backslashes, '\\');
      escaped.push_back('\\');
    } else if (c == ':' || c == '%') {
      escaped.push_back('\\');
    } else if (c == '$') {
      escaped.push_back('$');
    }
    backslashes = c == '\\' ? backslashes + 1 : 0;
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace

int listOutputs(const fs::path& settingsPath, bool depfile, std::ostream& out, std::ostream& err) {
  const std::string settingsName = settingsPath.u8string();
  const std::string settingsRule = forMake(settingsName);
  if (depfile && settingsRule.empty()) {
    err << "fab-cfg: the settings file name \"" << settingsName
        << "\" holds a line break, which a make rule cannot name\n";
    return textops::exitCode(textops::ExitStatus::kUsage);
  }
  // A run that only compares, in the working directory where fab-set puts
  // its outputs: it names the files as a run leaves them, creating none.
  // "-" is standard input, as for check (a depfile then names "-").
  const bool standardInput = settingsName == "-";
  app::SettingsCompiler compiler(settingsPath, {}, app::RunKind::kCompare);
  if (standardInput) compiler.useStandardInput();
  const int status = static_cast<int>(compiler.run());
  std::vector<std::string> outputs;
  for (const fileio::PublishedOutput& output : compiler.outputs()) {
    outputs.push_back(output.path.filename().u8string());
  }

  if (status == static_cast<int>(textops::ExitStatus::kSettingsUnreadable)) {
    err << (standardInput ? "<stdin>" : settingsName) << ": error: "
        << (standardInput ? "cannot read standard input" : openFailureMessage(settingsPath))
        << '\n';
  } else if (status != 0) {
    err << settingsName << ": error: fab-set stops with status " << status
        << " (fab-cfg check tells why); the outputs of that run are listed\n";
  }
  if (depfile) {
    if (outputs.empty()) return status;
    for (std::size_t i = 0; i < outputs.size(); ++i)
      out << (i > 0 ? " " : "") << forMake(outputs[i]);
    out << ": " << settingsRule << '\n';
  } else {
    for (const std::string& output : outputs) out << output << '\n';
  }
  return status;
}

CommandRun declareOutputsCommand(CLI::App& command) {
  struct Words {
    bool depfile = false;
    std::string settings{app::kDefaultSettingsName};
  };
  auto words = std::make_shared<Words>();
  command.add_flag("--depfile", words->depfile, "print one make rule: OUTPUTS: SETTINGS");
  command.add_option("SETTINGS", words->settings,
                     "the settings file (default: Settings.txt; - for standard input)");
  return [words]() {
    return listOutputs(argumentPath(words->settings), words->depfile, std::cout, std::cerr);
  };
}

}  // namespace fabset::fabcfg
