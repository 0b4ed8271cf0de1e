// The format of fab9021.inc, the include file that the project's framework
// file (fab-NOVA.inc) reads: its name, its fixed lines, and the form of its
// module include lines. The writer, fab-cfg and the fuzzer all take them
// from here. Every line ends with CR LF; the Cyrillic texts are in the
// Windows-1251 code page.
#pragma once

#include <cstddef>
#include <string_view>

namespace fabset::compiler {

// Where a run writes it: the output directory.
inline constexpr std::string_view kIncludeFileName = "fab9021.inc";

// Every line's end.
inline constexpr std::string_view kLineEnd = "\r\n";

inline constexpr std::string_view kStarRule =
    "% ***********************************************************";

// The Cyrillic lines are Windows-1251 bytes; the comment above each gives its text.
inline constexpr std::string_view kBanner[] = {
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

inline constexpr std::string_view kBaseIncludeLine = "\t %% include fab0000.inc ";
// A module's include line: the start, its seven-character name in lower
// case ("fab0001"), the end.
inline constexpr std::string_view kModuleIncludeStart = "\t %% include ";
inline constexpr std::string_view kModuleIncludeEnd = ".inc ";
inline constexpr std::size_t kModuleIncludeLineLength =
    kModuleIncludeStart.size() + 7 + kModuleIncludeEnd.size();

// "заглушка" (stub), "реестр подключенных панелей" (registry of connected
// panels) and "флаг" (flag) in Windows-1251.
#define FABSET_STUB "\xE7\xE0\xE3\xEB\xF3\xF8\xEA\xE0"
#define FABSET_PANELS                                                          \
  "\xF0\xE5\xE5\xF1\xF2\xF0 \xEF\xEE\xE4\xEA\xEB\xFE\xF7\xE5\xED\xED\xFB\xF5 " \
  "\xEF\xE0\xED\xE5\xEB\xE5\xE9"
#define FABSET_FLAG "\xF4\xEB\xE0\xE3"

// The closing section: the rule that ends the include lines, a line of one
// blank, the module array line, then these definitions.
inline constexpr std::string_view kClosingRule = "% ------------------------";
inline constexpr std::string_view kBlankLine = " ";
// The module array line: its start, the entries (" 0x000A" each), its end.
inline constexpr std::string_view kModuleArrayStart = "/s.fab.mod.arr [ 0x0";
inline constexpr std::string_view kModuleArrayEnd = " ] def";

// The lines after the module array line. The blanks inside the
// definitions line up their comments in the framework's sources: keep them.
inline constexpr std::string_view kDefinitions[] = {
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

}  // namespace fabset::compiler
