/*
 * Turns a note left on a settings line into the sentence its warning prints. A constant table
 * pairs a trap with the warning it is told as and the function that words it, and the two lookups
 * at the end find the row by using the trap's value as an index. The message functions share one
 * signature and keep no state: they cut the quoted text out of the line by the note's offsets and
 * mostly close with what to write instead. What the note's `number` and `part` mean depends on the
 * trap, so a message function must agree with the code that fills in the note.
 */
#include "fabcfg/check_messages.h"

#include <algorithm>
#include <cstdio>

#include "compiler/module_section_tracker.h"
#include "compiler/settings_line.h"
#include "fabcfg/diagnostic.h"
#include "textops/number_ops.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace {

using compiler::ReadingNote;
using compiler::Trap;

// A value as the record stores it: its 24 bits in hexadecimal, and the
// number they are read as.
std::string storedText(std::int64_t stored) {
  // The mask keeps a negative number to six digits, while the number in brackets stays signed: -1
  // gives "0xFFFFFF (-1)". The longest result, with a 20-character number, takes 32 bytes with its
  // final zero.
  char text[40];
  std::snprintf(text, sizeof text, "0x%06X (%lld)", static_cast<unsigned>(stored & 0xFFFFFF),
                static_cast<long long>(stored));
  return text;
}

// Expects the bytes of exactly one invisible character. Whatever matches none of the comparisons
// is called an invisible operator, so a further character needs its own line before the last
// return. The views returned are of string literals and stay valid.
std::string_view invisibleName(std::string_view bytes) {
  if (bytes == "\u00AD") return "U+00AD SOFT HYPHEN";
  if (bytes == "\u200B") return "U+200B ZERO WIDTH SPACE";
  if (bytes == "\u200C") return "U+200C ZERO WIDTH NON-JOINER";
  if (bytes == "\u200D") return "U+200D ZERO WIDTH JOINER";
  if (bytes == "\u200E") return "U+200E LEFT-TO-RIGHT MARK";
  if (bytes == "\u200F") return "U+200F RIGHT-TO-LEFT MARK";
  if (bytes == "\u2060") return "U+2060 WORD JOINER";
  if (bytes == "\uFEFF") return "U+FEFF ZERO WIDTH NO-BREAK SPACE";
  return "invisible operator (U+2061 to U+2064)";
}

// Pads with zeros but does not cut: 5 gives "0005", and 12345 would keep its five digits, so the
// caller asks only for numbers up to 9999.
std::string fourDecimalDigits(std::int64_t number) {
  char digits[24];
  std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(number));
  return digits;
}

// What stands before the lines below: the module they go to.
std::string recordsGoTo(std::int32_t module) {
  // A negative number stands for no open module, so moduleName() is called only for zero and
  // above.
  return module < 0 ? "the lines below stay outside any module"
                    : "the records below stay in module " + compiler::moduleName(module);
}

// The offsets in a note count in this text, not in line.raw; to look at the raw bytes they must
// first go through compiler::rawSpanOf().
std::string_view text(const NotedLine& line) { return line.reading.text; }

// The text the note tells of.
std::string written(const ReadingNote& note, const NotedLine& line) {
  // `to` is one past the last character, so equal offsets give an empty string, which emptyValue()
  // relies on.
  return std::string(text(line).substr(note.from, note.to - note.from));
}

// In capitals whatever the line has, so a header written fab0005 is told as FAB0005.
// oddListEntry() cuts the first three characters off this name to get at the four digits.
std::string headerName(const NotedLine& line) {
  return textops::toUpperText(line.reading.header.name);
}

// Whether `written` is a hexadecimal number behind the mark another
// language gives one ("$FF", "hFF"): the mark, then hexadecimal digits only.
bool hexAfterMark(const std::string& written) {
  // The length test matters: all_of() is true of an empty range, so without it a lone "$" would
  // pass as a number.
  return written.size() >= 2 && (written[0] == '$' || written[0] == 'h' || written[0] == 'H') &&
         std::all_of(written.begin() + 1, written.end(),
                     [](char c) { return textops::hexDigitValue(c) >= 0; });
}

