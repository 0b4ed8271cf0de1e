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
