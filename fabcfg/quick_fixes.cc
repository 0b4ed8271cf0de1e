#include "fabcfg/quick_fixes.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "compiler/module_section_tracker.h"
#include "compiler/settings_line.h"
#include "compiler/settings_reading.h"
#include "fabcfg/command_line.h"
#include "fabcfg/settings_outline.h"
#include "fabcfg/warning_catalogue.h"
#include "textops/number_ops.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace {

// What a line gives the configuration: a record, a module switch (by its
// CFG file and list entry), or nothing; for the titles of the fixes.
struct LineOutcome {
  compiler::LineKind kind = compiler::LineKind::kPassedOver;
  std::optional<compiler::ParameterRecord> record;
  std::string module;  // a header that names a module: its CFG file and list entry
};

LineOutcome outcomeOf(std::string_view raw) {
  std::string storage, scratch;
  compiler::LineReading reading;
  compiler::readSettingsLine(raw, reading, storage, scratch, false);
  LineOutcome outcome;
  outcome.kind = reading.kind;
  if (reading.kind == compiler::LineKind::kParameter && reading.parameter.ok) {
    outcome.record = reading.parameter.record;
  } else if (reading.kind == compiler::LineKind::kHeader && reading.header.module >= 0) {
    outcome.module = compiler::configFileName(reading.header.name) + " " + reading.header.entry;
  }
  if (outcome.kind == compiler::LineKind::kComment) outcome.kind = compiler::LineKind::kPassedOver;
  return outcome;
}

// The fix that makes `before` `after`, titled by `what` and by what it does
// to the configuration. A fix that splits the line is titled by its first
// line and the record of its second.
QuickFix named(std::string what, std::string_view before, std::string after,
               std::string_view lineEnd, bool preferred = false) {
  const std::size_t split = lineEnd.empty() ? std::string::npos : after.find(lineEnd);
  const LineOutcome old = outcomeOf(before);
  const LineOutcome now =
      outcomeOf(split == std::string::npos ? std::string_view(after)
                                           : std::string_view(after).substr(0, split));
  QuickFix fix{std::move(what), std::move(after), preferred};
  if (split != std::string::npos) {
    const LineOutcome added = outcomeOf(std::string_view(fix.line).substr(split + lineEnd.size()));
    if (added.record) fix.title += " (adds the record " + hexBytes(added.record->bytes) + ")";
  } else if (old.record && now.record) {
    fix.title += old.record->bytes == now.record->bytes
                     ? " (keeps the CFG bytes as they are)"
                     : " (changes the record from " + hexBytes(old.record->bytes) + " to " +
                           hexBytes(now.record->bytes) + ")";
  } else if (old.kind == now.kind && !old.record && !now.record && old.module == now.module) {
    fix.title += " (keeps the configuration as it is)";
  } else if (now.kind == compiler::LineKind::kHeader) {
    // Whether a header switches depends on the module open before it.
    fix.title += now.module.empty() ? " (a header that names no module)"
                                    : " (a header of " + now.module.substr(0, 7) + ")";
  } else if (now.record) {
    fix.title += " (adds the record " + hexBytes(now.record->bytes) + ")";
  } else {
    fix.title += " (changes the configuration)";
  }
  return fix;
}

// The line read with its notes, and the end of its value as a byte offset
// in the line as it stands.
struct LineRead {
  compiler::LineReading reading;
  std::string storage, scratch;
  std::size_t valueEnd = 0;
};

void readLine(std::string_view raw, LineRead& read) {
  compiler::readSettingsLine(raw, read.reading, read.storage, read.scratch, true);
  const compiler::ParameterReading& parameter = read.reading.parameter;
  if (read.reading.kind != compiler::LineKind::kParameter || !parameter.ok) return;
  read.valueEnd = static_cast<std::size_t>(
      rawRange(raw, 0, parameter.valueEnd, parameter.valueEnd).column - 1);
}

const compiler::ReadingNote* noteOf(const LineRead& read, compiler::Trap trap) {
  for (const compiler::ReadingNote& note : read.reading.notes) {
    if (note.trap == trap) return &note;
  }
  return nullptr;
}

bool isHexDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return textops::hexDigitValue(c) >= 0; });
}

