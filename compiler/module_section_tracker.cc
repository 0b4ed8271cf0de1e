#include "compiler/module_section_tracker.h"

#include "textops/number_ops.h"
#include "textops/text_ops.h"

namespace fabset::compiler {

using namespace fabset::textops;

void ModuleSectionTracker::handleHeader(std::string_view line, FileSlot& moduleSlot,
                                        IncludeFileWriter& include,
                                        const std::filesystem::path& outputDir) {
  const std::string_view name = midText(line, 2, 7);
  std::string hexName = "&H";
  hexName.append(name);
  const std::int32_t h = toInt32Rounded(readNumericPrefix(hexName));
  const std::int32_t moduleNumber = h & kModuleNumberMask;
  if ((h & kFamilyMask) != kFamilyValue || moduleNumber == currentModuleNumber) return;

  moduleSlot.close();
  moduleSlot.open(outputDir / (toUpperText(name) + std::string(kConfigFileSuffix)));
  currentModuleNumber = moduleNumber;

  // The framework numbers its modules by the decimal reading of the four
  // digits: [FAB0010] is entry 0x000A. It relies on that, so it stays.
  std::string entry = "0000";
  entry.append(formatHex(readNumericPrefix(midText(line, 5, 4))));
  moduleListText.append(" 0x").append(rightText(entry, 4));

  include.addModuleInclude(toLowerText(name));
}

}  // namespace fabset::compiler
