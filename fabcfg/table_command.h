// fab-cfg table: many settings files (the variants of one project, a file a
// product) in one view: a row per module and tag found in any of them, with
// the names written for it and each file's value as fab-set stores it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fabcfg/command_line.h"
#include "fabcfg/tag_names.h"

namespace fabset::fabcfg {

enum class TableFormat { kText, kCsv, kJson, kMarkdown };

struct TableOptions {
  TableFormat format = TableFormat::kText;
  bool differingOnly = false;  // only the rows whose values differ between files
  bool lines = false;          // each value's line in its file
};

// Compiles each of `files` ("-" is standard input) by fab-set's own run,
// dry, and prints their table on `out`; why a file cannot be read, or where
// fab-set stops on one, goes to `err` (and into the JSON document). Returns
// 0, or 66 when a file cannot be read. Throws only for lack of memory.
int printTable(const std::vector<std::string>& files, const TableOptions& options,
               std::ostream& out, std::ostream& err);

// A module's tag in a set of settings files (an editor's folder): the
// names written for it, and each file's values as a table's cell shows them.
struct FolderTag {
  int tag = 0;
  std::vector<std::string> names;
  std::vector<std::pair<std::string, std::string>> values;  // file name, values
};

// The tags of module `module` that `files` use, in tag order, each file's
// records as its run leaves them. Files that cannot be read give nothing.
// Throws only for lack of memory.
std::vector<FolderTag> moduleTags(const std::vector<NamedFile>& files, std::int32_t module);

// Declares fab-cfg table's words on `command`.
CommandRun declareTableCommand(CLI::App& command);

}  // namespace fabset::fabcfg