// The fixes of a value or tag trap, [from, to) being the diagnostic's bytes.
void valueFixes(const std::string& name, const std::string& line, std::size_t from,
                std::size_t to, const LineRead& read, std::string_view lineEnd,
                std::vector<QuickFix>& fixes) {
  const auto fix = [&](std::string what, std::string after, bool preferred = false) {
    fixes.push_back(named(std::move(what), line, std::move(after), lineEnd, preferred));
  };
  if (name == warningName(Warning::kBlankBefore0x) && read.valueEnd >= from) {
    // The line means the 0x value: removing the blank stores it.
    fix("remove the blank before 0x", line.substr(0, from) + line.substr(to), true);
    fix("write the value as 0", line.substr(0, from) + "0" + line.substr(read.valueEnd));
  } else if (name == warningName(Warning::kTrailingText) && read.valueEnd >= from) {
    const compiler::ReadingNote* notANumber = noteOf(read, compiler::Trap::kNotANumber);
    const std::string written = line.substr(from, read.valueEnd - from);
    if (notANumber != nullptr && written.size() >= 2 &&
        (written[0] == '$' || written[0] == 'h' || written[0] == 'H') &&
        isHexDigits(written.substr(1))) {
      // "$FF": hexadecimal in another language's way, as the warning says.
      fix("write 0x" + written.substr(1),
          line.substr(0, from) + "0x" + written.substr(1) + line.substr(read.valueEnd), true);
    }
    // The value as it is stored, written alone: what was meant is not clear
    // ("12ab" may be hexadecimal).
    const compiler::ReadingNote* note =
        notANumber != nullptr ? notANumber : noteOf(read, compiler::Trap::kTrailingText);
    if (note != nullptr) {
      const std::string number = std::to_string(note->number);
      fix("write only the number, " + number,
          line.substr(0, from) + number + line.substr(read.valueEnd));
    }
  } else if (name == warningName(Warning::kLongHex) && to - from > 6) {
    fix("keep only the last six digits", line.substr(0, from) + line.substr(to - 6));
  } else if (name == warningName(Warning::kEmptyValue)) {
    const compiler::ReadingNote* note = noteOf(read, compiler::Trap::kEmptyValue);
    const std::size_t hash = line.find('#', to);
    if (note != nullptr && note->number == 1 && hash == to) {
      // "=#FF8000": the comment starts where the value was meant to.
      std::size_t digits = hash + 1;
      while (digits < line.size() && textops::hexDigitValue(line[digits]) >= 0) ++digits;
      if (digits > hash + 1) {
        fix("write 0x" + line.substr(hash + 1, digits - hash - 1),
            line.substr(0, hash) + "0x" + line.substr(hash + 1), true);
      }
    }
    // An empty value stores 0, but it may have been meant as anything.
    fix("write 0", line.substr(0, to) + "0" + line.substr(to));
  } else if (name == warningName(Warning::kOddTag)) {
    if (!read.reading.parameter.ok) return;
    // The reading found no second ":" before the "=".
    if (read.reading.parameter.colon == std::string_view::npos) {
      // ":1a=5": the digits that start the name may be the tag; or the tag
      // is the 0 it stores. Neither is clearly what was meant.
      std::size_t digits = from;
      while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
      if (digits > from && digits - from <= 3 && std::stoi(line.substr(from, digits - from)) <= 255) {
        fix("write the tag " + line.substr(from, digits - from),
            line.substr(0, digits) + ":" + line.substr(digits));
      }
      fix("write the tag 0 it stores", line.substr(0, from) + "0:" + line.substr(from));
    } else {
      // ":1.5:x=1": the tag as it reads, which keeps the record.
      const std::string tag = std::to_string(read.reading.parameter.record.bytes[3]);
      fix("write the tag as " + tag, line.substr(0, from) + tag + line.substr(to), true);
    }
  } else if ((name == warningName(Warning::kFraction) || name == warningName(Warning::kExponent)) &&
             read.reading.parameter.ok) {
    // The whole number the record stores, written in full: meant where the
    // number is one written at length (2.0000000000000001, 4.9999999), not
    // where it may have been meant otherwise (2.5, or 1D3 as hexadecimal).
    const std::string number = line.substr(from, to - from);
    const double value = textops::readNumericPrefix(number);
    const std::int32_t stored = compiler::signed24(compiler::recordValue(read.reading.parameter.record.bytes));
    const bool meant = name == warningName(Warning::kFraction) &&
                       std::abs(value - std::nearbyint(value)) <= 1e-6 * std::max(1.0, std::abs(value));
    fix("write the whole number it stores, " + std::to_string(stored),
        line.substr(0, from) + std::to_string(stored) + line.substr(to), meant);
    if (name == warningName(Warning::kExponent) && isHexDigits(number)) {
      fix("write 0x" + number + " for hexadecimal", line.substr(0, from) + "0x" + number + line.substr(to));
    }
  } else if (name == warningName(Warning::kInvisibleCharacter)) {
    fix("remove the invisible character", line.substr(0, from) + line.substr(to), true);
  } else if (name == warningName(Warning::kNotHexDigit) && read.valueEnd >= from) {
    // The hexadecimal digits written: meant where what follows them holds no
    // hexadecimal digit and is an "h" or starts with a blank ("0x1Fh",
    // "0x1F // low"), not where it may be more of the number ("0x12 34",
    // "0x1G").
    const std::string rest = line.substr(from, read.valueEnd - from);
    const bool meant = std::none_of(rest.begin(), rest.end(),
                                    [](char c) { return textops::hexDigitValue(c) >= 0; }) &&
                       (rest == "h" || rest == "H" || rest[0] == ' ');
    fix("keep the hexadecimal digits before it", line.substr(0, from) + line.substr(read.valueEnd),
        meant);
  }
}

