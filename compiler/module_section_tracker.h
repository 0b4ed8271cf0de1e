// Module header lines ("[FAB0001]"): which module the following parameter
// lines belong to, and the module list of the include file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "compiler/file_slot.h"
#include "compiler/include_file_writer.h"

namespace fabset::compiler {

inline constexpr std::int32_t kFamilyMask = 0x0FFF0000;
inline constexpr std::int32_t kFamilyValue = 0x0FAB0000;
inline constexpr std::int32_t kModuleNumberMask = 0xFFFF;
inline constexpr std::string_view kConfigFileSuffix = ".CFG";

// Returns the module number (0 to 65535) that a normalised header line names,
// or -1 when it names no module of the family. Never throws.
std::int32_t familyModuleNumber(std::string_view line);

struct ModuleSectionTracker {
  // The number of the module whose file the module slot holds; -1 before the
  // first switch, so that the first family header always switches.
  std::int32_t currentModuleNumber = -1;
  // The module array line of the include file without its " ] def"; 0x0
  // stands for the base module 0000, which is always included.
  std::string moduleListText = "/s.fab.mod.arr [ 0x0";

  // Handles a normalised line that starts with "[". A header naming a family
  // module ("FAB" and four hexadecimal digits, either case) other than the
  // current one closes `moduleSlot`, opens the module's FABxxxx.CFG in
  // `outputDir` there, appends the module's list entry and writes its include
  // line; any other header changes nothing. Throws RunFailure: cannot create
  // (the CFG file), write failed (closing the previous one), bad settings
  // (a list entry beyond 32 bits, as in [FAB1E10]).
  void handleHeader(std::string_view line, FileSlot& moduleSlot, IncludeFileWriter& include,
                    const std::filesystem::path& outputDir);
};

}  // namespace fabset::compiler
