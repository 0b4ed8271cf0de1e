#include "compiler/module_section_tracker.h"

#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::compiler {

using namespace fabset::textops;

std::int32_t familyModuleNumber(std::string_view line) {
  std::string hexName = "&H";
  hexName.append(midText(line, 2, 7));
  const std::int32_t h = toInt32Rounded(readNumericPrefix(hexName));
  return (h & kFamilyMask) == kFamilyValue ? h & kModuleNumberMask : -1;
}

void ModuleSectionTracker::handleHeader(std::string_view line, FileSlot& moduleSlot,
                                        IncludeFileWriter& include,
                                        const std::filesystem::path& outputDir) {
  const std::string_view name = midText(line, 2, 7);
  const std::int32_t moduleNumber = familyModuleNumber(line);
  if (moduleNumber < 0 || moduleNumber == currentModuleNumber) return;

  moduleSlot.close();
  moduleSlot.open(outputDir / (toUpperText(name) + std::string(kConfigFileSuffix)));
  currentModuleNumber = moduleNumber;

  // The framework numbers its modules by the decimal reading of the four
  // digits: [FAB0010] is entry 0x000A. It relies on that, so it stays.
  double entryNumber;
  std::int32_t rounded = 0;
  if (!tryReadNumericPrefix(midText(line, 5, 4), entryNumber) ||
      !tryToInt32Rounded(entryNumber, rounded)) {
    failAt(Fault::kListEntryBeyond32Bits, 5);
  }
  std::string entry = "0000";
  HexBuffer digits;
  entry.append(formatHex(rounded, digits));
  moduleListText.append(" 0x").append(rightText(entry, 4));

  include.addModuleInclude(toLowerText(name));
}

}  // namespace fabset::compiler
