#include "fabcfg/dump_command.h"

#include <fstream>
#include <iomanip>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <system_error>

#include "app/settings_compiler.h"
#include "compiler/module_section_tracker.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/include_lines.h"
#include "fabcfg/private_directory.h"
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

std::string readAll(const fs::path& path, bool& ok) {
  std::error_code error;
  std::ifstream in(path, std::ios::binary);
  ok = in.is_open() && !fs::is_directory(path, error);
  if (!ok) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
  if (name.size() != 11 || name.compare(7, 4, ".CFG") != 0) return false;
  return textops::toUpperText(name) == name &&
         compiler::familyModuleNumber("[" + name.substr(0, 7) + "]") >= 0;
}

int dumpFile(const fs::path& path, const std::string& module, std::ostream& out,
             std::ostream& err) {
  const std::string name = path.u8string();
  bool ok;
  const std::string bytes = readAll(path, ok);
  if (!ok) {
    err << name << ": error: " << openFailureMessage(path) << '\n';
    return kUnreadable;
  }
  out << "# " << name << '\n';
  std::string header = module;
  if (header.empty()) {
    const std::string stem = textops::toUpperText(path.stem().u8string());
    if (textops::toUpperText(path.extension().u8string()) == ".CFG" && stem.size() == 7 &&
        compiler::familyModuleNumber("[" + stem + "]") >= 0) {
      header = stem;
    }
  }
  if (!header.empty()) out << '[' << header << "]\n";
  return printRecords(name, bytes, out, err) ? 0 : kBadFile;
}

// Compiles `settings` in a private directory; returns the name of the first
// file of `directory` (the include file, then `modules`' CFG files) whose
// bytes differ from what that run writes, or "" when none does.
std::string firstDifference(const std::string& settings, const fs::path& directory,
                            const std::map<std::string, std::size_t>& modules) {
  const PrivateDirectory scratch;
  {
    std::ofstream file(scratch.path() / "Settings.txt", std::ios::binary);
    file << settings;
  }
  const fs::path out = scratch.path() / "out";
  fs::create_directory(out);
  app::SettingsCompiler(scratch.path() / "Settings.txt", out).run();
  std::vector<std::string> names = {std::string(app::kIncludeFileName)};
  for (const auto& [module, last] : modules) names.push_back(module + ".CFG");
  for (const std::string& name : names) {
    bool ours, theirs;
    if (readAll(out / name, ours) != readAll(directory / name, theirs) || !ours || !theirs) {
      return name;
    }
  }
  return "";
}

int dumpDirectory(const fs::path& directory, std::ostream& out, std::ostream& err) {
  const fs::path includePath = directory / std::string(app::kIncludeFileName);
  const std::string includeName = includePath.u8string();
  bool ok;
  const std::string include = readAll(includePath, ok);
  if (!ok) {
    err << includeName << ": error: " << openFailureMessage(includePath) << '\n';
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
    const fs::path path = directory / (module + ".CFG");
    const std::string bytes = readAll(path, ok);
    if (!ok) {
      err << path.u8string() << ": error: " << openFailureMessage(path) << " (fab9021.inc includes "
          << module << ")\n";
      keepFirst(status, kUnreadable);
      continue;
    }
    if (!printRecords(path.u8string(), bytes, settings, err)) keepFirst(status, kBadFile);
  }

  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().u8string();
    if (isConfigFileName(name) && last.count(name.substr(0, 7)) == 0) {
      err << entry.path().u8string()
          << ": warning: fab9021.inc does not include its module: it is left out\n";
    }
  }

  // The promise of a dump: it compiles back to the same bytes.
  if (status == 0) {
    const std::string differs = firstDifference(settings.str(), directory, last);
    if (!differs.empty()) {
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

}  // namespace fabset::fabcfg
