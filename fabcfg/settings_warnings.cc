/*
 * Reads settings lines one after another and gathers warnings about text that may not mean what it
 * seems to. A caller feeds the lines in file order to observe(), which reads a silencing comment,
 * sorts the line by kind and hands it to the check for that kind; finish() then gives up the
 * result. The open module, its tags, and the modules and list entries met so far carry over
 * between lines, so skipping or reordering lines changes later warnings. Once the run has failed,
 * the header and parameter checks also report errors that would stop it further on.
 */
#include "fabcfg/settings_warnings.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "compiler/include_file_format.h"
#include "compiler/line_reader.h"
#include "compiler/module_section_tracker.h"
#include "compiler/parameter_record.h"
#include "compiler/settings_line.h"
#include "fileio/os_file.h"
#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;

namespace {

// These names go into the diagnostics, the silencing sets and the keys of the counts, so one
// constant serves all three. A new one also has to go into warningNames(), or a comment that
// silences it is reported as unknown.
constexpr std::string_view kBom = "bom";
constexpr std::string_view kNotAModule = "not-a-module";
constexpr std::string_view kHeaderTextIgnored = "header-text-ignored";
constexpr std::string_view kHeaderWithoutBracket = "header-without-bracket";
constexpr std::string_view kSwitchBack = "switch-back";
constexpr std::string_view kSameListEntry = "same-list-entry";
constexpr std::string_view kDuplicateTag = "duplicate-tag";
constexpr std::string_view kOddTag = "odd-tag";
constexpr std::string_view kEmptyValue = "empty-value";
constexpr std::string_view kBlankBefore0x = "blank-before-0x";
constexpr std::string_view kLongHex = "long-hex";
constexpr std::string_view kTrailingText = "trailing-text";
constexpr std::string_view kInvisibleCharacter = "invisible-character";
constexpr std::string_view kUnknownWarningName = "unknown-warning-name";

std::string moreBeforeHeader(std::size_t count, std::int64_t last) {
  return "; " + std::to_string(count) + " more parameter line" + (count == 1 ? "" : "s") +
         " before any module header follow" + (count == 1 ? "s" : "") + ", up to line " +
         std::to_string(last);
}

// The length of the invisible format character that starts at `text[i]`
// (UTF-8), or 0: soft hyphen, zero-width space and joiners, word joiner and
// the invisible operators, byte-order mark.
std::size_t invisibleAt(std::string_view text, std::size_t i) {
  // Past the end this gives 0, which matches no byte tested below, so a sequence cut short by the
  // end of the text is not taken for a character.
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  if (byte(i) == 0xC2 && byte(i + 1) == 0xAD) return 2;
  if (byte(i) == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) >= 0x8B && byte(i + 2) <= 0x8F) {
    return 3;
  }
  if (byte(i) == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xA0 && byte(i + 2) <= 0xA4) {
    return 3;
  }
  if (byte(i) == 0xEF && byte(i + 1) == 0xBB && byte(i + 2) == 0xBF) return 3;
  return 0;
}

// `bytes` must be a sequence that invisibleAt() has measured: the last return stands for what the
// comparisons leave over, U+2061 to U+2064. The comparisons hold only if the compiler encodes
// these literals in UTF-8.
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

// A line being read: its number, its text as it stands and as fab-set reads it.
struct Line {
  std::int64_t number;
  std::string_view raw;
  std::string_view text;

  // `from` and `to` count from 0, with `to` itself left out: the header "[FAB0001]" is 0 to 9.
  Location at(std::size_t from, std::size_t to) const { return rawRange(raw, number, from, to); }
};

// Where something was first seen, for a note pointing back at it.
struct Seen {
  Location at;
  std::string text;
};

}  // namespace

class SettingsReader::Reader {
 public:
  Reader(fs::path outputDirectory, const fileio::os::FileIdentity& settings,
         const std::set<std::string>& silenced)
      : outputDirectory_(std::move(outputDirectory)), settings_(settings), silenced_(silenced) {}

