#include "compiler/module_section_tracker.h"

#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::compiler {

using namespace fabset::textops;

namespace {

// The value of the four digits of `text` from `at` on, decimal or
// hexadecimal, or -1 when any of them is none; `text` holds them.
std::int32_t fourDigits(std::string_view text, std::size_t at, bool hex) {
  std::int32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hexDigitValue(text[i]);
    if (digit < 0 || (!hex && digit > 9)) return -1;
    value = value * (hex ? 16 : 10) + digit;
  }
  return value;
}

// Whether `name` is the usual one: "FAB" (in either case) and four digits.
bool familyName(std::string_view name, bool hex) {
  return name.size() == 7 && (name[0] | 0x20) == 'f' && (name[1] | 0x20) == 'a' &&
         (name[2] | 0x20) == 'b' && fourDigits(name, 3, hex) >= 0;
}

}  // namespace

std::int32_t moduleNumberOfName(std::string_view name) {
  // The usual name at once: "&HFAB" and four digits are the family's.
  if (familyName(name, true)) return fourDigits(name, 3, true);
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
  std::int32_t rounded = 0;
  if (familyName(name, false)) {
    // The usual four decimal digits at once.
    rounded = fourDigits(name, 3, false);
  } else {
    double number;
    if (!tryReadNumericPrefix(midText(name, 4, 4), number) || !tryToInt32Rounded(number, rounded)) {
      return false;
    }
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