// --- Parameter lines: the tag -------------------------------------------------

std::string noSecondColon(const ReadingNote&, const NotedLine&) {
  return "the line has no second \":\": its tag is 0; write the tag between two colons, as in "
         ":1:name=value";
}

// Quotes the tag from after the leading ":" up to tagEnd(): where that is 3, characters 1 and 2.
// The number the tag reads as is also the replacement offered, since writing it keeps the meaning
// of the line.
std::string oddTag(const ReadingNote& note, const NotedLine& line) {
  return "the tag \"" + std::string(text(line).substr(1, line.reading.parameter.tagEnd() - 1)) +
         "\" is not a whole number from 0 to 255 as written: it reads as " +
         std::to_string(note.number) + "; write " + std::to_string(note.number);
}

// --- Parameter lines: the value ------------------------------------------------

std::string emptyValue(const ReadingNote& note, const NotedLine& line) {
  // The span is the prefix that lacks its digits, or empty when there is no value at all. "0x" is
  // told apart from the other prefixes because its advice is to add digits, not to change the
  // prefix.
  const std::string span = written(note, line);
  if (span == "0x") return "\"0x\" has no digits: the value stores 0; write the digits after it";
  if (!span.empty()) return "\"" + span + "\" has no digits: the value stores 0; write 0x and the digits";
  // For this trap `number` is a flag and not a value: 1 says that a "#" stands at note.from, which
  // the substr() below steps over.
  if (note.number != 1) return "the value is empty: it stores 0";
  // "=#FF8000": the comment starts where the value was meant to.
  const std::string_view comment = text(line).substr(note.from + 1);
  // min() turns npos, when the comment is hexadecimal digits to its end, into its length. "#FF8000
  // orange" counts 6 and is offered as 0xFF8000; "# orange" counts 0 and gets no such advice.
  const std::size_t digits =
      std::min(comment.find_first_not_of("0123456789abcdefABCDEF"), comment.size());
  return "the value is empty, as \"#\" starts a comment: it stores 0" +
         (digits > 0 ? "; for hexadecimal write 0x" + std::string(comment.substr(0, digits))
                     : std::string());
}

// The tab is looked for in the raw line, so the note's offsets are mapped there first. A single
// tab in the span is enough for the message to say tab.
std::string blankBefore0x(const ReadingNote& note, const NotedLine& line) {
  const compiler::RawSpan span = compiler::rawSpanOf(line.raw, note.from, note.to);
  const bool tab = line.raw.substr(span.from, span.to - span.from).find('\t') != std::string_view::npos;
  const std::string what = tab ? "tab" : "blank";
  return "a " + what + " before \"0x\" makes the value read as 0: it stores 0x000000 (0); remove the " +
         what;
}

// The span holds the digits without "0x", and `part` is where the six kept ones begin. For
// 0x12345678 it is eight digits long, part - from is 2, and "12" is what the message says to drop.
std::string longHex(const ReadingNote& note, const NotedLine& line) {
  const std::string digits = written(note, line);
  return "the 0x value has " + std::to_string(digits.size()) +
         " digits; only the last six are kept: it stores " + storedText(note.number) +
         "; drop the leading digits \"" + digits.substr(0, note.part - note.from) + "\"";
}

// note.from is the offending character itself. It goes through characterName() since it may be one
// that cannot be shown in quotes.
std::string notHexDigit(const ReadingNote& note, const NotedLine& line) {
  return characterName(text(line), note.from) +
         " is no hexadecimal digit: after \"0x\" the last six characters are read as pairs of "
         "digits, and the value stores " +
         storedText(note.number) + "; write only hexadecimal digits, and start a comment with \"#\"";
}

