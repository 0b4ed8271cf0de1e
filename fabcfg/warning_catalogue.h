// The catalogue of what fab-cfg tells: every warning of check and every
// error where fab-set stops, by name, with what it catches, an example
// settings file, and how to write it instead. The diagnostics are named
// from it, --no-warn and the editor's completion list its names, and
// fab-cfg explain prints it, with what the example stores worked out by a
// run; a test runs every example and every "write" through fab-set.
#pragma once

#include <string_view>
#include <vector>

namespace fabset::fabcfg {

// The warnings of fab-cfg check: lines that fab-set takes, but not as they
// read to a person.
enum class Warning {
  kBom,
  kUtf16,
  kNotAModule,
  kHeaderTextIgnored,
  kHeaderUnclosed,
  kHeaderWithoutBracket,
  kPassedOver,
  kSwitchBack,
  kSameListEntry,
  kOddListEntry,
  kDuplicateTag,
  kOddTag,
  kEmptyValue,
  kBlankBefore0x,
  kLongHex,
  kNotHexDigit,
  kTrailingText,
  kBlankInNumber,
  kExponent,
  kFraction,
  kBeyond24Bits,
  kSixteenBitSign,
  kInvisibleCharacter,
  kLoneCr,
  kTagNameMismatch,
  kNameTagMismatch,
  kUnknownWarningName,
};

inline constexpr std::size_t kWarningCount = static_cast<std::size_t>(Warning::kUnknownWarningName) + 1;

// One warning or error of the catalogue.
struct CatalogueEntry {
  std::string_view name;
  std::string_view catches;
  // A whole settings file that shows it; `shown` stands for it where its
  // bytes cannot be printed as they are (a byte-order mark, UTF-16, a lone
  // CR), and where it is empty the example is printed line by line. An
  // example of what is no settings text (a full disk) is `shown` alone.
  std::string_view example;
  std::string_view shown;
  // The same settings as they should be written: fab-set stores what was
  // meant, and check says nothing of them. Empty where no settings text
  // mends it; `advice` then says what to do.
  std::string_view write;
  // What `write` stores, as explain's run of it says it.
  std::string_view meant;
  // What the example stores where it is no settings text (written out
  // here); otherwise explain works it out by a run of the example.
  std::string_view stores;
  // What to write, said in words.
  std::string_view advice;
};

// Returns a warning's name, as --no-warn and the diagnostics give it.
// Never throws.
std::string_view warningName(Warning warning);

// Returns a warning's entry. Never throws.
const CatalogueEntry& warningEntry(Warning warning);

// Every warning's name, for --no-warn, in the order of the enum.
const std::vector<std::string_view>& warningNames();

// Every error's entry: the failures fab-set stops at, by the names the
// diagnostics give them. Never throws but for lack of memory.
const std::vector<CatalogueEntry>& errorEntries();

// Returns the entry of the warning or error `name`, or null for a name of
// neither. Never throws but for lack of memory.
const CatalogueEntry* catalogueEntry(std::string_view name);

}  // namespace fabset::fabcfg