// The fixes of a header trap, [from, to) being the diagnostic's bytes.
void headerFixes(const std::string& name, const std::string& line, std::size_t from,
                 std::size_t to, const LineRead& read, const std::set<std::string>& modules,
                 std::string_view lineEnd, std::vector<QuickFix>& fixes) {
  const auto fix = [&](std::string what, std::string after, bool preferred = false) {
    fixes.push_back(named(std::move(what), line, std::move(after), lineEnd, preferred));
  };
  if (name == warningName(Warning::kHeaderTextIgnored)) {
    // The header's "]" as the reading found it, in the line as it stands.
    const std::size_t close = read.reading.header.close == std::string_view::npos
                                  ? std::string::npos
                                  : compiler::rawSpanOf(line, read.reading.header.close,
                                                        read.reading.header.close + 1)
                                        .from;
    if (close != std::string::npos && from > close) {
      // Text after "]": a record goes on a line of its own, as the warning
      // says; other text becomes a comment.
      const std::string after = std::string(textops::trimLeftBlanks(line.substr(from)));
      std::string storage;
      if (compiler::classifyLine(compiler::normaliseLine(after, storage)) ==
          compiler::LineKind::kParameter) {
        fix("put the record on a line of its own",
            std::string(textops::trimRightBlanks(line.substr(0, from))) + std::string(lineEnd) +
                "\t" + after,
            true);
      } else {
        fix("make the text after ] a comment",
            std::string(textops::trimRightBlanks(line.substr(0, from))) + " # " + after, true);
      }
      return;
    }
    // "[FAB00002]": which module was meant is not clear.
    const std::string opened = textops::toUpperText(read.reading.header.name);
    fix("write [" + opened + "], the module it opens", line.substr(0, from) + line.substr(to));
    const std::string written = line.substr(from - 4, to - from + 4);
    // The digits written, one leading zero fewer at a time, down to four.
    std::string digits = written;
    while (digits.size() > 4 && digits[0] == '0') digits.erase(0, 1);
    if (digits.size() == 4 && "FAB" + textops::toUpperText(digits) != opened &&
        compiler::moduleNumberOfName("FAB" + digits) >= 0) {
      fix("write [FAB" + digits + "]", line.substr(0, from - 4) + digits + line.substr(to));
    }
  } else if (name == warningName(Warning::kHeaderWithoutBracket)) {
    fix("add the missing \"[\"", line.substr(0, from) + "[" + line.substr(from), true);
  } else if (name == warningName(Warning::kHeaderUnclosed)) {
    fix("add the missing \"]\"", line.substr(0, to) + "]" + line.substr(to), true);
  } else if (name == warningName(Warning::kNotAModule) &&
             read.reading.kind == compiler::LineKind::kHeader) {
    // A slip of one or two letters from a module of the file or of the
    // outputs beside it.
    const std::string written = textops::toUpperText(read.reading.header.name);
    for (const std::string& module : modules) {
      if (editDistance(written, module) > 2) continue;
      fix("did you mean [" + module + "]?", line.substr(0, from) + module + line.substr(to));
    }
  }
}

