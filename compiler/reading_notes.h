// What the reading of a settings line noticed where it takes less of the
// text than is written, or other than it says: a value cut, rounded or read
// in a way the writer may not expect, a header whose text is partly ignored,
// a line passed over that looks like one that counts. fab-set never looks at
// them; fab-cfg tells the user of each, at its place in the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fabset::compiler {

enum class Trap {
  // Parameter lines: the tag.
  kNoSecondColon,  // no second ":": the tag is 0
  kOddTag,         // the tag is not a plain whole number as written
  // Parameter lines: the value.
  kEmptyValue,          // nothing, "0x" or "&H" without digits: 0
  kBlankBefore0x,       // blanks before "0x": the decimal reading gives 0
  kLongHex,             // more than six "0x" digits, the dropped ones not all zeros
  kNotHexDigit,         // a character after "0x" that is no hexadecimal digit
  kNotANumber,          // no number at all ("$FF"): 0
  kTrailingText,        // text after the number
  kBlankInNumber,       // blanks between the characters of the number, ignored
  kExponent,            // a D exponent was read ("1D3" is 1000)
  kFraction,            // a fraction, rounded to a whole number
  kBeyond24Bits,        // the number does not fit the record's 24 bits
  kSixteenBitSign,      // an &H or &O value read as a negative two's complement
  kInvisibleCharacter,  // an invisible format character in the tag or value
  // Module headers.
  kNotAModule,         // names no module of the family
  kHeaderTextIgnored,  // text between the name and "]" is ignored
  kTextAfterHeader,    // text after "]" (no comment) is ignored
  kHeaderUnclosed,     // no "]"
  kOddListEntry,       // the list entry is not the module's four digits
  // Lines passed over.
  kByteOrderMark,         // a UTF-8 byte-order mark starts the line
  kHeaderWithoutBracket,  // "FAB0001]": a header without its "["
  kLooksLikeALine,        // a header or parameter line behind what is no text of one
  kUtf16,                 // the text is UTF-16
};

// One thing noticed: the trap, where it lies ([from, to), 0-based in the
// line as fab-set reads it: indentation dropped, tabs as two blanks) and a
// number that tells more: for value traps the 24 bits stored (sign
// extended), for a tag the tag read, for kOddListEntry the entry, for
// kLooksLikeALine what it looks like (0 a header, 1 a parameter line);
// `part` where within the span the text told of starts: for kTrailingText
// the text not read, for kLongHex the six digits kept, for kLooksLikeALine
// a form of "[" or ":" other than the ASCII one (fullwidth, say) that ends
// the span, `to` when there is none.
struct ReadingNote {
  Trap trap;
  std::size_t from = 0;
  std::size_t to = 0;
  std::int64_t number = 0;
  std::size_t part = 0;
};

using ReadingNotes = std::vector<ReadingNote>;

}  // namespace fabset::compiler
