/*
 * Runs the compiler over one settings source and sorts its exit status: unreadable input gives a
 * message and false, other failures still count as a finished run.
 */
#include "fabcfg/detached_run.h"

#include "fabcfg/command_line.h"
#include "fabcfg/diagnostic.h"
#include "textops/run_failure.h"

namespace fabset::fabcfg {

bool runDetached(const std::string& command, const std::string& file, app::RunOptions options,
                 const std::string* text, std::string& stop, std::ostream& err) {
  // A given text wins over the name, so "-" with a text leaves standard input alone.
  const bool standardInput = file == "-" && text == nullptr;
  app::SettingsCompiler compiler(argumentPath(file), {}, std::move(options));
  if (standardInput) compiler.useStandardInput();
  if (text != nullptr) compiler.useSettingsText(*text);
  const textops::ExitStatus status = compiler.run();
  if (status == textops::ExitStatus::kSettingsUnreadable) {
    err << "fab-cfg " << command << ": " << (standardInput ? "<stdin>" : file) << ": "
        << (standardInput ? "cannot read standard input" : openFailureMessage(argumentPath(file)))
        << '\n';
    return false;
  }
  // An observer may have set `stop` during run(), as diff's does with the line number; that fuller
  // reason is kept.
  if (status != textops::ExitStatus::kSuccess && stop.empty()) {
    stop = "fab-set stops with status " + std::to_string(static_cast<int>(status));
  }
  return true;
}

}  // namespace fabset::fabcfg
