#include "compiler/settings_reading.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  if (line.size() >= 2 && ((line[0] == '\xFF' && line[1] == '\xFE') ||
                           (line[0] == '\xFE' && line[1] == '\xFF'))) {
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

namespace {

// Where the parts of a line the fast path took lie, from its first 32
// bytes: the fast path reads no more. Positions count from the line's
// start, indentation included.
struct CommonLineParts {
  bool read = false;     // false: leave the line to the general reading
  bool rounded = false;  // a fraction with a digit other than 0
  std::size_t indent = 0, colon = 0, equals = 0, end = 0;
};

// The length of the run of set bits of `mask` (32 bits) from bit `at` on
// (at < 64).
inline std::size_t runOf(std::uint64_t mask, std::size_t at) {
  return static_cast<std::size_t>(__builtin_ctzll(~(mask >> at)));
}

inline CommonLineParts commonLineParts(const char* line) {
  // A bit a byte for each class of byte, the first 32 bytes.
  std::uint64_t equalsBits = 0, tab = 0, indent = 0, digit = 0, hexDigit = 0, zero = 0;
#if defined(__SSE2__)
  for (int half = 0; half < 2; ++half) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 16 * half));
    const auto bits = [half](__m128i lanes) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(lanes)))
             << (16 * half);
    };
    const auto within = [](__m128i in, char base, char span) {
      const __m128i shifted = _mm_sub_epi8(in, _mm_set1_epi8(base));
      return _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(span)), shifted);
    };
    const __m128i digits = within(bytes, '0', 9);
    const __m128i letters = within(_mm_or_si128(bytes, _mm_set1_epi8(0x20)), 'a', 5);
    const __m128i tabs = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\t'));
    equalsBits |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('=')));
    tab |= bits(tabs);
    indent |= bits(_mm_or_si128(tabs, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(' '))));
    digit |= bits(digits);
    hexDigit |= bits(_mm_or_si128(digits, letters));
    zero |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('0')));
  }
#else
  for (int i = 0; i < 32; ++i) {
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (line[i] == '=') equalsBits |= bit;
    if (line[i] == '\t') tab |= bit;
    if (line[i] == '\t' || line[i] == ' ') indent |= bit;
    if (isAsciiDigit(line[i])) digit |= bit;
    if (textops::hexDigitValue(line[i]) >= 0) hexDigit |= bit;
    if (line[i] == '0') zero |= bit;
  }
#endif
  CommonLineParts parts;
  // The indentation, ":", the tag's digits, ":", the name (which may hold a
  // tab, which the general reading makes two blanks), "=".
  parts.indent = runOf(indent, 0);
  if (equalsBits == 0) return parts;
  parts.colon = parts.indent + 1 + runOf(digit, parts.indent + 1);
  parts.equals = static_cast<std::size_t>(__builtin_ctzll(equalsBits));
  const std::uint64_t beforeEquals = (std::uint64_t{1} << parts.equals) - 1;
  if ((tab & beforeEquals & ~((std::uint64_t{1} << parts.indent) - 1)) != 0) return parts;
  // The value: a sign, digits, a point and digits; or "0x" and digits.
  std::size_t at = parts.equals + 1;
  const bool hex = line[at] == '0' && (line[at + 1] | 0x20) == 'x';
  std::size_t digits;
  if (hex) {
    at += 2;
    digits = runOf(hexDigit, at);
    at += digits;
    // "0x" alone stores 0, told as an empty value.
    if (digits == 0) return parts;
  } else {
    at += line[at] == '-' || line[at] == '+';
    digits = runOf(digit, at);
    at += digits;
    if (line[at] == '.') {
      const std::size_t fraction = ++at;
      at += runOf(digit, at);
      // Bits fraction to at - 1: digits; any of them not 0 rounds.
      const std::uint64_t span =
          ((std::uint64_t{1} << at) - 1) & ~((std::uint64_t{1} << fraction) - 1);
      parts.rounded = (span & ~zero) != 0;
    }
  }
  // Beyond six digits a value may be cut or leave the record's 24 bits.
  if (digits > 6 || at >= 32) return parts;
  parts.end = at;
  parts.read = true;
  return parts;
}

}  // namespace

std::size_t commonLineTagEnd(std::string_view raw) {
  // The indentation, ":", the tag's digits.
  std::size_t indent = 0;
  while (indent < raw.size() && (raw[indent] == ' ' || raw[indent] == '\t')) ++indent;
  std::size_t end = indent + 1;
  while (end < raw.size() && isAsciiDigit(raw[end])) ++end;
  return end - indent;
}

bool readCommonLine(std::string_view raw, const ParameterRecord& record, LineReading& reading) {
  // The fast path took the indentation, ":", the tag's digits, ":", the name
  // and "=": without the indentation, the line as it stands is the line
  // normalised up to its comment unless the name holds a tab (the value and
  // the blanks after it hold none).
  const CommonLineParts line = commonLineParts(raw.data());
  if (!line.read) return false;
  const std::string_view text = raw.substr(line.indent);
  const std::size_t colon = line.colon - line.indent, equals = line.equals - line.indent;
  const std::size_t start = equals + 1, at = line.end - line.indent;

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
  if (line.rounded) {
    reading.notes.push_back(
        {Trap::kFraction, start, at, signed24(recordValue(record.bytes)), 0});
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