// A value such as "$FF" most likely comes from another notation, so its mark is cut off and 0xFF
// offered; other text gets the general advice.
std::string notANumber(const ReadingNote& note, const NotedLine& line) {
  const std::string value = written(note, line);
  return "\"" + value + "\" is no number: the value stores 0" +
         (hexAfterMark(value) ? "; for hexadecimal write 0x" + value.substr(1)
                              : "; write a number, or 0x and hexadecimal digits");
}

// `part` divides the span: the number that was read lies before it, the text that was not from it
// on. Only the second piece is quoted.
std::string trailingText(const ReadingNote& note, const NotedLine& line) {
  return "the value goes on after the number: \"" +
         std::string(text(line).substr(note.part, note.to - note.part)) +
         "\" is not read, and the value stores " + storedText(note.number) +
         "; remove it, or start a comment with \"#\"";
}

// With "1 000" read as 1000, the message gives 0x0003E8 (1000), which shows that the two pieces
// were joined and not cut at the blank.
std::string blankInNumber(const ReadingNote& note, const NotedLine& line) {
  return "the blanks inside \"" + written(note, line) +
         "\" are ignored, and it is read as one number: the value stores " +
         storedText(note.number) + "; write one number, or start a comment with \"#\"";
}

// Hexadecimal digits with an E among them can pass for a decimal number: 1E3 is 1000, while 0x1E3
// is 483. As the line does not tell which was meant, both ways of writing it are offered.
std::string exponent(const ReadingNote& note, const NotedLine& line) {
  const std::string number = written(note, line);
  return "\"" + number + "\" is read as a number with an exponent: the value stores " +
         storedText(note.number) + "; write the number in full, or 0x" + number +
         " if it is hexadecimal";
}

// A number without a point can still be a fraction, as 25E-1 is, so the wording depends on whether
// there is one. Half goes to the even neighbour: 2.5 stores 2 and 3.5 stores 4.
std::string fraction(const ReadingNote& note, const NotedLine& line) {
  const std::string number = written(note, line);
  return (number.find('.') != std::string::npos ? "the fraction " + number
                                                : "\"" + number + "\", no whole number,") +
         " is rounded to a whole number (a half to the even one): the value stores " +
         storedText(note.number) + "; write a whole number";
}

// The limits are -2^23 and 2^24 - 1, since the 24 bits may be given as a signed or as an unsigned
// number: -1 and 16777215 are the same bits, 0xFFFFFF.
std::string beyond24Bits(const ReadingNote& note, const NotedLine& line) {
  return "\"" + written(note, line) + "\" does not fit in the record's 24 bits: the value stores " +
         storedText(note.number) + "; write a value from -8388608 to 16777215 (0xFFFFFF)";
}

// An &H or &O value read as a negative two's-complement number: of 16 bits
// when its digits fit in 16, of 32 otherwise. The positive value it was
// likely meant as is written as 0x and its hexadecimal digits where the
// record's 24 bits hold it.
std::string sixteenBitSign(const ReadingNote& note, const NotedLine& line) {
  const std::string value = written(note, line);
  // The digits as an unsigned number. &HFF00 gives 65280, which fits in 16 bits: read as -256 it
  // stores 0xFFFF00, and 0xFF00 is offered for the positive value. &HFFFFFFFF gives 4294967295,
  // which is told as 32-bit and is too large for the record, so no hexadecimal form is offered.
  const std::uint64_t positive = textops::describeNumericPrefix(value).radixValue;
  char hex[24];
  std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(positive));
  return "\"" + value + "\" is read as a negative " + (positive <= 0xFFFF ? "16" : "32") +
         "-bit two's-complement number: the value stores " + storedText(note.number) +
         (positive <= 0xFFFFFF
              ? "; write " + std::string(hex) + " for the positive value " + std::to_string(positive)
              : "; its positive value, " + std::to_string(positive) +
                    ", does not fit in the record's 24 bits: write the value meant, from -8388608 "
                    "to 16777215");
}

