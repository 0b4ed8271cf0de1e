#include "compiler/settings_reading.h"

#include "textops/number_ops.h"
#include "textops/text_ops.h"

namespace fabset::compiler {

namespace {

bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool isNameCharacter(char c) {
  const char lower = static_cast<char>(c | 0x20);
  return (lower >= 'a' && lower <= 'z') || isAsciiDigit(c) || c == '_' || c == '.' || c == '-';
}

// Whether `text` starts as a header that names a family module does.
bool startsAsHeader(std::string_view text) {
  return text.size() >= 8 && text[0] == '[' && moduleNumberOfName(text.substr(1, 7)) >= 0;
}

// Whether `text` starts as a parameter line does: ":", a digit.
bool startsAsParameter(std::string_view text) {
  return text.size() >= 2 && text[0] == ':' && (isAsciiDigit(text[1]) || text[1] == ' ');
}

// The length of the characters at `text`'s start that no editor shows as
// text: invisible format characters and no-break spaces.
std::size_t hiddenPrefix(std::string_view text) {
  std::size_t i = 0;
  for (;;) {
    if (const std::size_t length = invisibleCharacterAt(text, i); length > 0) {
      i += length;
    } else if (text.substr(i, 2) == "\xC2\xA0") {
      i += 2;
    } else {
      return i;
    }
  }
}

}  // namespace

void notePassedOverLine(std::string_view line, ReadingNotes& notes) {
  // UTF-16: its byte-order mark, or ASCII characters with a NUL after each.
  const bool asciiInUtf16 =
      line.size() >= 4 && line[0] >= ' ' && line[0] <= '~' && line[1] == '\0' && line[3] == '\0';
  if (line.size() >= 2 && ((line[0] == '\xFF' && line[1] == '\xFE') ||
                           (line[0] == '\xFE' && line[1] == '\xFF') || asciiInUtf16)) {
    notes.push_back({Trap::kUtf16, 0, line.size(), 0});
    return;
  }
  if (line.substr(0, 3) == "\xEF\xBB\xBF") {
    notes.push_back({Trap::kByteOrderMark, 0, 3, 0});
  }
  // Something no editor shows before a header or a parameter line.
  if (const std::size_t hidden = hiddenPrefix(line); hidden > 0) {
    const std::string_view rest = textops::trimLeftBlanks(line.substr(hidden));
    if (startsAsHeader(rest) || startsAsParameter(rest)) {
      notes.push_back({Trap::kLooksLikeALine, 0, hidden, startsAsHeader(rest) ? 0 : 1});
    }
    return;
  }
  const std::string_view text = textops::trimRightBlanks(line);
  // What a header would name with a "[" before it.
  if (text.size() >= 7 && moduleNumberOfName(text.substr(0, 7)) >= 0 &&
      (text.size() == 7 || text[7] == ']')) {
    notes.push_back({Trap::kHeaderWithoutBracket, 0, text.size() == 7 ? 7u : 8u, 0});
    return;
  }
  // A header in other brackets: "(FAB0005)", "{FAB0005}", "<FAB0005>".
  if (text.size() >= 8 && (text[0] == '(' || text[0] == '{' || text[0] == '<') &&
      moduleNumberOfName(text.substr(1, 7)) >= 0) {
    notes.push_back({Trap::kLooksLikeALine, 0, 1, 0});
    return;
  }
  // A parameter line without its first ":" ("1:speed=100") or without its
  // tag ("speed=100").
  std::size_t i = 0;
  while (i < text.size() && isAsciiDigit(text[i])) ++i;
  if (i > 0 && i < text.size() && text[i] == ':' && text.find('=', i) != std::string_view::npos) {
    notes.push_back({Trap::kLooksLikeALine, 0, i, 1});
    return;
  }
  i = 0;
  while (i < text.size() && isNameCharacter(text[i])) ++i;
  const std::size_t name = i;
  while (i < text.size() && text[i] == ' ') ++i;
  if (name > 0 && !isAsciiDigit(text[0]) && i < text.size() && text[i] == '=') {
    notes.push_back({Trap::kLooksLikeALine, 0, name, 1});
  }
}

bool readCommonLine(std::string_view raw, const ParameterRecord& record, LineReading& reading) {
  std::size_t indent = 0;
  while (indent < raw.size() && (raw[indent] == ' ' || raw[indent] == '\t')) ++indent;
  const std::string_view text = raw.substr(indent);
  // The fast path took ":", the tag's digits, ":", the name and "=": the
  // line as it stands is the line normalised up to its comment unless the
  // name holds a tab (the value and the blanks after it hold none).
  std::size_t colon = 1;
  while (isAsciiDigit(text[colon])) ++colon;
  std::size_t equals = colon + 1;
  for (; text[equals] != '='; ++equals) {
    if (text[equals] == '\t') return false;
  }
  // The value: a sign, digits, a point and digits; or "0x" and digits.
  const std::size_t start = equals + 1;
  std::size_t at = start;
  const bool hex = text.size() > at + 1 && text[at] == '0' && (text[at + 1] | 0x20) == 'x';
  std::size_t digits = 0;
  std::size_t fractionFrom = 0, fractionTo = 0;
  if (hex) {
    at += 2;
    while (at < text.size() && textops::hexDigitValue(text[at]) >= 0) ++at, ++digits;
    if (digits == 0) return false;
  } else {
    if (text[at] == '-' || text[at] == '+') ++at;
    while (at < text.size() && isAsciiDigit(text[at])) ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
      fractionFrom = ++at;
      while (at < text.size() && isAsciiDigit(text[at])) ++at;
      fractionTo = at;
    }
  }
  // Beyond six digits a value may be cut or leave the record's 24 bits.
  if (digits > 6) return false;

  reading.text = text;
  reading.kind = LineKind::kParameter;
  reading.notes.clear();
  ParameterReading& parameter = reading.parameter;
  parameter.ok = true;
  parameter.colon = colon;
  parameter.equals = equals;
  parameter.valueEnd = at;
  parameter.tag = record.bytes[3];
  parameter.record = record;
  // A fraction rounded: any digit of it but 0.
  const std::string_view fraction = text.substr(fractionFrom, fractionTo - fractionFrom);
  if (fraction.find_first_not_of('0') != std::string_view::npos) {
    const std::int64_t bits = record.bytes[0] | record.bytes[1] << 8 | record.bytes[2] << 16;
    reading.notes.push_back(
        {Trap::kFraction, start, at, bits >= 0x800000 ? bits - 0x1000000 : bits, 0});
  }
  return true;
}

void readSettingsLine(std::string_view raw, LineReading& reading, std::string& storage,
                      std::string& scratch, bool withNotes) {
  reading.text = normaliseLine(raw, storage);
  reading.kind = classifyLine(reading.text);
  reading.notes.clear();
  ReadingNotes* notes = withNotes ? &reading.notes : nullptr;
  if (reading.kind == LineKind::kHeader) {
    reading.header = readHeaderLine(reading.text, notes);
  } else if (reading.kind == LineKind::kParameter) {
    reading.parameter = readParameterLine(reading.text, scratch, notes);
  } else if (reading.kind == LineKind::kPassedOver && notes != nullptr) {
    notePassedOverLine(reading.text, *notes);
  }
}

}  // namespace fabset::compiler
