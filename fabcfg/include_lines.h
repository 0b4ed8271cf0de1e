// Reading back an include file that fab-set wrote: which modules it
// includes, in its order, and whether it has its closing section.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fabset::fabcfg {

struct IncludedModules {
  // The modules of the include lines after the base one, in upper case
  // ("FAB0001"), once for each switch to them.
  std::vector<std::string> modules;
  // Whether the closing section follows them (a complete run wrote it).
  bool complete = false;
};

// Reads the include lines of `bytes`, the text of a fab9021.inc: the lines
// after the banner and the base include line up to the closing section.
// Never throws but for lack of memory; text that is no include file gives
// no modules.
IncludedModules readIncludedModules(std::string_view bytes);

}  // namespace fabset::fabcfg
