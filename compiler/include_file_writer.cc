#include "compiler/include_file_writer.h"

#include <string>

namespace fabset::compiler {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

constexpr std::string_view kStarRule =
    "% ***********************************************************";

// The Cyrillic lines are Windows-1251 bytes; the comment above each gives its text.
constexpr std::string_view kBanner[] = {
    kStarRule,
    "% This file was created automatically with FAB-SET.exe,",
    "% during processing SETTINGS.txt",
    "% It's called from fab-NOVA.inc for enabling the programme",
    "% modules in project during compiling",
    "% ----------------------------------------------------------------------------",
    // % Этот файл был создан автоматически с помощью FAB-SET.exe,
    "% \xDD\xF2\xEE\xF2 \xF4\xE0\xE9\xEB \xE1\xFB\xEB \xF1\xEE\xE7\xE4\xE0\xED "
    "\xE0\xE2\xF2\xEE\xEC\xE0\xF2\xE8\xF7\xE5\xF1\xEA\xE8 \xF1 "
    "\xEF\xEE\xEC\xEE\xF9\xFC\xFE FAB-SET.exe,",
    // % во время обработки SETTINGS.txt.
    "% \xE2\xEE \xE2\xF0\xE5\xEC\xFF \xEE\xE1\xF0\xE0\xE1\xEE\xF2\xEA\xE8 SETTINGS.txt.",
    // % Он будет вызван из fab-NOVA.inc для подключения перечис-
    "% \xCE\xED \xE1\xF3\xE4\xE5\xF2 \xE2\xFB\xE7\xE2\xE0\xED \xE8\xE7 fab-NOVA.inc "
    "\xE4\xEB\xFF \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xE8\xFF \xEF\xE5\xF0\xE5\xF7\xE8\xF1-",
    // % ленных модулей во время процесса компиляции проекта
    "% \xEB\xE5\xED\xED\xFB\xF5 \xEC\xEE\xE4\xF3\xEB\xE5\xE9 \xE2\xEE \xE2\xF0\xE5\xEC\xFF "
    "\xEF\xF0\xEE\xF6\xE5\xF1\xF1\xE0 \xEA\xEE\xEC\xEF\xE8\xEB\xFF\xF6\xE8\xE8 "
    "\xEF\xF0\xEE\xE5\xEA\xF2\xE0",
    kStarRule,
    "%",
};

constexpr std::string_view kBaseInclude = "\t %% include fab0000.inc ";
constexpr std::string_view kModuleIncludeStart = "\t %% include ";
constexpr std::string_view kModuleIncludeEnd = ".inc ";

// "заглушка" (stub), "реестр подключенных панелей" (registry of connected
// panels) and "флаг" (flag) in Windows-1251.
#define FABSET_STUB "\xE7\xE0\xE3\xEB\xF3\xF8\xEA\xE0"
#define FABSET_PANELS                                                          \
  "\xF0\xE5\xE5\xF1\xF2\xF0 \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xED\xFB\xF5 " \
  "\xEF\xE0\xED\xE5\xEB\xE5\xE9"
#define FABSET_FLAG "\xF4\xEB\xE0\xE3"

// The closing section, after the module array line. The blanks inside the
// definitions line up their comments in the framework's sources: keep them.
constexpr std::string_view kDefinitions[] = {
    " ",
    "\t /s.do.fabHELP { }  def                      % " FABSET_STUB,
    "\t /s.do.HELP.handle.keyboard {  }  def    % " FABSET_STUB,
    "\t /s.do.HELP.collect.panel.info {  } def  % " FABSET_STUB,
    "\t /s.do.HELP.cfg {  }  def                    % " FABSET_STUB,
    "\t /s.panel.ARR    .undef def              % " FABSET_PANELS,
    "\t /s.panel.get.info false def             % " FABSET_FLAG " ",
    "\t /s.fabHELP.ENTER false def          % " FABSET_FLAG " ",
    "% ----------------------------------------------- fab-set config tool --------",
    " ",
};

#undef FABSET_STUB
#undef FABSET_PANELS
#undef FABSET_FLAG

}  // namespace

void IncludeFileWriter::begin(const std::filesystem::path& path) {
  slot_.open(path);
  for (std::string_view line : kBanner) writeLine(line);
  writeLine(kBaseInclude);
}

void IncludeFileWriter::addModuleInclude(std::string_view lowerName) {
  std::string line;
  line.reserve(kModuleIncludeStart.size() + lowerName.size() + kModuleIncludeEnd.size());
  line.append(kModuleIncludeStart).append(lowerName).append(kModuleIncludeEnd);
  writeLine(line);
}

void IncludeFileWriter::finish(std::string_view moduleListText) {
  writeLine("% ------------------------");
  writeLine(" ");
  slot_.write(moduleListText);
  writeLine(" ] def");
  for (std::string_view line : kDefinitions) writeLine(line);
}

void IncludeFileWriter::writeLine(std::string_view text) {
  slot_.write(text);
  slot_.write(kLineEnd);
}

}  // namespace fabset::compiler
