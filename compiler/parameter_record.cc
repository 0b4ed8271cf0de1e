#include "compiler/parameter_record.h"

#include <algorithm>
#include <cmath>

#include "compiler/settings_line.h"
#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::compiler {

using namespace fabset::textops;

namespace {

constexpr std::size_t kNone = std::string_view::npos;

// The record's 24 bits of value as the framework's signed reading sees them.
std::int64_t storedValue(const ParameterRecord& record) {
  return signed24(recordValue(record.bytes));
}

// Values that a 24-bit record holds as written: the signed and the unsigned
// reading of its bits.
bool fits24Bits(std::int64_t value) { return value >= -0x800000 && value <= 0xFFFFFF; }

void add(ReadingNotes& notes, Trap trap, std::size_t from, std::size_t to, std::int64_t number,
         std::size_t part = 0) {
  notes.push_back({trap, from, to, number, part});
}

// Notes the first invisible format character in text[from, to), UTF-8;
// returns whether there is one.
bool invisibleIn(std::string_view text, std::size_t from, std::size_t to, ReadingNotes& notes) {
  for (std::size_t i = from; i < to; ++i) {
    const std::size_t length = invisibleCharacterAt(text, i);
    if (length == 0) continue;
    add(notes, Trap::kInvisibleCharacter, i, i + length, 0);
    return true;
  }
  return false;
}

// The tag as written, text[1, colon): a plain whole number from 0 to 255,
// blanks and a sign around it allowed, stores what it says.
void noteTag(std::string_view line, std::size_t colon, std::int32_t tag, ReadingNotes& notes) {
  const std::string_view written = line.substr(1, colon - 1);
  const NumberForm form = describeNumericPrefix(written);
  const bool exact = form.whole && readNumericPrefix(written) == tag;
  const bool plain = form.kind == NumberForm::Kind::kDecimal && !form.spaceInside &&
                     form.exponent == kNone && form.rest == written.size() && exact;
  if (!plain) add(notes, Trap::kOddTag, 1, std::max<std::size_t>(colon, 2), tag);
}

// What the value text[start, end) stores other than it says, on the decimal
// branch: `value` is the text, its leading blanks kept.
void noteDecimalValue(std::size_t start, std::string_view value, std::int64_t stored,
                      ReadingNotes& notes) {
  const std::size_t end = start + value.size();
  const NumberForm form = describeNumericPrefix(value);
  const std::size_t from = start + form.start;
  const std::size_t to = start + form.end;
  using Kind = NumberForm::Kind;
  if (form.kind == Kind::kNothing || form.kind == Kind::kAmpersand) {
    // No number at all ("$FF", "abc", "&X1").
    add(notes, Trap::kNotANumber, from, end, stored);
    return;
  }
  if ((form.kind == Kind::kHex || form.kind == Kind::kOctal) && form.digits == 0) {
    add(notes, Trap::kEmptyValue, from, to, stored);
  }
  if (form.spaceInside) add(notes, Trap::kBlankInNumber, from, to, stored);
  // "1e3" is the usual scientific form and means what it says; a D exponent
  // ("1D3") reads like hexadecimal digits and is no one's way to write 1000.
  if (form.exponent != kNone && (value[form.exponent] | 0x20) == 'd') {
    add(notes, Trap::kExponent, from, to, stored);
  }
  const double number = readNumericPrefix(value);
  // Not a whole number as written, whatever its reading rounds: "2.5",
  // "5e-1", "1e-400", "2.0000000000000001".
  if (!form.whole) add(notes, Trap::kFraction, from, to, stored);
  if ((form.kind == Kind::kHex || form.kind == Kind::kOctal) && number < 0) {
    add(notes, Trap::kSixteenBitSign, from, to, stored);
  }
  std::int32_t whole = 0;
  if (tryToInt32Rounded(number, whole) && !fits24Bits(whole)) {
    add(notes, Trap::kBeyond24Bits, from, to, stored);
  }
  if (form.rest < value.size()) {
    add(notes, Trap::kTrailingText, start, end, stored, start + form.rest);
  }
}

// What the value text[start, start + value.size()) stores other than it
// says: `value` as read, upper-case X lowered.
void noteValue(std::string_view line, std::size_t start, std::string_view value,
               const ParameterRecord& record, ReadingNotes& notes) {
  const std::int64_t stored = storedValue(record);
  const std::size_t end = start + value.size();
  if (value.empty()) {
    // 1 when a "#" right after the "=" starts the comment.
    add(notes, Trap::kEmptyValue, start, start, start < line.size() && line[start] == '#');
    return;
  }
  const std::string_view unblanked = trimLeftBlanks(value);
  const std::size_t blanks = value.size() - unblanked.size();
  if (blanks > 0 && unblanked.size() >= 2 && unblanked[0] == '0' && unblanked[1] == 'x') {
    add(notes, Trap::kBlankBefore0x, start, start + blanks, stored);
    return;
  }
  if (leftText(value, 2) == "0x") {
    const std::string_view digits = value.substr(2);
    if (digits.empty()) {
      add(notes, Trap::kEmptyValue, start, end, stored);
      return;
    }
    const auto notHex =
        std::find_if(digits.begin(), digits.end(), [](char c) { return hexDigitValue(c) < 0; });
    if (notHex != digits.end()) {
      add(notes, Trap::kNotHexDigit, start + 2 + static_cast<std::size_t>(notHex - digits.begin()),
          end, stored);
      return;
    }
    if (digits.size() > 6) {
      const std::string_view dropped = digits.substr(0, digits.size() - 6);
      if (dropped.find_first_not_of('0') != std::string_view::npos) {
        add(notes, Trap::kLongHex, start + 2, end, stored, start + 2 + dropped.size());
      }
    }
    return;
  }
  noteDecimalValue(start, value, stored, notes);
}

}  // namespace

