// fab-cfg table: many settings files (the variants of one project, a file a
// product) in one view: a row per module and tag found in any of them, with
// the names written for it and each file's value as fab-set stores it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fabcfg/command_line.h"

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

// Declares fab-cfg table's words on `command`.
CommandRun declareTableCommand(CLI::App& command);

}  // namespace fabset::fabcfg
