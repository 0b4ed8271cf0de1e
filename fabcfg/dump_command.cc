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
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/settings_compiler.h"
#include "compiler/include_file_format.h"
#include "compiler/module_section_tracker.h"
#include "compiler/parameter_record.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/include_lines.h"
#include "fileio/os_file.h"
#include "fileio/user_file.h"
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

// No CFG file comes near this: a file larger is refused before a byte of
// it is printed. Tests lower it.
std::uint64_t largestFile = 256u << 20;

std::string sizeText(std::uint64_t bytes) {
  return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB"
                                 : std::to_string(bytes) + " bytes";
}

// Opens the file at `path` for reading, as fab-set opens its outputs: a
// regular file only, never waited on, its size known first, and (with
// `inDirectory`, a file of a directory being dumped, whose name the tool
// picked) no link followed. Returns "" on success, otherwise why it cannot
// be read: a FIFO, a device or a file larger than any CFG file is refused
// before a byte is printed.
std::string openToRead(const fs::path& path, bool inDirectory, fileio::os::Handle& file,
                       std::uint64_t& size) {
  fileio::os::ExistingFile found;
  std::string why;
  file = fileio::openUserFile(path, !inDirectory, found, why);
  if (file == fileio::os::kNoHandle) return why;
  size = found.size;
  if (size > largestFile) {
    fileio::os::close(file);
    file = fileio::os::kNoHandle;
    return "cannot read it: it is larger than any CFG file (" + sizeText(largestFile) + ")";
  }
  return "";
}

// Reads the `size` bytes of the open file `file`, a chunk at a time,
// handing each to `take`, and closes it. Returns "" on success, otherwise
// why it cannot be read to its end.
template <typename Take>
std::string readChunks(fileio::os::Handle file, std::uint64_t size, Take take) {
  std::string why;
  std::vector<char> chunk(64 * 1024);
  std::uint64_t total = 0;
  for (;;) {
    const std::ptrdiff_t got = fileio::os::readSome(file, chunk.data(), chunk.size());
    if (got < 0) {
      why = std::string("cannot read it: ") + std::strerror(errno);
      break;
    }
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    if (total > size) {
      why = "cannot read it: it grew while it was read";
      break;
    }
    take(chunk.data(), static_cast<std::size_t>(got));
  }
  fileio::os::close(file);
  return why;
}

// Reads the whole file at `path` into `bytes`, as openToRead opens it.
// Returns "" on success, otherwise why it cannot be read.
std::string readAll(const fs::path& path, bool inDirectory, std::string& bytes) {
  bytes.clear();
  fileio::os::Handle file;
  std::uint64_t size = 0;
  if (std::string why = openToRead(path, inDirectory, file, size); !why.empty()) return why;
  std::string why = readChunks(
      file, size, [&bytes](const char* data, std::size_t part) { bytes.append(data, part); });
  if (!why.empty()) bytes.clear();
  return why;
}

// Prints a CFG file's bytes as parameter lines, as they come, a chunk at a
// time: memory stays flat whatever the file's size. The lines are made in a
// buffer of their own and written to the stream a large piece at a time.
class RecordPrinter {
 public:
  explicit RecordPrinter(std::ostream& out) : out_(out), text_(new char[kPiece + kLongest]) {}
  ~RecordPrinter() { flush(); }
  RecordPrinter(const RecordPrinter&) = delete;
  RecordPrinter& operator=(const RecordPrinter&) = delete;

  void take(const char* data, std::size_t size) {
    // A record left whole by the last piece's end first.
    while (held_ > 0 && size > 0) {
      record_[held_++] = *data++;
      --size;
      if (held_ == 4) {
        print(record_);
        held_ = 0;
      }
    }
    for (; size >= 4; data += 4, size -= 4) print(data);
    for (; size > 0; --size) record_[held_++] = *data++;
  }