// A note that begins before the "=" is told as being in the tag, one after it as in the value. The
// hint about a copied echo is for U+2060 alone, the one name in which "WORD JOINER" is found.
std::string invisibleCharacter(const ReadingNote& note, const NotedLine& line) {
  const std::string_view name = invisibleName(written(note, line));
  const bool inTag = line.reading.parameter.equals > note.from;
  return std::string("the ") + (inTag ? "tag" : "value") + " holds an invisible " +
         std::string(name) +
         (name.find("WORD JOINER") != std::string_view::npos
              ? ", which fab-cfg check's echo puts after a \":\" before a digit: the line was "
                "copied from an echo; copy lines from the file"
              : "") +
         "; fab-set reads it as a character of the text";
}

// --- Module headers ------------------------------------------------------------

std::string notAModule(const ReadingNote&, const NotedLine& line) {
  return "the header names no module (FAB and four hexadecimal digits): it changes nothing, and " +
         recordsGoTo(line.module);
}

std::string headerTextIgnored(const ReadingNote& note, const NotedLine& line) {
  return "only the seven characters after \"[\" count: " + headerName(line) + " is opened, and \"" +
         written(note, line) + "\" before \"]\" is ignored";
}

std::string textAfterHeader(const ReadingNote& note, const NotedLine& line) {
  return "the text after \"]\" is ignored: \"" + written(note, line) +
         "\" stores nothing; put it on a line of its own";
}

std::string headerUnclosed(const ReadingNote&, const NotedLine& line) {
  const std::string name = headerName(line);
  return "the header has no \"]\": the seven characters after \"[\", " + name +
         ", name the module; write [" + name + "]";
}

// With a number of 12 the entry is 0x000C, "as for FAB0012". Zero is the base module's entry, and
// above 9999 no name of four decimal digits has the same number, so none is given.
std::string oddListEntry(const ReadingNote& note, const NotedLine& line) {
  const std::string name = headerName(line);
  char entry[8];
  std::snprintf(entry, sizeof entry, "0x%04X", static_cast<unsigned>(note.number));
  return "the framework numbers a module by its four digits read as a decimal number, and \"" +
         name.substr(3) + "\" reads as " + std::to_string(note.number) + ": " + name +
         "'s list entry is " + entry +
         (note.number == 0      ? ", the base module's"
          : note.number <= 9999 ? ", as for FAB" + fourDecimalDigits(note.number)
                                : std::string()) +
         "; write module numbers of decimal digits";
}

// --- Lines passed over -----------------------------------------------------------

std::string byteOrderMark(const ReadingNote&, const NotedLine&) {
  return "a UTF-8 byte-order mark starts the file: its first line is passed over; save the file "
         "without it";
}

std::string headerWithoutBracket(const ReadingNote&, const NotedLine& line) {
  return "the line looks like a module header but has no \"[\": it is passed over, and " +
         recordsGoTo(line.module);
}

// Invisible characters and spaces other than the blank, at text[i].
bool hiddenAt(std::string_view line, std::size_t i) {
  // `code` counts only when the bytes decode as UTF-8. The values listed are Unicode's no-break,
  // fixed-width and ideographic spaces; a lone byte 0xA0 that is not UTF-8 is the no-break space
  // of Latin-1 text.
  std::uint32_t code = 0;
  const bool utf8 = compiler::utf8CharacterAt(line, i, code) > 0;
  return compiler::invisibleCharacterAt(line, i) > 0 ||
         (utf8 && (code == 0xA0 || (code >= 0x2000 && code <= 0x200A) || code == 0x202F ||
                   code == 0x205F || code == 0x3000)) ||
         (!utf8 && static_cast<unsigned char>(line[i]) == 0xA0);
}