ParameterReading readParameterLine(std::string_view line, std::string& scratch,
                                   ReadingNotes* notes) {
  ParameterReading reading;
  // The line is read as if "#2" were appended, so that the value ends at a
  // "#" even on a line without a comment. The appended characters hold no
  // ":" or "=", and every text taken below ends before them, so only the
  // position of "#" needs to know of them: it is the appended one when the
  // line has none.
  const auto pastEnd = static_cast<std::ptrdiff_t>(line.size()) + 1;
  const ParameterParts parts = locateParameterParts(line);
  const std::ptrdiff_t colon = parts.colon;
  reading.colon = colon == 0 ? kNone : static_cast<std::size_t>(colon - 1);
  const std::size_t tagEnd = std::max<std::size_t>(colon == 0 ? line.size() : reading.colon, 2);
  double tagNumber;
  if (!tryReadNumericPrefix(midText(line, 2, colon), tagNumber) ||
      !tryToInt32Rounded(tagNumber, reading.tag)) {
    reading.failure = settingsFault(Fault::kTagBeyond32Bits, 1, tagEnd);
    return reading;
  }

  // The name between the second ":" and "=" is not stored, but a misplaced
  // or missing "=" is an error here.
  const std::ptrdiff_t equals = parts.equals;
  reading.equals = equals == 0 ? kNone : static_cast<std::size_t>(equals - 1);
  if (equals - colon - 1 < 0) {
    reading.failure =
        equals == 0 ? settingsFault(Fault::kNoEquals, line.size(), line.size())
                    : settingsFault(Fault::kEqualsBeforeColon, reading.equals, reading.equals + 1);
    return reading;
  }

  const std::ptrdiff_t hash = parts.hash == 0 ? pastEnd : parts.hash;
  if (hash - equals - 1 < 0) {
    const auto at = static_cast<std::size_t>(hash - 1);
    reading.failure = settingsFault(Fault::kHashBeforeEquals, at, at + 1);
    return reading;
  }
  std::string_view value = trimRightBlanks(midText(line, equals + 1, hash - equals - 1));
  const auto valueStart = static_cast<std::size_t>(equals);
  reading.valueEnd = valueStart + value.size();
  // An upper-case X is taken like "0x" (and every X of the value is lowered).
  if (value.find('X') != std::string_view::npos) {
    scratch = replaceAll(value, "X", "x");
    value = scratch;
  }

  ParameterRecord& record = reading.record;
  if (leftText(value, 2) == "0x") {
    // The digits after "0x", taken without checking: the last six, padded
    // on the left with zeros, read as three pairs, each leniently ("1G" is
    // 1, "G1" is 0).
    const std::string_view digits = rightText(value, static_cast<std::ptrdiff_t>(value.size()) - 2);
    char padded[6] = {'0', '0', '0', '0', '0', '0'};
    std::string_view six = rightText(digits, 6);
    if (six.size() < 6) {
      std::copy(six.begin(), six.end(), padded + 6 - six.size());
      six = std::string_view(padded, 6);
    }
    char pair[4] = {'&', 'H', 0, 0};
    for (int i = 2; i <= 6; i += 2) {
      const std::string_view digitPair = leftText(rightText(six, i), 2);
      std::copy(digitPair.begin(), digitPair.end(), pair + 2);
      record.bytes[static_cast<std::size_t>(i / 2 - 1)] =
          toByteRounded(readNumericPrefix(std::string_view(pair, 4)));
    }
  } else {
    double number;
    std::int32_t rounded = 0;
    if (!tryReadNumericPrefix(value, number) || !tryToInt32Rounded(number, rounded)) {
      reading.failure = settingsFault(Fault::kValueBeyond32Bits, valueStart, reading.valueEnd);
      return reading;
    }
    // Its hexadecimal digits, the last six read back as three pairs, are
    // the low 24 bits of its 32-bit two's complement.
    const auto bits = static_cast<std::uint32_t>(rounded);
    record.bytes = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                    static_cast<std::uint8_t>(bits >> 16), 0};
  }
  // The tag is checked before any byte is written, so that a bad line never
  // leaves part of a record behind.
  if (reading.tag < 0 || reading.tag > 255) {
    reading.failure = settingsFault(Fault::kTagOutOfRange, 1, tagEnd, reading.tag);
    return reading;
  }
  record.bytes[3] = static_cast<std::uint8_t>(reading.tag);
  reading.ok = true;

  if (notes != nullptr) {
    // An invisible character hides what the tag is, so it alone is told of
    // the tag; the first one of the line is told.
    const std::size_t tagTextEnd = colon == 0 ? reading.equals : reading.colon;
    const bool invisible = invisibleIn(line, 1, tagTextEnd, *notes);
    if (colon == 0) {
      add(*notes, Trap::kNoSecondColon, 1, std::max<std::size_t>(reading.equals, 2), 0);
    } else if (!invisible) {
      noteTag(line, reading.colon, reading.tag, *notes);
    }
    if (!invisible) invisibleIn(line, valueStart, reading.valueEnd, *notes);
    noteValue(line, valueStart, value, record, *notes);
  }
  return reading;
}

}  // namespace fabset::compiler
