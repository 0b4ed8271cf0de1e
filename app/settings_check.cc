/*
 * Checks a settings file by really compiling it into a temporary directory, then reads it a second
 * time for what that run cannot show: likely mistakes, and outputs that the real output directory
 * would refuse. The two results are merged by line number, so that only the earliest stop is
 * reported, after the warnings for the lines before it. The dump goes the other way and turns each
 * four-byte record of a CFG file back into a parameter line. Both return exit statuses and write
 * only to the streams they are given.
 */
#include "app/settings_check.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "app/settings_compiler.h"
#include "compiler/line_reader.h"
#include "compiler/module_section_tracker.h"
#include "compiler/output_publisher.h"
#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::app {

namespace fs = std::filesystem;
using textops::ExitStatus;
using textops::Fault;

namespace {

std::string displayName(const fs::path& path) { return path.u8string(); }

// A directory of our own, removed with everything in it when this goes.
class PrivateDirectory {
 public:
  // Tries up to 100 random names. create_directory returns false for a directory that already
  // exists, so path_ is set only to one made here, and the destructor cannot remove somebody
  // else's. Other errors throw from the call itself.
  PrivateDirectory() {
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::ostringstream name;
      name << "fab-cfg-" << std::hex << seed() << seed();
      const fs::path candidate = fs::temp_directory_path() / name.str();
      if (fs::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("cannot create a temporary directory");
  }
  // A copy would remove the same directory a second time, perhaps while the first is still in use.
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory() {
    // A destructor must not throw, so an error in removing is dropped and may leave files behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The line as the compiler saw it, with control bytes shown as "?" so that
// the caret lines up.
std::string printable(std::string_view line) {
  std::string shown(line);
  for (char& c : shown) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and turn
    // into "?" too. Each byte is replaced by one byte, so columns stay right.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

void report(std::ostream& err, const std::string& file, std::int64_t line, std::string_view kind,
            const std::string& message, std::string_view text, std::ptrdiff_t column) {
  err << file << ':';
  if (line > 0) err << line << ':';
  err << ' ' << kind << message << '\n';
  if (line > 0) {
    err << "    " << printable(text) << '\n';
    if (column > 0)
      err << "    " << std::string(static_cast<std::size_t>(column - 1), ' ') << "^\n";
  }
}

std::string failureMessage(const SettingsCompiler& compiler) {
  const textops::RunFailure& failure = compiler.failure();
  const std::string& text = compiler.failureText();
  // The fault gives the most exact message; only kUnspecified goes on to the status below.
  switch (failure.fault) {
    case Fault::kNoModuleOpen:
      return "parameter line before any module header";
    case Fault::kNoEquals:
      return "parameter line has no \"=\"";
    case Fault::kEqualsBeforeColon:
      return "\"=\" stands before the second \":\"";
    case Fault::kHashBeforeEquals:
      return "\"#\" stands before \"=\": the comment starts before the value";
    case Fault::kTagBeyond32Bits:
      return "the tag does not fit in 32 bits";
    case Fault::kTagOutOfRange:
      return "tag " + std::to_string(failure.number) + " is outside 0 to 255";
    case Fault::kValueBeyond32Bits:
      return "the value does not fit in 32 bits";
    // Positions count from 1: in "[FAB9021]", seven characters from position 2 are "FAB9021" and
    // four from position 5 are "9021".
    case Fault::kListEntryBeyond32Bits:
      return "module " + textops::toUpperText(textops::midText(text, 2, 7)) + ": its list entry, " +
             std::string(textops::midText(text, 5, 4)) +
             " read as a decimal number, does not fit in 32 bits";
    case Fault::kUnspecified:
      break;
  }
  switch (failure.status) {
    case ExitStatus::kCannotCreate:
      return "an output file cannot be created or opened";
    case ExitStatus::kWriteFailed:
      return "an output file cannot be written";
    default:
      return "the run stopped here";
  }
}

std::string openFailureMessage(const fs::path& path) {
  std::error_code error;
  // Asked first, since opening a directory may succeed on some platforms and would then give a
  // misleading message.
  if (fs::is_directory(path, error)) return "cannot open: it is a directory";
  // Opened by its path object, so that any letters open on Windows too.
  errno = 0;
  // Opens the file again just to learn the reason. If that works, opening was not the trouble, so
  // reading must have been; errno is cleared above so that no older error is reported.
  const std::ifstream probe(path, std::ios::binary);
  if (probe.is_open()) return "cannot read it";
  return std::string("cannot open: ") + std::strerror(errno);
}

// --- Warnings: legal, but almost surely a mistake -------------------------

struct Warning {
  std::int64_t line;
  std::string message;
  std::string text;
  std::ptrdiff_t column;
};

// Expects a normalised line that starts with ":". It adds at most one warning, and none where "="
// is missing or "#" comes before it, since the compiler has faults of its own for those.
void warnAboutParameter(std::int64_t number, std::string_view line, std::vector<Warning>& out) {
  const std::ptrdiff_t e = textops::findText(2, line, "=");
  std::ptrdiff_t s = textops::findText(2, line, "#");
  // Without a comment, s is set one past the end, so the same length formula serves both cases. In
  // ":1:p0=12#x", e is 6 and s is 9, which gives the two characters "12"; in ":1:p0=12", s is 9 as
  // well.
  if (s == 0) s = static_cast<std::ptrdiff_t>(line.size()) + 1;
  if (e == 0 || s <= e) return;
  const std::string_view value = textops::trimRightBlanks(textops::midText(line, e + 1, s - e - 1));
  const std::string_view unblanked = textops::trimLeftBlanks(value);
  const bool hexPrefix =
      unblanked.size() >= 2 && unblanked[0] == '0' && (unblanked[1] == 'x' || unblanked[1] == 'X');
  // Only trailing blanks were trimmed from value, so a difference in size means that blanks stand
  // before the "0x".
  if (hexPrefix && unblanked.size() != value.size()) {
    out.push_back(
        {number, "a blank before \"0x\" makes the value read as 0", std::string(line), e + 1});
    return;
  }
  if (hexPrefix) {
    // The two characters of "0x" are not digits: "0x1234567" has size 9, hence seven digits, and
    // is warned of.
    if (value.size() - 2 > 6) {
      out.push_back({number,
                     "the 0x value has " + std::to_string(value.size() - 2) +
                         " digits; only the last six are kept",
                     std::string(line), e + 1});
    }
    return;
  }
  // Ignored spaces go first, so that they are not taken for text left over after the number.
  const std::string packed = textops::withoutIgnoredSpaces(value);
  const std::size_t readable = textops::readablePrefixLength(packed);
  if (readable < packed.size()) {
    out.push_back(
        {number,
         "the value goes on after the number: \"" + packed.substr(readable) + "\" is not read",
         std::string(line), e + 1});
  }
}

// The first output, in the order the run would create it, that fab-set
// could not create in the output directory (status 73): one whose name a
// directory takes, or that is the settings file itself.
struct Blocked {
  std::int64_t line = -1;  // -1: nothing blocked; 0: the include file
  std::string name;
  std::string text;
  std::string why;
};

struct Scan {
  std::vector<Warning> warnings;
  Blocked blocked;
};

// Reads the settings file once more, for the warnings of every line and the
// first output that could not be created.
Scan scanSettings(const fs::path& settingsPath, const fs::path& outputDirectory) {
  Scan scan;
  Blocked& blocked = scan.blocked;
  // Fills in why and name only when it returns true; the caller sets the line. A name that does
  // not exist yet is not blocked.
  const auto isBlocked = [&](const std::string& name) {
    std::error_code error;
    const fs::path output = outputDirectory / name;
    // A link at the name is replaced, never followed.
    const fs::file_status status = fs::symlink_status(output, error);
    if (fs::is_directory(status)) {
      blocked.why = "a directory of that name is in the way";
    } else if (fs::is_regular_file(status) && fs::equivalent(output, settingsPath, error)) {
      blocked.why = "it is the settings file itself";
    } else {
      return false;
    }
    blocked.name = name;
    return true;
  };
  if (!compiler::OutputPublisher::canPublishIn(outputDirectory)) {
    blocked.line = 0;
    blocked.name = std::string(kIncludeFileName);
    blocked.why = "no file can be created in the output directory (is it read-only?)";
  } else if (isBlocked(std::string(kIncludeFileName))) {
    blocked.line = 0;
  }

  compiler::LineReader reader;
  try {
    reader.open(settingsPath);
    std::string storage;
    std::int32_t current = -1;  // the module a run would have open
    std::string_view raw;
    for (std::int64_t number = 1; reader.nextLine(raw); ++number) {
      if (number == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") {
        scan.warnings.push_back({number,
                                 "a UTF-8 byte-order mark starts the file: its first line is "
                                 "passed over; save the file without it",
                                 std::string(raw.substr(3)), 1});
        // The loop still counts this line, so later numbers agree with the file.
        continue;
      }
      // Warnings take copies of the line, because they outlive the reader and the storage that
      // these views may point into.
      const std::string_view line = normaliseLine(raw, storage);
      if (line.empty()) continue;
      if (line[0] == ':') {
        warnAboutParameter(number, line, scan.warnings);
        continue;
      }
      if (line[0] != '[') continue;
      const std::int32_t module = compiler::familyModuleNumber(line);
      if (module < 0) {
        scan.warnings.push_back({number,
                                 "the header names no module (FAB and four hexadecimal digits): "
                                 "it changes nothing",
                                 std::string(line), 2});
      } else if (module != current) {
        current = module;
        if (blocked.line < 0 &&
            isBlocked(textops::toUpperText(textops::midText(line, 2, 7)) + ".CFG")) {
          blocked.line = number;
          blocked.text = std::string(line);
        }
      }
    }
  } catch (const textops::RunFailure&) {
    // The run itself reports an unreadable file.
  }
  return scan;
}

}  // namespace

int checkSettings(const fs::path& settingsPath, std::ostream& out, std::ostream& err,
                  const fs::path& outputDirectory) {
  const std::string file = displayName(settingsPath);
  // Declared before the compiler and so destroyed after it: the directory is removed only once the
  // compiler has let go of its files.
  const PrivateDirectory scratch;
  SettingsCompiler compiler(settingsPath, scratch.path());
  const ExitStatus status = compiler.run();
  const bool failed = status != ExitStatus::kSuccess;

  if (status == ExitStatus::kSettingsUnreadable) {
    err << file << ": " << openFailureMessage(settingsPath) << '\n';
    return static_cast<int>(status);
  }

  // An output that cannot be created stops fab-set where it would create it.
  const Scan scan =
      scanSettings(settingsPath, outputDirectory.empty() ? fs::path(".") : outputDirectory);
  const Blocked& blocked = scan.blocked;
  const bool blockedFirst =
      blocked.line == 0 ||
      (blocked.line > 0 && (!failed || blocked.line <= compiler.failureLine()));

  // Warnings for the lines before the one that stops the run, if one does.
  std::int64_t stopLine = -1;
  if (blockedFirst) {
    stopLine = blocked.line;
  } else if (failed && compiler.failureLine() > 0) {
    stopLine = compiler.failureLine();
  }
  for (const Warning& warning : scan.warnings) {
    // The scan adds warnings in line order, so the first one at or after the stop ends the list.
    if (stopLine >= 0 && warning.line >= stopLine) break;
    report(err, file, warning.line, "warning: ", warning.message, warning.text, warning.column);
  }
  if (blockedFirst) {
    report(err, file, blocked.line, "", blocked.name + " cannot be created: " + blocked.why,
           blocked.text, blocked.line > 0 ? 1 : 0);
    return static_cast<int>(ExitStatus::kCannotCreate);
  }
  if (failed) {
    report(err, file, compiler.failureLine(), "", failureMessage(compiler), compiler.failureText(),
           compiler.failure().column);
    return static_cast<int>(status);
  }

  std::size_t modules = 0;
  std::uintmax_t bytes = 0;
  // Apart from the include file, each entry is counted as one module, and each record takes four
  // bytes: files of 12 and 8 bytes give "2 modules, 5 records".
  for (const auto& entry : fs::directory_iterator(scratch.path())) {
    if (entry.path().filename() == kIncludeFileName) continue;
    ++modules;
    bytes += entry.file_size();
  }
  out << file << ": ok, " << modules << (modules == 1 ? " module, " : " modules, ") << bytes / 4
      << (bytes / 4 == 1 ? " record\n" : " records\n");
  return 0;
}

// A file that fails does not keep the later ones from being printed; the status stays that of the
// first failure.
int dumpConfigFiles(const std::vector<fs::path>& files, std::ostream& out, std::ostream& err) {
  int status = 0;
  for (const fs::path& path : files) {
    const std::string name = displayName(path);
    std::error_code error;
    std::ifstream in(path, std::ios::binary);
    if (!in || fs::is_directory(path, error)) {
      err << name << ": " << openFailureMessage(path) << '\n';
      if (status == 0) status = static_cast<int>(ExitStatus::kSettingsUnreadable);
      continue;
    }
    out << "# " << name << '\n';
    const std::string stem = path.stem().u8string();
    const std::string header = "[" + textops::toUpperText(stem) + "]";
    // The stem must be exactly seven characters, so "fab9021.cfg" gets the header "[FAB9021]"
    // while "FAB9021-old.cfg" gets none.
    if (textops::toUpperText(path.extension().u8string()) == ".CFG" && stem.size() == 7 &&
        compiler::familyModuleNumber(header) >= 0) {
      out << header << '\n';
    }
    char record[4];
    std::size_t index = 0;
    // A short read ends the loop and leaves its byte count in gcount, which the check after the
    // loop relies on.
    while (in.read(record, 4)) {
      const auto byte = [&](int i) {
        return static_cast<unsigned>(static_cast<unsigned char>(record[i]));
      };
      // The value is the first three bytes, lowest first, and the fourth is the tag. Bytes 38 FF
      // FF 05 give 0xFFFF38; from 0x800000 up, 0x1000000 is taken off for the signed reading, here
      // -200, so the line is ":5:p0=0xFFFF38   # -200".
      const unsigned value = byte(0) | byte(1) << 8 | byte(2) << 16;
      const long signedValue = value >= 0x800000u ? static_cast<long>(value) - 0x1000000L : value;
      std::ostringstream line;
      // The tag and index are written before std::hex and so stay decimal. A stream for each
      // record keeps hex and the fill character out of the caller's stream.
      line << ':' << byte(3) << ":p" << index << "=0x" << std::uppercase << std::hex << std::setw(6)
           << std::setfill('0') << value;
      out << line.str() << "   # " << signedValue << '\n';
      ++index;
    }
    // A 10-byte file prints two records and then reports 2 trailing bytes; an empty file is no
    // error.
    if (in.gcount() > 0) {
      err << name << ": " << in.gcount() << " trailing byte" << (in.gcount() == 1 ? "" : "s")
          << " after " << index << " whole record" << (index == 1 ? "" : "s")
          << ": the length is not a multiple of 4\n";
      if (status == 0) status = static_cast<int>(ExitStatus::kBadSettings);
    }
  }
  return status;
}

}  // namespace fabset::app