  void observe(std::int64_t number, std::string_view raw, bool afterFailure) {
    afterFailure_ = afterFailure;
    // Cleared and read again before the checks run, so that a comment at the end of a line
    // silences warnings about that very line and about no later one.
    lineSilenced_.clear();
    readSilencing(number, raw);
    if (number == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") {
      warn({number, 1, 4}, raw,
           "a UTF-8 byte-order mark starts the file: its first line is passed over; save the "
           "file without it",
           kBom);
      // The line gets no further check: a header on it opens no module here, so `current_` stays
      // -1 until a later header switches.
      return;
    }
    const Line line{number, raw, compiler::normaliseLine(raw, storage_)};
    switch (compiler::classifyLine(line.text)) {
      case compiler::LineKind::kHeader:
        header(line);
        break;
      case compiler::LineKind::kParameter:
        parameter(line);
        break;
      case compiler::LineKind::kPassedOver:
        otherLine(line);
        break;
      case compiler::LineKind::kComment:
        break;
    }
  }

  SettingsReading finish() {
    if (beforeHeader_.count > 1) {
      // One cause on many lines: its first diagnostic tells how many.
      const std::string more = moreBeforeHeader(beforeHeader_.count - 1, beforeHeader_.last);
      if (beforeHeader_.index < result_.diagnostics.size()) {
        result_.diagnostics[beforeHeader_.index].message += more;
      } else {
        // The index is npos when the run itself reported the first such line: there is no
        // diagnostic here to extend, so the text is handed over on its own.
        result_.stopsBeforeHeader = more;
      }
    }
    return std::move(result_);
  }

  // Returns why fab-set could not create the output `name`, or "".
  std::string blocking(const std::string& name) const {
    fileio::os::ExistingFile found;
    // A link at the name is replaced, never followed.
    if (!fileio::os::inspect(outputDirectory_ / name, found)) {
      return "the system cannot tell what stands at that name";
    }
    if (found.kind == fileio::os::ExistingFile::Kind::kDirectory) {
      return "a directory of that name is in the way";
    }
    if (fileio::os::sameFile(found.identity, settings_)) return "it is the settings file itself";
    return "";
  }

  void noteFailureBeforeHeader(std::int64_t number) {
    beforeHeader_ = {std::string::npos, 1, number};
  }

 private:
  void warn(const Location& at, std::string_view raw, std::string message, std::string_view name,
            std::vector<Note> notes = {}) {
    // Silenced warnings are not kept: by --no-warn, by a comment for the
    // rest of the file, or by one at the end of their own line.
    const std::string kind(name);
    // A silenced warning returns before add(), so it neither uses up one of the kShownPerKind
    // places nor counts as hidden.
    if (silenced_.count(kind) > 0 || fileSilenced_.count(kind) > 0 ||
        lineSilenced_.count(kind) > 0) {
      return;
    }
    add(Severity::kWarning, at, raw, std::move(message), kind, std::move(notes));
  }

  // Keeps a diagnostic, unless more of its kind than are shown were kept.
  void add(Severity severity, const Location& at, std::string_view raw, std::string message,
           const std::string& name, std::vector<Note> notes = {}) {
    // The first kShownPerKind diagnostics of a name are kept in the order met; the ones after them
    // only raise the number in `hidden`.
    if (++counts_[name] > kShownPerKind) {
      ++result_.hidden[name];
      return;
    }
    Diagnostic diagnostic;
    diagnostic.severity = severity;
    diagnostic.at = at;
    diagnostic.message = std::move(message);
    diagnostic.name = name;
    diagnostic.text = std::string(raw);
    diagnostic.notes = std::move(notes);
    result_.diagnostics.push_back(std::move(diagnostic));
  }

  // An error of a line after the one where fab-set stops: what fab-set
  // would report there if the lines that failed were not there.
  void laterError(const Line& line, const textops::RunFailure& failure) {
    Diagnostic error = faultDiagnostic(failure, line.raw, line.number);
    // Goes to add() and not through warn(), so silencing cannot drop an error; the limit for each
    // kind still applies.
    add(Severity::kError, error.at, line.raw, std::move(error.message), error.name);
  }

  // --- Comments that silence warnings ----------------------------------------

