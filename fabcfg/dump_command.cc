#include "fabcfg/dump_command.h"

#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>
#include <system_error>

#include "compiler/module_section_tracker.h"
#include "fabcfg/diagnostic.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;
using textops::ExitStatus;

int dumpConfigFiles(const std::vector<fs::path>& files, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (const fs::path& path : files) {
    const std::string name = path.u8string();
    std::error_code error;
    std::ifstream in(path, std::ios::binary);
    if (!in || fs::is_directory(path, error)) {
      err << name << ": error: " << openFailureMessage(path) << '\n';
      if (status == 0) status = static_cast<int>(ExitStatus::kSettingsUnreadable);
      continue;
    }
    out << "# " << name << '\n';
    const std::string stem = path.stem().u8string();
    const std::string header = "[" + textops::toUpperText(stem) + "]";
    if (textops::toUpperText(path.extension().u8string()) == ".CFG" && stem.size() == 7 &&
        compiler::familyModuleNumber(header) >= 0) {
      out << header << '\n';
    }
    char record[4];
    std::size_t index = 0;
    while (in.read(record, 4)) {
      const auto byte = [&](int i) {
        return static_cast<unsigned>(static_cast<unsigned char>(record[i]));
      };
      const unsigned value = byte(0) | byte(1) << 8 | byte(2) << 16;
      const long signedValue = value >= 0x800000u ? static_cast<long>(value) - 0x1000000L : value;
      std::ostringstream line;
      line << ':' << byte(3) << ":p" << index << "=0x" << std::uppercase << std::hex << std::setw(6)
           << std::setfill('0') << value;
      out << line.str() << "   # " << signedValue << '\n';
      ++index;
    }
    if (in.gcount() > 0) {
      err << name << ": error: " << in.gcount() << " trailing byte"
          << (in.gcount() == 1 ? "" : "s") << " after " << index << " whole record"
          << (index == 1 ? "" : "s") << ": the length is not a multiple of 4\n";
      if (status == 0) status = static_cast<int>(ExitStatus::kBadSettings);
    }
  }
  return status;
}

}  // namespace fabset::fabcfg
