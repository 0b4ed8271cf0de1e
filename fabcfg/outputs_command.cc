#include "fabcfg/outputs_command.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/settings_compiler.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/include_lines.h"
#include "fabcfg/private_directory.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;

namespace {

// A name as make reads it in a rule: blanks, "#" and "$" escaped.
std::string forMake(const std::string& name) {
  std::string escaped;
  for (char c : name) {
    if (c == ' ' || c == '\t' || c == '#' || c == '\\') escaped.push_back('\\');
    if (c == '$') escaped.push_back('$');
    escaped.push_back(c);
  }
  return escaped;
}

}  // namespace

int listOutputs(const fs::path& settingsPath, bool depfile, std::ostream& out, std::ostream& err) {
  const PrivateDirectory scratch;
  app::SettingsCompiler compiler(settingsPath, scratch.path());
  const int status = static_cast<int>(compiler.run());

  // The files the run left, in the order it made them: the include file,
  // then the modules as its include lines name them; a CFG file that a
  // failed switch made has no include line, and comes last.
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    left.insert(entry.path().filename().u8string());
  }
  std::vector<std::string> outputs;
  const std::string include(app::kIncludeFileName);
  if (left.erase(include) > 0) {
    outputs.push_back(include);
    std::ifstream in(scratch.path() / include, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& module : readIncludedModules(bytes).modules) {
      if (left.erase(module + ".CFG") > 0) outputs.push_back(module + ".CFG");
    }
  }
  outputs.insert(outputs.end(), left.begin(), left.end());

  if (status == static_cast<int>(textops::ExitStatus::kSettingsUnreadable)) {
    err << settingsPath.u8string() << ": error: " << openFailureMessage(settingsPath) << '\n';
  } else if (status != 0) {
    err << settingsPath.u8string() << ": error: fab-set stops with status " << status
        << " (fab-cfg check tells why); the outputs of that run are listed\n";
  }
  if (depfile) {
    if (outputs.empty()) return status;
    for (std::size_t i = 0; i < outputs.size(); ++i)
      out << (i > 0 ? " " : "") << forMake(outputs[i]);
    out << ": " << forMake(settingsPath.u8string()) << '\n';
  } else {
    for (const std::string& output : outputs) out << output << '\n';
  }
  return status;
}

}  // namespace fabset::fabcfg