// A `number` of 0 says the line resembles a header, any other a parameter line. `part` ends what
// stands before the bracket or colon; where it is less than `to`, a look-alike of that character
// follows. The cases below run from the most specific to the most general, and each returns, so
// their order decides the advice given.
std::string looksLikeALine(const ReadingNote& note, const NotedLine& line) {
  const std::string span = written(note, line);
  const bool header = note.number == 0;
  const std::string kind = header ? "module header" : "parameter line";
  const std::string consequence =
      header ? ", and " + recordsGoTo(line.module) : " and stores nothing";
  // What stands before "[" or ":", and a form of it other than the ASCII one.
  const std::size_t prefix = note.part - note.from;
  // Stays true only if the prefix is not empty and consists wholly of characters that noTextAt()
  // accepts. A length of 0 has to leave the loop, as `i` would not move on.
  bool noText = prefix > 0;
  for (std::size_t i = note.from; i < note.part;) {
    const std::size_t length = compiler::noTextAt(text(line), i);
    if (length == 0) {
      noText = false;
      break;
    }
    i += length;
  }
  // A full-width colon at the start of the line has an empty prefix and is named as the character
  // U+FF1A, with ":" as what to write.
  if (note.part < note.to) {
    const std::string ascii = header ? "\"[\"" : "\":\"";
    return "the line starts with " + (prefix > 0 ? "\"" + span.substr(0, prefix) + "\" and " : "") +
           characterName(text(line), note.part) + " where a " + kind + " has " + ascii +
           ": it is passed over" + consequence + "; write " + ascii +
           (prefix > 0 ? ", and remove what stands before it" : "");
  }
  // A single opening bracket of another kind is to be replaced, not removed, so it is kept out of
  // the next case and reaches the header advice further down.
  const bool bracket =
      header && prefix == 1 && std::string_view("({<").find(text(line)[0]) != std::string_view::npos;
  if (noText && !bracket) {
    // Control bytes, bytes that are not UTF-8 and hidden characters would be unreadable in quotes,
    // so they are named; a prefix that can be seen is quoted below.
    const auto first = static_cast<unsigned char>(text(line)[note.from]);
    std::uint32_t code = 0;
    const bool utf8 = compiler::utf8CharacterAt(text(line), note.from, code) > 0;
    const bool hidden = hiddenAt(text(line), note.from);
    if (hidden || !utf8 || first < 0x20 || first == 0x7F) {
      // Nothing an editor shows plainly: named.
      return characterName(text(line), note.from) +
             (hidden ? ", which editors may not show," : "") + " stands before the " + kind +
             ": the line is passed over" + consequence + "; remove it";
    }
    return "the line looks like a " + kind + " but starts with \"" + span +
           "\": it is passed over" + consequence + "; remove it";
  }
  if (header) {
    // "(FAB0005)", "{FAB0005}": a header in other brackets.
    return "the line looks like a module header but starts with \"" + span +
           "\": it is passed over" + consequence + "; write [" +
           std::string(text(line).substr(1, 7)) + "]";
  }
  // Digits alone are taken for a tag that lacks its first colon: "1:name=5" is offered as
  // ":1:name=5". For other text the tag is unknown, so the advice puts TAG in its place.
  if (span.find_first_not_of("0123456789") == std::string::npos) {
    return "the line looks like a parameter line but does not start with \":\": it is passed over "
           "and stores nothing; write :" +
           std::string(text(line));
  }
  return "the line looks like a parameter line but has no \":tag:\" before \"" + span +
         "\": it is passed over and stores nothing; write :TAG:" + std::string(text(line));
}

std::string utf16(const ReadingNote&, const NotedLine&) {
  return "the file is UTF-16 text: fab-set reads it byte by byte, finds no module header and "
         "writes no CFG file; save it as UTF-8 or ASCII";
}

// Each trap, in the order of its enum: the warning it is told as, and its
// message.
struct Telling {
  Trap trap;
  // Several traps may share a warning: kNoSecondColon is told as kOddTag, and kNotANumber as
  // kTrailingText. A warning therefore does not lead back to one trap.
  Warning warning;
  std::string (*message)(const ReadingNote&, const NotedLine&);
};

