// Writes fab9021.inc, the include file that the project's framework file
// (fab-NOVA.inc) reads: a banner, the base include line, one include line per
// module switch and, after a complete run, the closing section. Every line
// ends with CR LF; the Cyrillic texts are in the Windows-1251 code page.
#pragma once

#include <filesystem>
#include <string_view>

#include "fileio/file_slot.h"

namespace fabset::compiler {

class IncludeFileWriter {
 public:
  // Writes into `slot`, which it does not own.
  explicit IncludeFileWriter(fileio::FileSlot& slot) : slot_(slot) {}

  // Creates (or replaces) the file at `path` in the slot and writes the
  // banner and the base include line. Throws RunFailure (cannot create,
  // write failed).
  void begin(const std::filesystem::path& path);

  // Writes the include line of a module; `lowerName` is its seven-character
  // name in lower case. Throws RunFailure (write failed).
  void addModuleInclude(std::string_view lowerName);

  // Writes the closing section: the module array line, made of
  // `moduleListText` and " ] def", and the fixed definitions. Throws
  // RunFailure (write failed).
  void finish(std::string_view moduleListText);

 private:
  void writeLine(std::string_view text);

  fileio::FileSlot& slot_;
};

}  // namespace fabset::compiler
