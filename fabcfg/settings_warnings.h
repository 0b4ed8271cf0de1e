// fab-cfg check's reading of the settings file beside fab-set's run: the
// lines that are legal but almost surely a mistake, and the errors after the
// first.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fabcfg/diagnostic.h"
#include "fileio/os_file.h"

namespace fabset::fabcfg {

// Every warning's name, for --no-warn.
const std::vector<std::string_view>& warningNames();

// At most this many diagnostics of one kind are kept and shown, as compilers
// stop after a number of errors: a large file never floods the terminal or
// the memory. The others are counted.
inline constexpr std::size_t kShownPerKind = 50;

struct SettingsReading {
  // Warnings, and the errors of the lines after the one where fab-set stops,
  // in the order of the lines.
  std::vector<Diagnostic> diagnostics;
  std::map<std::string, std::size_t> hidden;  // diagnostics of each kind not kept
  // When fab-set stops at a parameter line before any header and later lines
  // do too: the words its diagnostic ends with, telling how many ("; 3 more
  // parameter lines ...").
  std::string stopsBeforeHeader;
};

// fab-cfg check's reading of a settings file beside fab-set's run, fed the
// same lines: what is legal but almost surely a mistake (warnings), and,
// after the line where fab-set stops, the errors fab-set would report if
// the lines that failed were not there. Never throws but for lack of memory.
class SettingsReader {
 public:
  // Outputs lie in `outputDirectory` (empty: the working directory); the
  // settings file is `settings`; the warnings named in `silenced`, which
  // must outlive the reader, are not reported.
  SettingsReader(const std::filesystem::path& outputDirectory,
                 const fileio::os::FileIdentity& settings, const std::set<std::string>& silenced);
  ~SettingsReader();
  SettingsReader(const SettingsReader&) = delete;
  SettingsReader& operator=(const SettingsReader&) = delete;

  // Reads line `number` (1-based) as it stands in the file. `afterFailure`
  // tells that fab-set stopped before it. The line where fab-set stops is
  // not given: it is taken as not there.
  void observe(std::int64_t number, std::string_view raw, bool afterFailure);

  // Tells that fab-set stopped at line `number` for a parameter line before
  // any header: later lines of that cause are counted with it
  // (stopsBeforeHeader), not reported each.
  void noteFailureBeforeHeader(std::int64_t number);

  // Returns why fab-set could not create the output `name` in the output
  // directory ("a directory of that name is in the way", ...), or "".
  std::string blocking(const std::string& name) const;

  // Returns what was found. Call once, after the last line.
  SettingsReading finish();

 private:
  class Reader;
  std::unique_ptr<Reader> reader_;
};

}  // namespace fabset::fabcfg