constexpr Telling kTellings[] = {
    {Trap::kNoSecondColon, Warning::kOddTag, noSecondColon},
    {Trap::kOddTag, Warning::kOddTag, oddTag},
    {Trap::kEmptyValue, Warning::kEmptyValue, emptyValue},
    {Trap::kBlankBefore0x, Warning::kBlankBefore0x, blankBefore0x},
    {Trap::kLongHex, Warning::kLongHex, longHex},
    {Trap::kNotHexDigit, Warning::kNotHexDigit, notHexDigit},
    {Trap::kNotANumber, Warning::kTrailingText, notANumber},
    {Trap::kTrailingText, Warning::kTrailingText, trailingText},
    {Trap::kBlankInNumber, Warning::kBlankInNumber, blankInNumber},
    {Trap::kExponent, Warning::kExponent, exponent},
    {Trap::kFraction, Warning::kFraction, fraction},
    {Trap::kBeyond24Bits, Warning::kBeyond24Bits, beyond24Bits},
    {Trap::kSixteenBitSign, Warning::kSixteenBitSign, sixteenBitSign},
    {Trap::kInvisibleCharacter, Warning::kInvisibleCharacter, invisibleCharacter},
    {Trap::kNotAModule, Warning::kNotAModule, notAModule},
    {Trap::kHeaderTextIgnored, Warning::kHeaderTextIgnored, headerTextIgnored},
    {Trap::kTextAfterHeader, Warning::kHeaderTextIgnored, textAfterHeader},
    {Trap::kHeaderUnclosed, Warning::kHeaderUnclosed, headerUnclosed},
    {Trap::kOddListEntry, Warning::kOddListEntry, oddListEntry},
    {Trap::kByteOrderMark, Warning::kBom, byteOrderMark},
    {Trap::kHeaderWithoutBracket, Warning::kHeaderWithoutBracket, headerWithoutBracket},
    {Trap::kLooksLikeALine, Warning::kPassedOver, looksLikeALine},
    {Trap::kUtf16, Warning::kUtf16, utf16},
};

// Compares row i with the trap of value i while compiling, so a swapped row or a gap in the middle
// stops the build instead of pairing a trap with another's message.
constexpr bool inOrder() {
  for (std::size_t i = 0; i < std::size(kTellings); ++i) {
    if (static_cast<std::size_t>(kTellings[i].trap) != i) return false;
  }
  return true;
}
static_assert(inOrder(), "one entry a trap, in the order of the enum");

// There is no range check: the value must be that of a trap with a row, so a new trap and its row
// have to be added together.
const Telling& tellingOf(Trap trap) { return kTellings[static_cast<std::size_t>(trap)]; }

}  // namespace

Warning warningOfTrap(Trap trap) { return tellingOf(trap).warning; }

// `line` must be the line the note was made on, since the note holds only offsets into its text.
std::string noteMessage(const ReadingNote& note, const NotedLine& line) {
  return tellingOf(note.trap).message(note, line);
}

// `i` must lie within the text. The tests go from the particular to the general: the blank and the
// invisible characters get names, visible ASCII is quoted, and the rest is given by number.
std::string characterName(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c == ' ') return "a blank";
  if (const std::size_t length = compiler::invisibleCharacterAt(text, i); length > 0) {
    return "the invisible " + std::string(invisibleName(text.substr(i, length)));
  }
  if (c >= 0x21 && c < 0x7F) return "\"" + std::string(1, static_cast<char>(c)) + "\"";
  std::uint32_t code = 0;
  // The second condition sends ASCII control characters here, although they decode well: a tab is
  // "the byte 0x09". A byte that starts no valid character is told likewise, while a decoded "é"
  // goes on to become U+00E9.
  if (compiler::utf8CharacterAt(text, i, code) == 0 || code < 0x80) {
    char byte[24];
    std::snprintf(byte, sizeof byte, "the byte 0x%02X", c);
    return byte;
  }
  char name[48];
  std::snprintf(name, sizeof name, "the character U+%04X%s", code,
                code == 0xA0     ? " NO-BREAK SPACE"
                : code == 0xFEFF ? " BYTE ORDER MARK"
                                 : "");
  return name;
}

}  // namespace fabset::fabcfg
