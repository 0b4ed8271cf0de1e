// libFuzzer target: compiles the input as a settings file and checks what
// every run must leave behind, not only that it does not crash.
//   - The status is 0 or 65; 73 and 74 come only from file-system faults.
//   - fab9021.inc is whole CR LF lines: the banner and base include line,
//     then well-formed module include lines, then, exactly when the run
//     succeeded, the closing section with one list entry per include line.
//   - Every CFG file is a whole number of 4-byte records, and belongs to an
//     include line (a failed switch may leave one more, empty file).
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

namespace {

namespace fs = std::filesystem;
using fabset::app::SettingsCompiler;
using fabset::textops::ExitStatus;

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
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", from)) {
    lines.push_back(text.substr(from, at - from));
    from = at + 2;
  }
  check(from == text.size());
  return lines;
}

bool isHex(char c, bool upper) {
  return (c >= '0' && c <= '9') || (upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f'));
}

// Returns the module name of a module include line, or "" when it is not one.
std::string includedModule(const std::string& line) {
  const std::string start = "\t %% include fab";
  if (line.size() != start.size() + 4 + 5 || line.compare(0, start.size(), start) != 0 ||
      line.compare(line.size() - 5, 5, ".inc ") != 0) {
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
    settings = root / "Settings.txt";
    out = root / "out";
    fs::create_directories(out);
    std::ofstream(settings, std::ios::binary).flush();
    check(SettingsCompiler(settings, out).run() == ExitStatus::kSuccess);
    frame = crlfLines(readFile(out / "fab9021.inc"));
    check(frame.size() == 26);
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Workspace workspace;
  for (const auto& entry : fs::directory_iterator(workspace.out)) fs::remove_all(entry.path());
  {
    std::ofstream settings(workspace.settings, std::ios::binary | std::ios::trunc);
    settings.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }

  const ExitStatus status = SettingsCompiler(workspace.settings, workspace.out).run();
  check(status == ExitStatus::kSuccess || status == ExitStatus::kBadSettings);

  const std::vector<std::string> lines = crlfLines(readFile(workspace.out / "fab9021.inc"));
  const std::vector<std::string>& frame = workspace.frame;
  check(lines.size() >= 13);
  for (std::size_t i = 0; i < 13; ++i) check(lines[i] == frame[i]);
  std::size_t next = 13;
  std::multiset<std::string> included;
  for (; next < lines.size(); ++next) {
    const std::string module = includedModule(lines[next]);
    if (module.empty()) break;
    included.insert(module);
  }
  const std::size_t modules = next - 13;
  if (status == ExitStatus::kSuccess) {
    check(lines.size() == next + 13);
    for (std::size_t i = 0; i < 13; ++i) {
      if (i == 2) continue;
      check(lines[next + i] == frame[13 + i]);
    }
    const std::string& array = lines[next + 2];
    const std::string start = "/s.fab.mod.arr [ 0x0";
    const std::string end = " ] def";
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
    if (name == "fab9021.inc") continue;
    check(name.size() == 11 && name.compare(7, 4, ".CFG") == 0);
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
