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

// Whether a normalised line is UTF-16 text: its byte-order mark, or ASCII
// characters with a NUL after each (little-endian) or before each
// (big-endian).
bool looksLikeUtf16(std::string_view line) {
  const auto printable = [&](std::size_t i) { return line[i] >= ' ' && line[i] <= '~'; };
  if (line.size() >= 2 &&
      ((line[0] == '\xFF' && line[1] == '\xFE') || (line[0] == '\xFE' && line[1] == '\xFF'))) {
    return true;
  }
  if (line.size() < 4) return false;
  const bool little = printable(0) && line[1] == '\0' && printable(2) && line[3] == '\0';
  const bool big = line[0] == '\0' && printable(1) && line[2] == '\0' && printable(3);
  return little || big;
}

}  // namespace

void notePassedOverLine(std::string_view line, ReadingNotes& notes) {
  if (looksLikeUtf16(line)) {
    notes.push_back({Trap::kUtf16, 0, line.size(), 0});
    return;
  }
  // A byte-order mark that makes a header or parameter line one of no known
  // kind: where it makes a comment or an empty line one, nothing is lost.
  if (line.substr(0, 3) == "\xEF\xBB\xBF") {
    std::string storage;
    const LineKind hidden = classifyLine(normaliseLine(line.substr(3), storage));
    if (hidden == LineKind::kHeader || hidden == LineKind::kParameter) {
      notes.push_back({Trap::kByteOrderMark, 0, 3, 0});
    }
  }
  // What stands before a header or a parameter line that is no text of
  // one: a bullet or quoting mark, a control byte, a space other than the
  // blank, an invisible character; then "[" or ":" itself, or a form of it
  // other than the ASCII one (fullwidth, say). The line is passed over.
  std::size_t prefix = 0;
  while (prefix < line.size()) {
    const std::size_t length = noTextAt(line, prefix);
    if (length == 0) break;
    prefix += length;
  }
  std::size_t lookalike = 0;
  const char standsFor = prefix < line.size() ? lookalikeAt(line, prefix, lookalike) : 0;
  if (prefix > 0 || standsFor != 0) {
    // The rest as it would read with the ASCII character.
    std::string rest(line.substr(prefix + lookalike));
    if (standsFor != 0) rest.insert(rest.begin(), standsFor);
    if (startsAsHeader(rest) || startsAsParameter(rest)) {
      notes.push_back(
          {Trap::kLooksLikeALine, 0, prefix + lookalike, startsAsHeader(rest) ? 0 : 1, prefix});
      return;
    }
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
    notes.push_back({Trap::kLooksLikeALine, 0, 1, 0, 1});
    return;
  }
  // A parameter line without its first ":" ("1:speed=100") or without its
  // tag ("speed=100").
  std::size_t i = 0;
  while (i < text.size() && isAsciiDigit(text[i])) ++i;
  if (i > 0 && i < text.size() && text[i] == ':' && text.find('=', i) != std::string_view::npos) {
    notes.push_back({Trap::kLooksLikeALine, 0, i, 1, i});
    return;
  }
  i = 0;
  while (i < text.size() && isNameCharacter(text[i])) ++i;
  const std::size_t name = i;
  while (i < text.size() && text[i] == ' ') ++i;
  if (name > 0 && !isAsciiDigit(text[0]) && i < text.size() && text[i] == '=') {
    notes.push_back({Trap::kLooksLikeALine, 0, name, 1, name});
  }
}

bool readCommonLine(std::string_view raw, const ParameterRecord& record,
                    const CommonLineTraits& traits, LineReading& reading) {
  // The fast path took the indentation, ":", the tag's digits, ":", the name
  // and "=": without the indentation, the line as it stands is the line
  // normalised up to its comment unless the name holds a tab (the value and
  // the blanks after it hold none).
  if ((traits.flags & kLeftToGeneralReading) != 0) return false;
  const std::size_t indent = traits.colon;
  const std::string_view text = raw.substr(indent);
  const std::size_t equals = traits.equals - indent;
  const std::size_t at = traits.end - indent;

  reading.text = text;
  reading.kind = LineKind::kParameter;
  reading.notes.clear();
  ParameterReading& parameter = reading.parameter;
  parameter.ok = true;
  parameter.colon = traits.tagEnd - indent;
  parameter.equals = equals;
  parameter.valueEnd = at;
  parameter.tag = record.bytes[3];
  parameter.record = record;
  if ((traits.flags & kRoundedFraction) != 0) {
    reading.notes.push_back(
        {Trap::kFraction, equals + 1, at, signed24(recordValue(record.bytes)), 0});
  }
  return true;
}

std::string_view parameterLabel(const LineReading& reading) {
  const std::size_t equals = std::min(reading.parameter.equals, reading.text.size());
  return textops::trimRightBlanks(reading.text.substr(0, equals));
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
  // UTF-16 text reads as lines of any kind ("[" and a NUL after it): told
  // first, whatever else the line notes.
  if (notes != nullptr && reading.kind != LineKind::kPassedOver && looksLikeUtf16(reading.text)) {
    notes->insert(notes->begin(), {Trap::kUtf16, 0, reading.text.size(), 0});
  }
}

}  // namespace fabset::compiler
