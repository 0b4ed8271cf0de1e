// libFuzzer target: compiles the input as a settings file and checks what
// every run must leave behind, not only that it does not crash.
//   - The status is 0 or 65; 73 and 74 come only from file-system faults.
//   - fab9021.inc is whole CR LF lines: the banner and base include line,
//     then well-formed module include lines, then, exactly when the run
//     succeeded, the closing section with one list entry per include line.
//   - Every CFG file is a whole number of 4-byte records, and belongs to an
//     include line (a failed switch may leave one more, empty file).
//   - The fast path and the general encoding agree on every line the fast
//     path answers, and the fast path declines every line the general
//     encoding refuses; every implementation of the fast path takes the same
//     runs of lines as the plainest and gives the same records.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/settings_compiler.h"
#include "compiler/include_file_format.h"
#include "compiler/line_reader.h"
#include "compiler/module_section_tracker.h"
#include "compiler/parameter_fast_path.h"
#include "compiler/parameter_record.h"
#include "compiler/settings_line.h"
#include "textops/run_failure.h"

namespace {

namespace fs = std::filesystem;
namespace format = fabset::compiler;
using fabset::app::SettingsCompiler;
using fabset::textops::ExitStatus;

// The banner and base include line; the closing section after the include
// lines (its rule, a blank line, the module array line, the definitions).
constexpr std::size_t kOpeningLines = std::size(format::kBanner) + 1;
constexpr std::size_t kClosingLines = 3 + std::size(format::kDefinitions);

void check(bool condition) {
  if (!condition) std::abort();
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> crlfLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t at = text.find(format::kLineEnd); at != std::string::npos;
       at = text.find(format::kLineEnd, from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + format::kLineEnd.size();
  }
  check(from == text.size());
  return lines;
}

bool isHex(char c, bool upper) {
  return (c >= '0' && c <= '9') || (upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f'));
}

// Returns the module name of a module include line, or "" when it is not one.
std::string includedModule(const std::string& line) {
  const std::string start = std::string(format::kModuleIncludeStart) + "fab";
  const std::string_view end = format::kModuleIncludeEnd;
  if (line.size() != format::kModuleIncludeLineLength ||
      line.compare(0, start.size(), start) != 0 ||
      line.compare(line.size() - end.size(), end.size(), end) != 0) {
    return "";
  }
  std::string digits = line.substr(start.size(), 4);
  for (char& c : digits) {
    if (!isHex(c, false)) return "";
    if (c >= 'a') c = static_cast<char>(c - 'a' + 'A');
  }
  return "FAB" + digits;
}

struct Workspace {
  fs::path root;
  fs::path settings;
  fs::path out;
  std::vector<std::string> frame;  // the include file of an empty settings file

  Workspace() {
    root = fs::temp_directory_path() / ("fab-set-fuzz-" + std::to_string(std::random_device{}()));
    settings = root / std::string(fabset::app::kDefaultSettingsName);
    out = root / "out";
    fs::create_directories(out);
    std::ofstream(settings, std::ios::binary).flush();
    check(SettingsCompiler(settings, out).run() == ExitStatus::kSuccess);
    frame = crlfLines(readFile(out / std::string(format::kIncludeFileName)));
    check(frame.size() == kOpeningLines + kClosingLines);
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

// Each line the fast path answers gets the same record from the general
// encoding of the line normalised; each line the general encoding refuses,
// the fast path declines.
void checkEncodingsAgree(const std::uint8_t* data, std::size_t size) {
  fabset::compiler::LineReader reader;
  reader.openText(std::string_view(reinterpret_cast<const char*>(data), size));
  std::string_view raw;
  std::string storage, scratch;
  while (reader.nextLine(raw)) {
    fabset::compiler::ParameterRecord fast;
    const bool answered = fabset::compiler::encodeCommonParameterLine(raw, fast);
    const std::string_view line = fabset::compiler::normaliseLine(raw, storage);
    if (fabset::compiler::classifyLine(line) != fabset::compiler::LineKind::kParameter) {
      check(!answered);
      continue;
    }
    const fabset::compiler::ParameterReading general =
        fabset::compiler::readParameterLine(line, scratch);
    check(!answered || (general.ok && fast.bytes == general.record.bytes));
  }
}

// The records and lengths of the runs of lines each implementation takes
// from the input, as it stands in the reader's buffer, `capacity` lines at
// most a run, passing over each line declined; each run read again with the
// lines' traits, which go to the records after the run's: the same lines
// and records, and each line's length as its traits say.
std::vector<std::size_t> runsOfLines(const std::string& text, const char* limit,
                                     fabset::compiler::FastPathLevel level, std::size_t capacity,
                                     std::vector<std::uint8_t>& records) {
  std::vector<std::size_t> lengths;
  std::vector<std::uint8_t> batch(4 * capacity), again(4 * capacity);
  std::vector<fabset::compiler::CommonLineTraits> traits(capacity);
  const char* at = text.data();
  while (at < limit) {
    const fabset::compiler::EncodedLines run =
        fabset::compiler::encodeCommonParameterLines(at, limit, batch.data(), capacity, level);
    const fabset::compiler::EncodedLines withTraits = fabset::compiler::encodeCommonParameterLines(
        at, limit, again.data(), capacity, level, traits.data());
    check(withTraits.lines == run.lines && withTraits.length == run.length &&
          std::equal(batch.begin(), batch.begin() + static_cast<std::ptrdiff_t>(4 * run.lines),
                     again.begin()));
    records.insert(records.end(), batch.begin(),
                   batch.begin() + static_cast<std::ptrdiff_t>(4 * run.lines));
    std::size_t length = 0;
    for (std::size_t k = 0; k < run.lines; ++k) {
      length += traits[k].length;
      const fabset::compiler::CommonLineTraits& told = traits[k];
      records.insert(records.end(),
                     {told.length, told.flags, told.colon, told.tagEnd, told.equals, told.end});
    }
    check(length == run.length);
    lengths.push_back(run.length);
    at += run.length;
    if (run.lines < capacity) {
      while (at < limit && *at != '\r' && *at != '\n') ++at;
      if (at < limit) at += (at[0] == '\r' && at[1] == '\n') ? 2 : 1;
    }
  }
  return lengths;
}

void checkImplementationsAgree(const std::uint8_t* data, std::size_t size) {
  using fabset::compiler::FastPathLevel;
  const std::string text = std::string(reinterpret_cast<const char*>(data), size) +
                           std::string(fabset::compiler::kFastPathWindow + 1, '\n');
  // The bytes that may be read end past the input, or within it (the
  // lines there are read kFastPathWindow bytes past a line's start); a run
  // takes one line, a few, a group's or one more, or as many as the input
  // holds.
  for (const std::size_t end : {size, size * 3 / 4, size / 2, size / 4, (size * 7 + 3) % (size + 1)}) {
    const char* limit = text.data() + end;
    for (std::size_t capacity : {std::size_t{1}, std::size_t{13}, std::size_t{16},
                                 std::size_t{17}, size / 4 + 1}) {
      std::vector<std::uint8_t> expected;
      const std::vector<std::size_t> lengths =
          runsOfLines(text, limit, FastPathLevel::kPortable, capacity, expected);
      for (FastPathLevel level :
           {FastPathLevel::kSse2, FastPathLevel::kAvx2, FastPathLevel::kAvx512}) {
        if (!fabset::compiler::fastPathLevelAvailable(level)) continue;
        std::vector<std::uint8_t> records;
        check(runsOfLines(text, limit, level, capacity, records) == lengths &&
              records == expected);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Workspace workspace;
  for (const auto& entry : fs::directory_iterator(workspace.out)) fs::remove_all(entry.path());
  {
    std::ofstream settings(workspace.settings, std::ios::binary | std::ios::trunc);
    settings.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  checkEncodingsAgree(data, size);
  checkImplementationsAgree(data, size);
  const ExitStatus status = SettingsCompiler(workspace.settings, workspace.out).run();
  check(status == ExitStatus::kSuccess || status == ExitStatus::kBadSettings);

  const std::vector<std::string> lines =
      crlfLines(readFile(workspace.out / std::string(format::kIncludeFileName)));
  const std::vector<std::string>& frame = workspace.frame;
  check(lines.size() >= kOpeningLines);
  for (std::size_t i = 0; i < kOpeningLines; ++i) check(lines[i] == frame[i]);
  std::size_t next = kOpeningLines;
  std::multiset<std::string> included;
  for (; next < lines.size(); ++next) {
    const std::string module = includedModule(lines[next]);
    if (module.empty()) break;
    included.insert(module);
  }
  const std::size_t modules = next - kOpeningLines;
  if (status == ExitStatus::kSuccess) {
    check(lines.size() == next + kClosingLines);
    for (std::size_t i = 0; i < kClosingLines; ++i) {
      if (i == 2) continue;
      check(lines[next + i] == frame[kOpeningLines + i]);
    }
    const std::string& array = lines[next + 2];
    const std::string start(format::kModuleArrayStart);
    const std::string end(format::kModuleArrayEnd);
    check(array.size() == start.size() + 7 * modules + end.size());
    check(array.compare(0, start.size(), start) == 0);
    check(array.compare(array.size() - end.size(), end.size(), end) == 0);
    for (std::size_t k = 0; k < modules; ++k) {
      const std::string entry = array.substr(start.size() + 7 * k, 7);
      check(entry.compare(0, 3, " 0x") == 0);
      for (std::size_t d = 3; d < 7; ++d) check(isHex(entry[d], true));
    }
  } else {
    check(lines.size() == next);
  }

  std::size_t unlisted = 0;
  for (const auto& entry : fs::directory_iterator(workspace.out)) {
    const std::string name = entry.path().filename().string();
    if (name == format::kIncludeFileName) continue;
    check(name.size() == 11 && fabset::compiler::configFileName(name.substr(0, 7)) == name);
    const std::uintmax_t length = fs::file_size(entry.path());
    check(length % 4 == 0);
    if (included.count(name.substr(0, 7)) == 0) {
      ++unlisted;
      check(length == 0);
    }
  }
  check(unlisted <= (status == ExitStatus::kSuccess ? 0u : 1u));
  return 0;
}
