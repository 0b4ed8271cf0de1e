// The quick fixes of a diagnostic: new texts of its line, each named by
// what it does to the configuration. The preferred one, which an editor
// applies at a key, is a claim: applied, its line stores what the warning
// says was meant, and check is then silent on it. Where what was meant is
// not clear, no fix is preferred; a test holds every preferred fix of the
// table of traps to that.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fabcfg/diagnostic.h"

namespace fabset::fabcfg {

struct QuickFix {
  std::string title;
  // The new text of the line, without its line end; a fix that puts part of
  // the line on a line of its own holds the line end between them.
  std::string line;
  bool preferred = false;
};

// Returns the fixes of `diagnostic` on the line `raw` (as it stands in the
// file, without its terminator): those its kind has, then the one that
// silences a warning on that line. `modules` are names a header could have
// meant ("FAB0001"); `lineEnd` ends a line a fix splits off. Never throws
// but for lack of memory.
std::vector<QuickFix> quickFixes(const Diagnostic& diagnostic, std::string_view raw,
                                 const std::set<std::string>& modules = {},
                                 std::string_view lineEnd = "\n");

}  // namespace fabset::fabcfg