  // Returns false, with an error on `err`, when the bytes were not a whole
  // number of records.
  bool finish(const std::string& name, std::ostream& err) {
    flush();
    if (held_ == 0) return true;
    err << name << ": error: " << held_ << " trailing byte" << (held_ == 1 ? "" : "s") << " after "
        << index_ << " whole record" << (index_ == 1 ? "" : "s")
        << ": the length is not a multiple of 4\n";
    return false;
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  static constexpr std::size_t kLongest = 96;  // of one line

  // Writes `number` in decimal at `at`; returns the end.
  static char* decimal(char* at, std::uint64_t number) {
    char digits[24];
    char* first = digits + sizeof digits;
    do {
      *--first = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number != 0);
    const auto length = static_cast<std::size_t>(digits + sizeof digits - first);
    std::memcpy(at, first, length);
    return at + length;
  }

  static char* literal(char* at, std::string_view text) {
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
  }

  void print(const char* record) {
    const auto byte = [record](std::size_t i) {
      return static_cast<unsigned>(static_cast<unsigned char>(record[i]));
    };
    const unsigned value = byte(0) | byte(1) << 8 | byte(2) << 16;
    static const char kHex[] = "0123456789ABCDEF";
    char* at = text_.get() + used_;
    *at++ = ':';
    at = decimal(at, byte(3));
    at = literal(at, ":p");
    at = decimal(at, index_);
    at = literal(at, "=0x");
    for (int digit = 0; digit < 6; ++digit) *at++ = kHex[value >> (20 - 4 * digit) & 0xF];
    at = literal(at, "   # ");
    const std::int32_t stored = compiler::signed24(value);
    if (stored < 0) *at++ = '-';
    at = decimal(at, static_cast<std::uint64_t>(stored < 0 ? -static_cast<std::int64_t>(stored)
                                                           : stored));
    // With bit 23 set, the framework may read the value either way.
    if (stored < 0) {
      at = literal(at, ", unsigned ");
      at = decimal(at, value);
    }
    *at++ = '\n';
    used_ = static_cast<std::size_t>(at - text_.get());
    ++index_;
    if (used_ >= kPiece) flush();
  }

  void flush() {
    out_.write(text_.get(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

  std::ostream& out_;
  std::unique_ptr<char[]> text_;  // the lines not yet written
  std::size_t used_ = 0;
  char record_[4] = {};
  std::size_t held_ = 0;
  std::size_t index_ = 0;
};

// Prints the CFG file at `path` as parameter lines, streamed. Returns 0,
// kBadFile (not whole records, with an error on `err`) or kUnreadable (with
// the error `why` when it cannot be opened, and on `err` a read that failed
// part-way). `before` is printed first: once the file is open, or with
// `beforeAnyway` whether or not it opens.
int printFile(const fs::path& path, bool inDirectory, const std::string& before,
              bool beforeAnyway, std::ostream& out, std::ostream& err, std::string& why) {
  fileio::os::Handle file;
  std::uint64_t size = 0;
  why = openToRead(path, inDirectory, file, size);
  if (why.empty() || beforeAnyway) out << before;
  if (!why.empty()) return kUnreadable;
  RecordPrinter printer(out);
  why = readChunks(file, size,
                   [&printer](const char* data, std::size_t part) { printer.take(data, part); });
  const bool whole = printer.finish(path.u8string(), err);
  if (!why.empty()) return kUnreadable;
  return whole ? 0 : kBadFile;
}

int dumpFile(const fs::path& path, const std::string& module, std::ostream& out,
             std::ostream& err) {
  const std::string name = path.u8string();
  // The module, from --module or from the end of the file's name: git hands
  // a textconv command a copy named "<random>_FAB0001.CFG". Nothing else of
  // the name is printed, so that the same bytes always print the same text.
  std::string header = module;
  if (header.empty()) {
    const std::string base = path.filename().u8string();
    const std::size_t length = 7 + compiler::kConfigFileSuffix.size();
    if (base.size() >= length && (base.size() == length || base[base.size() - length - 1] == '_')) {
      const std::int32_t named =
          compiler::moduleOfConfigFileName(std::string_view(base).substr(base.size() - length), false);
      if (named >= 0) header = compiler::moduleName(named);
    }
  }
  std::string why;
  const std::string before =
      header.empty() ? "" : "# " + compiler::configFileName(header) + "\n[" + header + "]\n";
  const int status = printFile(path, false, before, false, out, err, why);
  if (!why.empty()) err << name << ": error: " << why << '\n';
  return status;
}

// Compiles `headers`, the module headers of the directory's settings, in
// memory against the files of `directory`; returns whether the include file
// differs from what that run writes. `status` is the run's. The CFG files
// need no such run: each record printed compiles to its own four bytes, and
// a module's records are printed in the order of its file.
bool includeDiffers(const std::string& headers, const fs::path& directory, int& status) {
  app::SettingsCompiler compiler(directory / std::string(app::kDefaultSettingsName), directory,
                                 app::RunKind::kCompare);
  compiler.useSettingsText(headers);
  status = static_cast<int>(compiler.run());
  const auto& outputs = compiler.outputs();
  return !outputs.empty() && outputs.front().changes;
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
  // The records are printed as each file is read; only the headers are kept,
  // for the check at the end.
  std::string headers;
  out << "# Settings that give the files of " << directory.u8string() << " back\n";
  for (std::size_t i = 0; i < included.modules.size(); ++i) {
    const std::string& module = included.modules[i];
    const std::string header = '[' + module + "]\n";
    headers += header;
    if (last[module] != i) {
      out << header;
      continue;
    }
    const fs::path path = directory / compiler::configFileName(module);
    std::string why;
    const int printed = printFile(path, true, header, true, out, err, why);
    if (!why.empty()) {
      err << path.u8string() << ": error: " << why << " (fab9021.inc includes " << module << ")\n";
    }
    keepFirst(status, printed);
  }

  std::vector<fs::path> names =
      fileio::os::listMatching(directory, "FAB", std::string(compiler::kConfigFileSuffix));
  std::sort(names.begin(), names.end());
  for (const fs::path& file : names) {
    const std::string name = file.u8string();
    // Names as fab-set gives them, in upper case.
    if (compiler::moduleOfConfigFileName(name, true) >= 0 && last.count(name.substr(0, 7)) == 0) {
      err << (directory / file).u8string()
          << ": warning: fab9021.inc does not include its module: it is left out\n";
    }
  }

  // The promise of a dump: it compiles back to the same bytes.
  if (status == 0) {
    int run = 0;
    const bool differs = includeDiffers(headers, directory, run);
    if (run != 0) {
      err << directory.u8string() << ": error: the settings its files give do not compile (fab-set "
          << "stops with status " << run << "): changed by hand?\n";
      status = kBadFile;
    } else if (differs) {
      err << includeName
          << ": error: it is not what fab-set writes for the settings the directory's other "
             "files give: changed by hand?\n";
      status = kBadFile;
    }
  }
  return status;
}

}  // namespace

void limitDumpedFileSize(std::uint64_t bytes) { largestFile = bytes; }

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
