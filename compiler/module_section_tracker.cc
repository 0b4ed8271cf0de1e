#include "compiler/module_section_tracker.h"

#include <algorithm>
#include <string>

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

std::string moduleName(std::int32_t module) {
  std::string digits = "0000";
  HexBuffer buffer;
  digits.append(formatHex(module & kModuleNumberMask, buffer));
  return "FAB" + std::string(rightText(digits, 4));
}

std::string configFileName(std::string_view name) {
  return toUpperText(name) + std::string(kConfigFileSuffix);
}

std::int32_t moduleOfConfigFileName(std::string_view fileName, bool exact) {
  if (fileName.size() != 7 + kConfigFileSuffix.size()) return -1;
  const std::string_view stem = fileName.substr(0, 7);
  const std::int32_t module = moduleNumberOfName(stem);
  if (module < 0 || !familyName(stem, true)) return -1;
  const std::string upper = toUpperText(fileName);
  if (upper.compare(7, std::string_view::npos, kConfigFileSuffix) != 0) return -1;
  return !exact || upper == fileName ? module : -1;
}

bool leavesEmptyFile(const HeaderReading& header, const textops::RunFailure& failure) {
  return failure.fault == Fault::kListEntryBeyond32Bits && header.module >= 0;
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

HeaderReading readHeaderLine(std::string_view line, ReadingNotes* notes) {
  HeaderReading header;
  header.name = midText(line, 2, 7);
  header.module = moduleNumberOfName(header.name);
  if (header.module >= 0) header.entryFits = moduleListEntry(header.name, header.entry);
  header.close = line.find(']');
  if (notes == nullptr) return header;

  const std::size_t close = header.close;
  const std::size_t nameEnd =
      close == std::string_view::npos ? std::min<std::size_t>(line.size(), 8) : close;
  if (header.module < 0) {
    notes->push_back({Trap::kNotAModule, 1, std::max<std::size_t>(nameEnd, 2), 0});
    return header;
  }
  if (close == std::string_view::npos) {
    notes->push_back({Trap::kHeaderUnclosed, 0, std::min<std::size_t>(line.size(), 8), 0});
  } else {
    // Only the seven characters of the name count: blanks before "]" are
    // harmless, anything else is ignored.
    if (close > 8 && !trimRightBlanks(line.substr(8, close - 8)).empty()) {
      notes->push_back({Trap::kHeaderTextIgnored, 8, close, 0});
    }
    // Text after "]" that is no comment: a record or header written on the
    // same line is lost.
    const std::string_view after = trimLeftBlanks(line.substr(close + 1));
    if (!after.empty() && after[0] != '#') {
      notes->push_back({Trap::kTextAfterHeader, line.size() - after.size(), line.size(), 0});
    }
  }
  // The framework numbers a module by its four digits read as a decimal
  // number: a letter among them stops that reading, and E or D starts an
  // exponent, so the entry is not the module's own digits.
  if (header.entryFits && header.name.size() == 7) {
    const std::string_view digits = header.name.substr(3);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) {
      notes->push_back({Trap::kOddListEntry, 4, 8, std::stol(header.entry.substr(2), nullptr, 16)});
    }
  }
  return header;
}

void ModuleSectionTracker::handleHeader(const HeaderReading& header, fileio::FileSlot& moduleSlot,
                                        IncludeFileWriter& include,
                                        const std::filesystem::path& outputDir) {
  if (!switches(header)) return;

  moduleSlot.close();
  moduleSlot.open(outputDir / configFileName(header.name));
  if (!header.entryFits) failAt(Fault::kListEntryBeyond32Bits, 4, 4 + header.name.size() - 3);
  currentModuleNumber = header.module;
  moduleListText.append(" ").append(header.entry);

  include.addModuleInclude(toLowerText(header.name));
}

}  // namespace fabset::compiler