// A line fab-set passes over that looks like a header or parameter line:
// what stands before its "[" or ":" goes, a form of either other than the
// ASCII one becomes it, "(" or "{" of a header becomes "[", a missing ":"
// is added. Preferred where what goes is nothing a person put there on
// purpose: an invisible character, a space other than the blank, a control
// byte, a fullwidth form; not a bullet, a quoting mark or "//".
void passedOverFixes(const std::string& line, std::size_t from, std::size_t to,
                     std::string_view lineEnd, std::vector<QuickFix>& fixes) {
  const std::string written = line.substr(from, to - from);
  std::string mended;
  bool accidental = true;
  if (written == "(" || written == "{" || written == "<") {
    const std::size_t close = line.find_first_of(")}>", to);
    mended = line.substr(0, from) + "[" +
             line.substr(to, close == std::string::npos ? std::string::npos : close - to) +
             (close == std::string::npos ? "" : "]" + line.substr(close + 1));
  } else if (!written.empty() && written.find_first_not_of("0123456789") == std::string::npos) {
    mended = line.substr(0, from) + ":" + line.substr(from);
  } else {
    // What is no text of a line, then perhaps a form of "[" or ":".
    std::size_t at = from;
    while (at < to) {
      const std::size_t length = compiler::noTextAt(line, at);
      if (length == 0) break;
      const auto c = static_cast<unsigned char>(line[at]);
      std::uint32_t code = 0;
      const bool invisible = compiler::invisibleCharacterAt(line, at) > 0;
      const bool space = compiler::utf8CharacterAt(line, at, code) > 0 &&
                         (code == 0xA0 || (code >= 0x2000 && code <= 0x200A) || code == 0x202F ||
                          code == 0x205F || code == 0x3000);
      if (!(invisible || space || c < 0x20 || c == 0x7F || c == 0xA0)) accidental = false;
      at += length;
    }
    std::size_t length = 0;
    const char ascii = at < line.size() ? compiler::lookalikeAt(line, at, length) : 0;
    if (at < to && ascii == 0) return;
    mended = line.substr(0, from) + (ascii != 0 ? std::string(1, ascii) : "") +
             line.substr(at + length);
  }
  if (!mended.empty()) fixes.push_back(named("make it a line fab-set reads", line, mended, lineEnd, accidental));
}

}  // namespace

std::vector<QuickFix> quickFixes(const Diagnostic& diagnostic, std::string_view raw,
                                 const std::set<std::string>& modules, std::string_view lineEnd) {
  std::vector<QuickFix> fixes;
  const auto from =
      static_cast<std::size_t>(diagnostic.at.column > 0 ? diagnostic.at.column - 1 : 0);
  const auto to =
      std::max(from, static_cast<std::size_t>(diagnostic.at.end > 0 ? diagnostic.at.end - 1 : 0));
  if (from > raw.size() || to > raw.size()) return fixes;
  const std::string line(raw);
  const std::string& name = diagnostic.name;
  LineRead read;
  readLine(raw, read);
  if (name == warningName(Warning::kPassedOver)) {
    passedOverFixes(line, from, to, lineEnd, fixes);
  } else if (read.reading.kind == compiler::LineKind::kHeader) {
    headerFixes(name, line, from, to, read, modules, lineEnd, fixes);
  } else if (read.reading.kind == compiler::LineKind::kParameter) {
    valueFixes(name, line, from, to, read, lineEnd, fixes);
  } else if (name == warningName(Warning::kHeaderWithoutBracket)) {
    headerFixes(name, line, from, to, read, modules, lineEnd, fixes);
  }
  // Any warning of a line that is no comment can be silenced on that line.
  if (diagnostic.severity == Severity::kWarning &&
      read.reading.kind != compiler::LineKind::kComment) {
    fixes.push_back(named("silence [" + name + "] on this line", raw,
                          line + " # fab-cfg: no-warn=" + name, lineEnd));
  }
  return fixes;
}

}  // namespace fabset::fabcfg
