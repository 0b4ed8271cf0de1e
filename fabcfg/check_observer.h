// fab-cfg check's observer of fab-set's run: the warnings, made of what the
// reading of each line noted; the error where the run stops and the errors
// after it; and why an output cannot be created.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings_compiler.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/warning_catalogue.h"
#include "fileio/os_file.h"

namespace fabset::fabcfg {

// At most this many diagnostics of one kind are kept and shown, as compilers
// stop after a number of errors: a large file never floods the terminal or
// the memory. The others are counted.
inline constexpr std::size_t kShownPerKind = 50;

// What an editor is given of one kind: far more than a person's file holds.
inline constexpr std::size_t kShownInEditor = 10000;

struct CheckFindings {
  // Warnings, the error where fab-set stops at a line, and the errors of
  // the lines after it, in the order of the lines.
  std::vector<Diagnostic> diagnostics;
  std::map<std::string, std::size_t> hidden;  // diagnostics of each kind not kept
  // The line where fab-set stops (-1: it stops at none) and the index of
  // its diagnostic.
  std::int64_t stop = -1;
  std::size_t stopIndex = 0;
  bool switchesBack = false;  // a module is opened again (told or not)
};

// fab-cfg check's observer of fab-set's run: it tells the warnings of what
// each line's reading noted, the error where the run stops and, after it,
// the errors fab-set would stop at if the lines that failed were not there.
// Never throws but for lack of memory.
class CheckObserver {
 public:
  // Outputs lie in `outputDirectory` (empty: the working directory); the
  // settings file is `settings`, which must outlive the reader and be known
  // when the run opened it; the warnings named in `silenced` are not
  // reported.
  CheckObserver(const std::filesystem::path& outputDirectory,
                const fileio::os::FileIdentity& settings, const std::set<std::string>& silenced,
                std::size_t shownPerKind = kShownPerKind);
  ~CheckObserver();
  CheckObserver(const CheckObserver&) = delete;
  CheckObserver& operator=(const CheckObserver&) = delete;

  // Observes one line of the run, as the run tells it.
  void observe(const app::LineEvent& event);

  // Observes lines the fast path took, at once: returns how many of them,
  // from the first on, it took as observe() would each; the run tells it of
  // the next one by observe(). It stops before a line of which something
  // may still be told (a rounded value, a tag used again, while fewer of
  // their kind than are shown were kept) or with a comment that may silence
  // a warning.
  std::size_t observeCommon(const app::CommonLinesEvent& lines);

  // Has the lone-cr warning name `name` ("CR LF", "LF") as the line end of
  // the file's other lines, where the text checked does not tell it: an
  // editor sends a file of CR LF lines with LF ones.
  void nameFileLineEnd(std::string name);

  // Returns why fab-set could not create the output `name` in the output
  // directory ("a directory of that name is in the way", ...), or "".
  std::string blocking(const std::string& name) const;

  // Returns what was found. Call once, after the run, with how its last
  // line ended.
  CheckFindings finish(compiler::LineEnd lastEnd);

 private:
  class State;
  std::unique_ptr<State> state_;
};

}  // namespace fabset::fabcfg
