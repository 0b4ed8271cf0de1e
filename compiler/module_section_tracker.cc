#include "compiler/module_section_tracker.h"

#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::compiler {

using namespace fabset::textops;

std::int32_t moduleNumberOfName(std::string_view name) {
  std::string hexName = "&H";
  hexName.append(leftText(name, 7));
  const std::int32_t h = toInt32Rounded(readNumericPrefix(hexName));
  return (h & kFamilyMask) == kFamilyValue ? h & kModuleNumberMask : -1;
}

std::int32_t familyModuleNumber(std::string_view line) {
  return moduleNumberOfName(midText(line, 2, 7));
}

std::string configFileName(std::string_view name) {
  return toUpperText(name) + std::string(kConfigFileSuffix);
}

bool moduleListEntry(std::string_view name, std::string& entry) {
  // The framework numbers its modules by the decimal reading of the four
  // digits: [FAB0010] is entry 0x000A. It relies on that, so it stays.
  double number;
  std::int32_t rounded = 0;
  if (!tryReadNumericPrefix(midText(name, 4, 4), number) || !tryToInt32Rounded(number, rounded)) {
    return false;
  }
  std::string digits = "0000";
  HexBuffer buffer;
  digits.append(formatHex(rounded, buffer));
  entry = "0x";
  entry.append(rightText(digits, 4));
  return true;
}

void ModuleSectionTracker::handleHeader(std::string_view line, fileio::FileSlot& moduleSlot,
                                        IncludeFileWriter& include,
                                        const std::filesystem::path& outputDir) {
  const std::string_view name = midText(line, 2, 7);
  const std::int32_t moduleNumber = familyModuleNumber(line);
  if (moduleNumber < 0 || moduleNumber == currentModuleNumber) return;

  moduleSlot.close();
  moduleSlot.open(outputDir / configFileName(name));
  currentModuleNumber = moduleNumber;

  std::string entry;
  if (!moduleListEntry(name, entry)) failAt(Fault::kListEntryBeyond32Bits, 5);
  moduleListText.append(" ").append(entry);

  include.addModuleInclude(toLowerText(name));
}

}  // namespace fabset::compiler