  // "# fab-cfg: no-warn=NAME[,NAME]...": on a comment line of its own, for
  // the rest of the file; at the end of another line, for that line.
  void readSilencing(std::int64_t number, std::string_view raw) {
    static constexpr std::string_view kMarker = "fab-cfg: no-warn=";
    const std::size_t marker = raw.find(kMarker);
    if (marker == std::string_view::npos) return;
    // Only blanks may stand between the nearest "#" and the marker, so "# see fab-cfg:
    // no-warn=bom" silences nothing.
    const std::size_t hash = raw.rfind('#', marker);
    if (hash == std::string_view::npos ||
        !textops::trimLeftBlanks(raw.substr(hash + 1, marker - hash - 1)).empty()) {
      return;
    }
    const std::size_t first = raw.find_first_not_of(" \t");
    // The first character that is not a blank decides: ":1:a=2 # fab-cfg: no-warn=odd-tag" starts
    // with a colon, so it silences odd-tag for itself alone.
    const bool ownLine = first != std::string_view::npos && raw[first] == '#';
    std::set<std::string>& into = ownLine ? fileSilenced_ : lineSilenced_;
    std::size_t at = marker + kMarker.size();
    while (at < raw.size()) {
      // A name runs to a comma, a blank or the end, and only a comma leads on to another: in
      // "no-warn=bom,odd-tag long-hex" the last word is not read. An empty name between two commas
      // is reported as unknown, while a comma that ends the line is passed over.
      std::size_t end = at;
      while (end < raw.size() && raw[end] != ',' && raw[end] != ' ' && raw[end] != '\t') ++end;
      const std::string name(raw.substr(at, end - at));
      const auto& names = warningNames();
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        into.insert(name);
      } else {
        add(Severity::kWarning,
            rawRange(raw, number, static_cast<std::size_t>(at), static_cast<std::size_t>(end)), raw,
            "no warning is named \"" + name + "\": this comment silences nothing",
            std::string(kUnknownWarningName));
      }
      if (end >= raw.size() || raw[end] != ',') break;
      at = end + 1;
    }
  }

  // --- Module headers ------------------------------------------------------

  void header(const Line& line) {
    const std::string_view text = line.text;
    const std::size_t close = text.find(']');
    const std::size_t nameEnd =
        close == std::string_view::npos ? std::min<std::size_t>(text.size(), 8) : close;
    const std::size_t headerEnd = close == std::string_view::npos ? nameEnd : close + 1;
    const std::int32_t module = compiler::familyModuleNumber(text);
    if (module < 0) {
      // For "[]" the name ends at 1, so the end is raised to 2 to keep one character marked.
      warn(line.at(1, std::max<std::size_t>(nameEnd, 2)), line.raw,
           "the header names no module (FAB and four hexadecimal digits): it changes nothing",
           kNotAModule);
      return;
    }
    const std::string name = textops::toUpperText(text.substr(1, 7));
    // "[FAB0001]" has its "]" at 8. In "[FAB0001x]" it is at 9, and the "x" from 8 to 9 is what
    // gets ignored.
    if (close != std::string_view::npos && close > 8) {
      warn(line.at(8, close), line.raw,
           "only the seven characters after \"[\" count: " + name + " is opened, and \"" +
               std::string(text.substr(8, close - 8)) + "\" before \"]\" is ignored",
           kHeaderTextIgnored);
    }
    // A header that repeats the open module starts no new section: `tags_` is kept, so a tag used
    // both before and after it still counts as used twice.
    if (module == current_) return;
    const Location at = line.at(0, headerEnd);
    if (afterFailure_) {
      // fab-set stopped before: what would stop it here, if the lines that
      // failed were not there. A header that fails switches nothing.
      if (std::string entry; !compiler::moduleListEntry(name, entry)) {
        // This failure and the one below return before `current_`, `tags_` or `opened_` change, so
        // the lines that follow are judged as part of the module that was open before.
        laterError(line,
                   {textops::ExitStatus::kBadSettings, textops::Fault::kListEntryBeyond32Bits, 5});
        return;
      }
      const std::string file = compiler::configFileName(name);
      if (const std::string why = blocking(file); !why.empty()) {
        add(Severity::kError, at, line.raw, file + " cannot be created: " + why, "output-blocked");
        return;
      }
    }
    current_ = module;
    tags_.clear();

    if (const auto earlier = opened_.find(module); earlier != opened_.end()) {
      warn(at, line.raw,
           "module " + name + " was opened before (line " +
               std::to_string(earlier->second.at.line) + "): its earlier records are replaced",
           kSwitchBack,
           {{earlier->second.at, "module " + name + " was opened here", earlier->second.text}});
    }
    opened_[module] = {at, std::string(line.raw)};

    // The list entry, the four digits read as a decimal number.
    if (std::string listEntry; compiler::moduleListEntry(name, listEntry)) {
      // emplace() keeps the first module that gave the entry, and later ones are compared with it.
      // Opening the same module again finds its own entry, which is no clash.
      const auto [first, isNew] =
          listEntries_.emplace(listEntry, ListEntry{module, name, at, std::string(line.raw)});
      if (!isNew && first->second.module != module) {
        warn(at, line.raw,
             "module " + name + " gives the list entry " + listEntry + ", as " +
                 first->second.name + " does: the framework cannot tell them apart",
             kSameListEntry,
             {{first->second.at, first->second.name + " gives " + listEntry + " here",
               first->second.text}});
      }
    }
  }

  // --- Parameter lines -------------------------------------------------------

  void parameter(const Line& line) {
    const std::string_view text = line.text;
    // 0-based here; a missing "#" ends the value at the line's end.
    const compiler::ParameterParts parts = compiler::locateParameterParts(text);
    // Positions from locateParameterParts() count from 1, and 0 stands for a missing part: 4
    // becomes 3, and 0 becomes `none`.
    const auto at = [](std::ptrdiff_t position, std::size_t none) {
      return position == 0 ? none : static_cast<std::size_t>(position - 1);
    };
    const std::size_t colon = at(parts.colon, std::string_view::npos);
    const std::size_t equals = at(parts.equals, std::string_view::npos);
    const std::size_t hash = at(parts.hash, text.size());
    if (afterFailure_) {
      // fab-set stopped before: what would stop it here, in its order: the
      // line's encoding first, then whether a module is open.
      try {
        compiler::encodeParameterLine(text, scratch_);
      } catch (const textops::RunFailure& failure) {
        laterError(line, failure);
        return;
      }
      if (current_ < 0) {
        noteBeforeHeader(line);
        return;
      }
    }
    // Lines that end the run are reported by the run itself.
    if (equals == std::string_view::npos || hash < equals ||
        (colon != std::string_view::npos && equals < colon)) {
      return;
    }
    // Has to come before tag(), which reads the `invisibleIn_` set here; one hidden character in
    // the tag would otherwise draw an odd-tag warning as well.
    invisibleCharacters(line, colon, equals, hash);
    tag(line, colon, equals);
    value(line, equals, hash);
  }

  // Parameter lines before any header, after the first error: reported once.
  void noteBeforeHeader(const Line& line) {
    // A count above 0 means that the run itself, through noteFailureBeforeHeader(), or an earlier
    // line has already given the error, so this line only adds to the count.
    if (beforeHeader_.count == 0) {
      beforeHeader_.index = result_.diagnostics.size();
      laterError(line, {textops::ExitStatus::kBadSettings, textops::Fault::kNoModuleOpen, 1});
    }
    ++beforeHeader_.count;
    beforeHeader_.last = line.number;
  }

  // Format characters that no editor shows, inside the tag or the value:
  // the word joiner that check's echo puts after a ":" before a digit comes
  // back with a line copied from the echo, and changes the record unseen.
  void invisibleCharacters(const Line& line, std::size_t colon, std::size_t equals,
                           std::size_t hash) {
    const std::string_view text = line.text;
    const std::size_t tagEnd = colon == std::string_view::npos ? equals : colon;
    const auto scan = [&](std::size_t from, std::size_t to, const char* part) {
      for (std::size_t i = from; i < to; ++i) {
        const std::size_t length = invisibleAt(text, i);
        if (length == 0) continue;
        const std::string_view name = invisibleName(text.substr(i, length));
        warn(line.at(i, i + length), line.raw,
             std::string("the ") + part + " holds an invisible " + std::string(name) +
                 (name.find("WORD JOINER") != std::string_view::npos
                      ? ", which fab-cfg check's echo puts after a \":\" before a digit: the "
                        "line was copied from an echo; copy lines from the file"
                      : "") +
                 "; fab-set reads it as a character of the text",
             kInvisibleCharacter);
        // Set even when the warning was silenced, so an odd-tag warning for the same tag stays
        // away too. The scan stops at the first find, and the value is scanned only if the tag
        // held none: one such warning a line at most.
        invisibleIn_ = true;
        return;
      }
    };
    invisibleIn_ = false;
    scan(1, tagEnd, "tag");
    if (!invisibleIn_) scan(equals + 1, std::min(hash, text.size()), "value");
  }

  void tag(const Line& line, std::size_t colon, std::size_t equals) {
    const std::string_view text = line.text;
    if (colon == std::string_view::npos) {
      warn(line.at(1, equals), line.raw, "the line has no second \":\": its tag is 0", kOddTag);
      // The missing tag is entered as 0, so two such lines in one section, or one of them and a
      // tag written as 0, count as duplicates.
      noteTag(line, 0, 1, equals);
      return;
    }
    const std::string_view written = text.substr(1, colon - 1);
    double number;
    std::int32_t tag;
    if (!textops::tryReadNumericPrefix(text.substr(1, colon), number) ||
        !textops::tryToInt32Rounded(number, tag) || tag < 0 || tag > 255) {
      // A tag that cannot be read or lies outside 0 to 255 gets no warning here and is not entered
      // in `tags_`.
      return;
    }
    // Plain means digits alone: "12" is plain, while "1.6" is not, even if it reads as a tag in
    // range. An empty tag is not plain either.
    bool plain = !written.empty();
    for (char c : written) plain = plain && c >= '0' && c <= '9';
    if (!plain && !invisibleIn_) {
      warn(line.at(1, std::max<std::size_t>(colon, 2)), line.raw,
           "the tag \"" + std::string(written) +
               "\" is not a whole number from 0 to 255 as written: it reads as " +
               std::to_string(tag),
           kOddTag);
    }
    noteTag(line, tag, 1, std::max<std::size_t>(colon, 2));
  }

  // A tag used twice in one module section.
  void noteTag(const Line& line, std::int32_t tag, std::size_t from, std::size_t to) {
    const Location at = line.at(from, to);
    // Keyed by the number read and not by its spelling, so "1" and "01" are the same tag. The
    // first use stays in the map, and a third use points back at it too.
    const auto [first, isNew] = tags_.emplace(tag, Seen{at, std::string(line.raw)});
    // Outside a module there is no section to name. What was entered until then is cleared by the
    // first header that switches.
    if (isNew || current_ < 0) return;
    const std::string module = moduleName(current_);
    warn(at, line.raw,
         "tag " + std::to_string(tag) + " is used twice in this section of module " + module +
             " (first on line " + std::to_string(first->second.at.line) + ")",
         kDuplicateTag,
         {{first->second.at, "tag " + std::to_string(tag) + " is first used here",
           first->second.text}});
  }

  void value(const Line& line, std::size_t equals, std::size_t hash) {
    const std::string_view text = line.text;
    const std::size_t start = equals + 1;
    const std::string_view value = textops::trimRightBlanks(text.substr(start, hash - start));
    if (value.empty()) {
      warn(line.at(start, start), line.raw, "the value is empty: it stores 0", kEmptyValue);
      return;
    }
    const std::string_view unblanked = textops::trimLeftBlanks(value);
    const bool hexPrefix = unblanked.size() >= 2 && unblanked[0] == '0' &&
                           (unblanked[1] == 'x' || unblanked[1] == 'X');
    if (hexPrefix && unblanked.size() != value.size()) {
      warn(line.at(start, start + value.size() - unblanked.size()), line.raw,
           "a blank before \"0x\" makes the value read as 0", kBlankBefore0x);
      return;
    }
    if (hexPrefix) {
      // No blank stands before the "0x" here, so the rest after two characters counts as digits:
      // "0x12345678" is 10 long and has 8, of which "345678" is kept.
      const std::size_t digits = value.size() - 2;
      if (digits == 0) {
        warn(line.at(start, start + 2), line.raw, "\"0x\" has no digits: the value stores 0",
             kEmptyValue);
      } else if (digits > 6) {
        warn(line.at(start + 2, start + value.size()), line.raw,
             "the 0x value has " + std::to_string(digits) + " digits; only the last six are kept",
             kLongHex);
      }
      return;
    }
    const std::string packed = textops::withoutIgnoredSpaces(value);
    const std::size_t readable = textops::readablePrefixLength(packed);
    if (readable < packed.size()) {
      // `packed` may have lost blanks, so a place in it need not match one in the line. The whole
      // value is marked for that reason, and the message quotes the unread part.
      warn(line.at(start, start + value.size()), line.raw,
           "the value goes on after the number: \"" + packed.substr(readable) + "\" is not read",
           kTrailingText);
    }
  }

  // --- Other lines -------------------------------------------------------------

  void otherLine(const Line& line) {
    const std::string_view text = textops::trimRightBlanks(line.text);
    // What a header would name with a "[" before it.
    const bool names = text.size() >= 7 && compiler::moduleNumberOfName(text.substr(0, 7)) >= 0;
    // The name has to end the line or be followed at once by "]": "FAB0001" is marked from 0 to 7
    // and "FAB0001]" from 0 to 8, while "FAB0001 x" is left alone.
    if (names && (text.size() == 7 || text[7] == ']')) {
      warn(line.at(0, text.size() == 7 ? 7 : 8), line.raw,
           "the line looks like a module header but has no \"[\": it is passed over",
           kHeaderWithoutBracket);
    }
  }

  static std::string moduleName(std::int32_t module) {
    textops::HexBuffer digits;
    // Pads to four digits by putting zeros in front and keeping the last four characters: for
    // 0x12, "000012" gives "0012" and the name "FAB0012".
    const std::string hex = "0000" + std::string(textops::formatHex(module, digits));
    return "FAB" + hex.substr(hex.size() - 4);
  }

  struct ListEntry {
    std::int32_t module;
    std::string name;
    Location at;
    std::string text;
  };

  const fs::path outputDirectory_;
  const fileio::os::FileIdentity settings_;
  // Held by reference, so the caller's set has to outlive the reader: warn() looks into it each
  // time.
  const std::set<std::string>& silenced_;
  std::set<std::string> fileSilenced_;  // by comments, for the rest of the file
  std::set<std::string> lineSilenced_;  // by a comment, for the current line
  bool afterFailure_ = false;           // fab-set stopped before the current line
  bool invisibleIn_ = false;            // the current line holds one
  struct {
    std::size_t index = 0;  // of the first one's diagnostic
    std::size_t count = 0;
    std::int64_t last = 0;
  } beforeHeader_;  // parameter lines before any header, after the first error
  std::string storage_, scratch_;
  std::map<std::string, std::size_t> counts_;  // warnings of each kind so far
  SettingsReading result_;
  std::int32_t current_ = -1;  // the module a run would have open
  std::map<std::int32_t, Seen> opened_;
  std::map<std::string, ListEntry> listEntries_;
  std::map<std::int32_t, Seen> tags_;  // in the current module's section
};

