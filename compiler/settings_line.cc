#include "compiler/settings_line.h"

#include "textops/text_ops.h"

namespace fabset::compiler {

namespace {

std::string_view withoutIndentation(std::string_view line) {
  // Tabs and blanks in the indentation all vanish: tabs become blanks, and
  // leading blanks are dropped.
  std::size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  return line.substr(start);
}

}  // namespace

std::string_view normaliseLine(std::string_view line, std::string& storage) {
  // Only a tab after the indentation needs a copy.
  const std::string_view rest = withoutIndentation(line);
  const std::size_t tab = rest.find('\t');
  // The result views the caller's `line` here and `storage` otherwise, so it lasts only as long as
  // that text stays unchanged.
  if (tab == std::string_view::npos) return rest;
  storage.assign(rest, 0, tab);
  for (char c : rest.substr(tab)) {
    if (c == '\t') {
      storage.append(2, ' ');
    } else {
      storage.push_back(c);
    }
  }
  return storage;
}

std::size_t invisibleCharacterAt(std::string_view text, std::size_t i) {
  // Past the end a byte reads as 0, which fits no sequence below, so a truncated character gives
  // 0.
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  if (byte(i) == 0xC2 && byte(i + 1) == 0xAD) return 2;
  // U+200B to U+200F.
  if (byte(i) == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) >= 0x8B && byte(i + 2) <= 0x8F) {
    return 3;
  }
  // U+2060 to U+2064.
  if (byte(i) == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xA0 && byte(i + 2) <= 0xA4) {
    return 3;
  }
  if (byte(i) == 0xEF && byte(i + 1) == 0xBB && byte(i + 2) == 0xBF) return 3;
  return 0;
}

std::size_t utf8CharacterAt(std::string_view text, std::size_t i, std::uint32_t& code) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned lead = byte(i);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4   ? 4
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                                                            : 0;
  if (length == 0 || i + length > text.size()) return 0;
  code = lead & (0xFFu >> (length + 1));
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i + k) & 0x3F);
  }
  // Overlong forms and surrogates are no characters.
  const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

namespace {

// Whether the code point is a space, punctuation or a symbol that no line
// of fab-set's starts with: the blocks of Latin-1 punctuation, general
// punctuation and spaces, arrows, technical and box-drawing signs, shapes,
// dingbats, CJK punctuation and fullwidth punctuation.
bool isNoTextCodePoint(std::uint32_t code) {
  if (code >= 0xA0 && code <= 0xBF) return true;      // no-break space, « », ·, ...
  if (code == 0xD7 || code == 0xF7) return true;      // × ÷
  if (code >= 0x2000 && code <= 0x206F) return true;  // spaces, dashes, quotes, bullets
  if (code >= 0x2190 && code <= 0x27BF) return true;  // arrows to dingbats
  if (code >= 0x2900 && code <= 0x2BFF) return true;  // arrows and symbols
  if (code >= 0x3000 && code <= 0x3003) return true;  // ideographic space and marks
  if (code >= 0x3008 && code <= 0x301F) return true;  // CJK brackets and quotes
  if (code == 0x1680 || code == 0x202F || code == 0x205F || code == 0xFEFF) return true;
  // Fullwidth punctuation, but for the fullwidth "[" and ":".
  if (code >= 0xFF01 && code <= 0xFF0F) return true;
  if (code >= 0xFF1B && code <= 0xFF20) return true;
  return false;
}

}  // namespace

std::size_t noTextAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) {
    if (c < 0x20 || c == 0x7F || c == ' ') return 1;
    if (c == '[' || c == ':' || c == '#') return 0;
    const bool punctuation = (c >= 0x21 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) ||
                             (c >= 0x5C && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
    return punctuation ? 1 : 0;
  }
  if (const std::size_t length = invisibleCharacterAt(text, i); length > 0) return length;
  std::uint32_t code = 0;
  if (const std::size_t length = utf8CharacterAt(text, i, code); length > 0) {
    return isNoTextCodePoint(code) ? length : 0;
  }
  // Windows-1251: the no-break space, the bullet, the dashes, the quotes,
  // the ellipsis and the middle dot.
  switch (c) {
    case 0xA0:
    case 0x95:
    case 0x96:
    case 0x97:
    case 0x91:
    case 0x92:
    case 0x93:
    case 0x94:
    case 0xAB:
    case 0xBB:
    case 0x85:
    case 0xB7:
      return 1;
    default:
      return 0;
  }
}

char lookalikeAt(std::string_view text, std::size_t i, std::size_t& length) {
  std::uint32_t code = 0;
  length = utf8CharacterAt(text, i, code);
  if (length > 1) {
    if (code == 0xFF3B) return '[';
    if (code == 0xFF1A || code == 0xFE55 || code == 0xFE13 || code == 0x2236) return ':';
  }
  length = 0;
  return 0;
}

RawSpan rawSpanOf(std::string_view raw, std::size_t from, std::size_t to) {
  std::size_t i = 0;
  while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
  // Walk the line, counting its characters as fab-set reads them.
  RawSpan span{raw.size(), raw.size()};
  std::size_t read = 0;
  for (; i < raw.size(); ++i) {
    const std::size_t width = raw[i] == '\t' ? 2 : 1;
    if (span.from == raw.size() && from < read + width) span.from = i;
    if (to <= read) {
      span.to = i;
      break;
    }
    read += width;
  }
  if (span.to < span.from) span.to = span.from;
  return span;
}

SilencingComment findSilencingComment(std::string_view raw) {
  SilencingComment comment;
  // Only a comment silences: most lines have none.
  const std::size_t hash = raw.find('#');
  if (hash == std::string_view::npos) return comment;
  const std::size_t marker = raw.find(kSilencingMarker, hash);
  if (marker == std::string_view::npos) return comment;
  const std::size_t before = raw.rfind('#', marker);
  if (before == std::string_view::npos ||
      !textops::trimLeftBlanks(raw.substr(before + 1, marker - before - 1)).empty()) {
    return comment;
  }
  comment.found = true;
  const std::size_t first = raw.find_first_not_of(" \t");
  comment.ownLine = first != std::string_view::npos && raw[first] == '#';
  std::size_t from = marker + kSilencingMarker.size();
  while (from < raw.size()) {
    std::size_t end = from;
    while (end < raw.size() && raw[end] != ',' && raw[end] != ' ' && raw[end] != '\t') ++end;
    comment.names.push_back({from, end});
    if (end >= raw.size() || raw[end] != ',') break;
    from = end + 1;
  }
  return comment;
}

ParameterParts locateParameterParts(std::string_view line) {
  // The searches are independent and check no order: ":1=2:3" gives colon 5 and equals 3, which
  // readParameterLine() turns into a failure.
  return {textops::findText(2, line, ":"), textops::findText(2, line, "="),
          textops::findText(2, line, "#")};
}

}  // namespace fabset::compiler
