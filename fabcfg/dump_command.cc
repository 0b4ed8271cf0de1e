#include "fabcfg/dump_command.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include "app/settings_compiler.h"
#include "compiler/include_file_format.h"
#include "compiler/module_section_tracker.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/include_lines.h"
#include "fileio/os_file.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;
using textops::ExitStatus;

namespace {

constexpr int kBadFile = static_cast<int>(ExitStatus::kBadSettings);
constexpr int kUnreadable = static_cast<int>(ExitStatus::kSettingsUnreadable);

void keepFirst(int& status, int failure) {
  if (status == 0) status = failure;
}

// No CFG file comes near this: a device named by mistake ends the dump.
constexpr std::uint64_t kLargestFile = 256u << 20;

// Reads the whole file at `path` into `bytes`. With `regularOnly` (a file
// of a directory being dumped) a FIFO or device is refused without being
// opened, so that it cannot hold the dump. Returns "" on success, otherwise
// why it cannot be read.
std::string readAll(const fs::path& path, bool regularOnly, std::string& bytes) {
  bytes.clear();
  fileio::os::ExistingFile found;
  if (!fileio::os::inspect(path, found, true)) return openFailureMessage(path);
  switch (found.kind) {
    case fileio::os::ExistingFile::Kind::kAbsent:
      return "cannot open: No such file or directory";
    case fileio::os::ExistingFile::Kind::kDirectory:
      return "cannot open: it is a directory";
    case fileio::os::ExistingFile::Kind::kRegular:
      break;
    default:
      if (regularOnly) return "cannot open: it is no regular file (a FIFO or a device)";
      break;
  }
  fileio::os::FileIdentity identity;
  const fileio::os::Handle file = fileio::os::openForReading(path, identity);
  if (file == fileio::os::kNoHandle) return openFailureMessage(path);
  std::string why;
  char chunk[64 * 1024];
  for (;;) {
    const std::ptrdiff_t got = fileio::os::readSome(file, chunk, sizeof chunk);
    if (got < 0) {
      why = std::string("cannot read it: ") + std::strerror(errno);
      break;
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<std::size_t>(got) > kLargestFile) {
      why = "cannot read it: it is larger than any CFG file (256 MiB)";
      break;
    }
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  fileio::os::close(file);
  if (!why.empty()) bytes.clear();
  return why;
}

// Prints `bytes`, a CFG file's, as parameter lines; returns false, with an
// error on `err`, when its length is not a whole number of records.
bool printRecords(const std::string& name, const std::string& bytes, std::ostream& out,
                  std::ostream& err) {
  const std::size_t records = bytes.size() / 4;
  for (std::size_t index = 0; index < records; ++index) {
    const auto byte = [&](std::size_t i) {
      return static_cast<unsigned>(static_cast<unsigned char>(bytes[4 * index + i]));
    };
    const unsigned value = byte(0) | byte(1) << 8 | byte(2) << 16;
    const long signedValue = value >= 0x800000u ? static_cast<long>(value) - 0x1000000L : value;
    std::ostringstream line;
    line << ':' << byte(3) << ":p" << index << "=0x" << std::uppercase << std::hex << std::setw(6)
         << std::setfill('0') << value;
    out << line.str() << "   # " << signedValue << '\n';
  }
  const std::size_t trailing = bytes.size() % 4;
  if (trailing == 0) return true;
  err << name << ": error: " << trailing << " trailing byte" << (trailing == 1 ? "" : "s")
      << " after " << records << " whole record" << (records == 1 ? "" : "s")
      << ": the length is not a multiple of 4\n";
  return false;
}

// Whether `name` is one fab-set gives a CFG file: FAB, four hexadecimal
// digits in upper case, .CFG.
bool isConfigFileName(const std::string& name) {
  return name.size() == 11 && compiler::configFileName(name.substr(0, 7)) == name &&
         compiler::moduleNumberOfName(name.substr(0, 7)) >= 0;
}

int dumpFile(const fs::path& path, const std::string& module, std::ostream& out,
             std::ostream& err) {
  const std::string name = path.u8string();
  std::string bytes;
  if (const std::string why = readAll(path, false, bytes); !why.empty()) {
    err << name << ": error: " << why << '\n';
    return kUnreadable;
  }
  // The module, from --module or from the end of the file's name: git hands
  // a textconv command a copy named "<random>_FAB0001.CFG". Nothing else of
  // the name is printed, so that the same bytes always print the same text.
  std::string header = module;
  if (header.empty()) {
    const std::string base = textops::toUpperText(path.filename().u8string());
    const std::size_t length = 7 + compiler::kConfigFileSuffix.size();
    if (base.size() >= length) {
      const std::string ending = base.substr(base.size() - length);
      const std::string stem = ending.substr(0, 7);
      if (ending == compiler::configFileName(stem) && compiler::moduleNumberOfName(stem) >= 0 &&
          (base.size() == length || base[base.size() - length - 1] == '_')) {
        header = stem;
      }
    }
  }
  if (!header.empty()) out << "# " << compiler::configFileName(header) << "\n[" << header << "]\n";
  return printRecords(name, bytes, out, err) ? 0 : kBadFile;
}

// Compiles `settings` in memory against the files of `directory`; returns
// the name of the first output (the include file, then the CFG files) whose
// bytes differ from what that run writes, or "" when none does. `status`
// is the run's.
std::string firstDifference(const std::string& settings, const fs::path& directory, int& status) {
  app::SettingsCompiler compiler(directory / std::string(app::kDefaultSettingsName), directory,
                                 app::RunKind::kCompare);
  compiler.useSettingsText(settings);
  status = static_cast<int>(compiler.run());
  for (const fileio::PublishedOutput& output : compiler.outputs()) {
    if (output.changes) return output.path.filename().u8string();
  }
  return "";
}

int dumpDirectory(const fs::path& directory, std::ostream& out, std::ostream& err) {
  const fs::path includePath = directory / std::string(compiler::kIncludeFileName);
  const std::string includeName = includePath.u8string();
  std::string include;
  if (const std::string why = readAll(includePath, true, include); !why.empty()) {
    err << includeName << ": error: " << why << '\n';
    return kUnreadable;
  }
  const IncludedModules included = readIncludedModules(include);
  if (!included.complete) {
    err << includeName
        << ": error: it has no closing section: a failed run left it, and no settings file "
           "gives it back (run fab-set again)\n";
    return kBadFile;
  }

  // A module switched to more than once: its CFG file holds the records of
  // its last section, so its earlier sections stay empty.
  std::map<std::string, std::size_t> last;
  for (std::size_t i = 0; i < included.modules.size(); ++i) last[included.modules[i]] = i;
  int status = 0;
  std::ostringstream settings;
  settings << "# Settings that give the files of " << directory.u8string() << " back\n";
  for (std::size_t i = 0; i < included.modules.size(); ++i) {
    const std::string& module = included.modules[i];
    settings << '[' << module << "]\n";
    if (last[module] != i) continue;
    const fs::path path = directory / compiler::configFileName(module);
    std::string bytes;
    if (const std::string why = readAll(path, true, bytes); !why.empty()) {
      err << path.u8string() << ": error: " << why << " (fab9021.inc includes " << module << ")\n";
      keepFirst(status, kUnreadable);
      continue;
    }
    if (!printRecords(path.u8string(), bytes, settings, err)) keepFirst(status, kBadFile);
  }

  std::vector<fs::path> names =
      fileio::os::listMatching(directory, "FAB", std::string(compiler::kConfigFileSuffix));
  std::sort(names.begin(), names.end());
  for (const fs::path& file : names) {
    const std::string name = file.u8string();
    if (isConfigFileName(name) && last.count(name.substr(0, 7)) == 0) {
      err << (directory / file).u8string()
          << ": warning: fab9021.inc does not include its module: it is left out\n";
    }
  }

  // The promise of a dump: it compiles back to the same bytes.
  if (status == 0) {
    int run = 0;
    const std::string differs = firstDifference(settings.str(), directory, run);
    if (run != 0) {
      err << directory.u8string() << ": error: the settings its files give do not compile (fab-set "
          << "stops with status " << run << "): changed by hand?\n";
      status = kBadFile;
    } else if (!differs.empty()) {
      err << (directory / differs).u8string()
          << ": error: it is not what fab-set writes for the settings the directory's other "
             "files give: changed by hand?\n";
      status = kBadFile;
    }
  }
  out << settings.str();
  return status;
}

}  // namespace

int dumpConfigFiles(const std::vector<DumpItem>& items, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (const DumpItem& item : items) {
    std::error_code error;
    const int result = item.module.empty() && fs::is_directory(item.path, error)
                           ? dumpDirectory(item.path, out, err)
                           : dumpFile(item.path, item.module, out, err);
    keepFirst(status, result);
  }
  return status;
}

CommandRun declareDumpCommand(CLI::App& command) {
  auto* module = command.add_option("--module")
                     ->description(
                         "the module of the CFG file after it, when its name does not "
                         "tell it")
                     ->type_name("FAB0001")
                     ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  auto* files = command.add_option("FILE")
                    ->description("CFG files and directories of fab-set's outputs")
                    ->type_name("FILE.CFG|DIRECTORY")
                    ->expected(1, -1)
                    ->required();
  return [&command, module, files]() {
    // Each --module belongs to the file after it: the order of the words.
    std::vector<DumpItem> items;
    std::string pending;
    std::size_t nextModule = 0, nextFile = 0;
    for (const CLI::Option* option : command.parse_order()) {
      if (option == module) {
        const std::string& word = module->results().at(nextModule++);
        pending = textops::toUpperText(word);
        if (compiler::moduleNumberOfName(pending) < 0 || pending.size() != 7) {
          throw CLI::ValidationError(
              "--module", "a module name such as FAB0001 is needed, not \"" + word + "\"");
        }
      } else if (option == files) {
        items.push_back({argumentPath(files->results().at(nextFile++)), pending});
        pending.clear();
      }
    }
    if (!pending.empty()) throw CLI::ValidationError("--module", "it must come before its file");
    return dumpConfigFiles(items, std::cout, std::cerr);
  };
}

}  // namespace fabset::fabcfg