// The literals behind the views live as long as the program. Names of errors such as
// "output-blocked" are absent, so a comment that tries to silence one is told that no warning has
// that name.
const std::vector<std::string_view>& warningNames() {
  static const std::vector<std::string_view> names = {kBom,
                                                      kNotAModule,
                                                      kHeaderTextIgnored,
                                                      kHeaderWithoutBracket,
                                                      kSwitchBack,
                                                      kSameListEntry,
                                                      kDuplicateTag,
                                                      kOddTag,
                                                      kEmptyValue,
                                                      kBlankBefore0x,
                                                      kLongHex,
                                                      kTrailingText,
                                                      kInvisibleCharacter,
                                                      kUnknownWarningName};
  return names;
}

// An empty directory becomes ".", so that output names are looked up in the working directory.
SettingsReader::SettingsReader(const fs::path& outputDirectory,
                               const fileio::os::FileIdentity& settings,
                               const std::set<std::string>& silenced)
    : reader_(std::make_unique<Reader>(outputDirectory.empty() ? fs::path(".") : outputDirectory,
                                       settings, silenced)) {}

// Defined here, where Reader is a complete type, because the unique_ptr needs that to delete it.
SettingsReader::~SettingsReader() = default;

void SettingsReader::observe(std::int64_t number, std::string_view raw, bool afterFailure) {
  reader_->observe(number, raw, afterFailure);
}

void SettingsReader::noteFailureBeforeHeader(std::int64_t number) {
  reader_->noteFailureBeforeHeader(number);
}

std::string SettingsReader::blocking(const std::string& name) const {
  return reader_->blocking(name);
}

// Moves the result out, so call it once, after the last line has been observed.
SettingsReading SettingsReader::finish() { return reader_->finish(); }

}  // namespace fabset::fabcfg
