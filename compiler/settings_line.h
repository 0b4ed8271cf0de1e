// The lines of a settings file as fab-set reads them: indentation dropped,
// tabs as two blanks, the kind told by the first character; and where the
// separators of a parameter line (":tag:name=value # comment") stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fabset::compiler {

// Returns `line` with every tab replaced by two blanks and its leading blanks
// removed; `storage` holds the result when a copy is needed. Never throws
// but for lack of memory.
std::string_view normaliseLine(std::string_view line, std::string& storage);

enum class LineKind {
  kPassedOver,  // empty, or of no known kind
  kComment,     // "#"
  kHeader,      // "[": a module header
  kParameter,   // ":": a parameter line
};

// Returns the kind of a normalised line, by its first character. Never throws.
inline LineKind classifyLine(std::string_view normalised) {
  if (normalised.empty()) return LineKind::kPassedOver;
  if (normalised[0] == '#') return LineKind::kComment;
  if (normalised[0] == '[') return LineKind::kHeader;
  if (normalised[0] == ':') return LineKind::kParameter;
  return LineKind::kPassedOver;
}

// The separators of a normalised parameter line, as 1-based positions in
// it, 0 where there is none. Each is searched for from position 2, after
// the leading ":".
struct ParameterParts {
  std::ptrdiff_t colon = 0;   // the ":" that ends the tag
  std::ptrdiff_t equals = 0;  // the "=" that starts the value
  std::ptrdiff_t hash = 0;    // the "#" that ends the value
};

// Returns the length of the invisible format character that starts at
// text[i] (UTF-8), or 0: soft hyphen, zero-width space and joiners, the
// direction marks, word joiner and the invisible operators, byte-order mark.
// Never throws.
std::size_t invisibleCharacterAt(std::string_view text, std::size_t i);

// Returns the length of the UTF-8 character at text[i] (1 for ASCII) and
// sets `code` to its code point; returns 0 for a byte that starts no
// well-formed one (a Windows-1251 letter, say). Never throws.
std::size_t utf8CharacterAt(std::string_view text, std::size_t i, std::uint32_t& code);

// Returns the length of the character at text[i] when it is no text a line
// could start with: a control byte, a blank, punctuation and symbols other
// than "[", ":" and "#" (a list bullet, a quoting mark, a dash, a
// box-drawing or arrow sign), a space other than the blank, an invisible
// format character, or such a byte of Windows-1251 (its no-break space
// 0xA0, bullet, dashes and quotes); 0 for a letter, a digit, "[", ":", "#"
// or a fullwidth form of "[" or ":". Never throws.
std::size_t noTextAt(std::string_view text, std::size_t i);

// Returns "[" or ":" when the character at text[i] is a form of it other
// than the ASCII one (fullwidth U+FF3B or U+FF1A, small U+FE55 or U+FE13,
// ratio U+2236), setting `length` to its length; 0 otherwise. Never throws.
char lookalikeAt(std::string_view text, std::size_t i, std::size_t& length);

// The bytes of `raw`, a line as it stands in the file, that the span
// [from, to) of the line normalised comes from: the indentation dropped and
// each later tab counted as the two blanks it becomes (a position within a
// tab's two blanks is the tab's). Positions past the line are its end.
struct RawSpan {
  std::size_t from = 0;
  std::size_t to = 0;
};

// Returns where the normalised span [from, to) lies in `raw`. Never throws.
RawSpan rawSpanOf(std::string_view raw, std::size_t from, std::size_t to);

// The comment by which fab-cfg's warnings are silenced, "# fab-cfg:
// no-warn=NAME[,NAME...]": on a comment line of its own for the rest of the
// file, at the end of another line for that line. fab-set passes comments
// over, so it changes no record.
inline constexpr std::string_view kSilencingMarker = "fab-cfg: no-warn=";

struct SilencingComment {
  bool found = false;
  bool ownLine = false;  // a comment line of its own
  // Where each name stands in the line as it is, [from, to).
  std::vector<RawSpan> names;
};

// Returns the silencing comment of `raw`, a line as it stands, if it holds
// one: the marker right after a "#" and blanks. Never throws but for lack of
// memory.
SilencingComment findSilencingComment(std::string_view raw);

// Returns where the separators of `line`, a normalised parameter line,
// stand. Never throws.
ParameterParts locateParameterParts(std::string_view line);

}  // namespace fabset::compiler
