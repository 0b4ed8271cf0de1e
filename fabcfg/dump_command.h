// fab-cfg dump: what CFG files hold, or what a whole output directory
// holds, as a settings file that compiles back to the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "fabcfg/command_line.h"

namespace fabset::fabcfg {

struct DumpItem {
  std::filesystem::path path;  // a CFG file, or a directory of fab-set's outputs
  std::string module;          // the module a CFG file belongs to ("FAB0001"), if its name says not
};

// Prints each item as settings lines. A CFG file: each record as a parameter
// line that compiles back to the same four bytes, under its module header
// when its name (or `module`) is a module's. A directory: one settings file
// that compiles to the same fab9021.inc and CFG files, following the include
// file's order (a module switched to twice: its first section empty), and
// checked to do so; CFG files the include file does not name are warned of
// and left out. Returns 0, or for the first item that fails: 65 when a CFG
// file's length is not a whole number of records, the include file has no
// closing section or the files are not what fab-set writes; 66 when a file
// cannot be read, is no regular file (a FIFO, a device; a link in a
// directory) or is larger than any CFG file: refused before it is printed.
int dumpConfigFiles(const std::vector<DumpItem>& items, std::ostream& out, std::ostream& err);

// For tests: the largest file dump reads (256 MiB unless lowered), beyond
// which a file is refused before a byte of it is printed.
void limitDumpedFileSize(std::uint64_t bytes);

// Declares fab-cfg dump's words on `command`: CFG files (each after its
// --module NAME, if any) and directories. What it returns dumps them on the
// standard streams, as dumpConfigFiles does; it throws CLI::ValidationError
// for a module name it cannot take.
CommandRun declareDumpCommand(CLI::App& command);

}  // namespace fabset::fabcfg
