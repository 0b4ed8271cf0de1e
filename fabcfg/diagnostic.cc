#include "fabcfg/diagnostic.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <system_error>

#include "compiler/module_section_tracker.h"
#include "compiler/settings_line.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

using textops::ExitStatus;
using textops::Fault;

namespace {

// U+2060 takes no column on screen, but between a colon and a digit it breaks up what a program
// would read as a line number.
constexpr std::string_view kWordJoiner = "\u2060";

// Calls show(index, shown, length) for each character of `raw` as a
// terminal shows it: a tab, a UTF-8 character, or one byte (a control byte
// comes out as "?", a byte of no valid UTF-8 sequence as \xNN); `index` is
// its first byte, `length` its bytes.
template <typename Show>
void forEachShown(std::string_view raw, Show show) {
  // Each branch moves i on by at least one byte, so the walk ends whatever the bytes are.
  for (std::size_t i = 0; i < raw.size();) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (c == '\t') {
      show(i, std::string_view("\t"), 1);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      show(i, std::string_view("?"), 1);
      ++i;
    } else if (c < 0x80) {
      show(i, raw.substr(i, 1), 1);
      ++i;
    } else if (const std::size_t length = utf8Length(raw, i); length > 0) {
      show(i, raw.substr(i, length), length);
      i += length;
    } else {
      // A byte of no UTF-8 character (a Windows-1251 letter, say) as \xNN,
      // so that the reader can tell which.
      static constexpr char kDigits[] = "0123456789ABCDEF";
      // The high and low four bits pick the digits: 0xCF becomes \xCF, four columns for one byte,
      // so length stays 1. The array dies after the call, so show must copy what it keeps.
      const char escape[4] = {'\\', 'x', kDigits[c >> 4], kDigits[c & 15]};
      show(i, std::string_view(escape, 4), 1);
      ++i;
    }
  }
}

// Empty strings stand for no colour, so printOne writes the fields without asking whether colour
// is on.
struct Colours {
  const char* bold = "";
  const char* severity = "";
  const char* marker = "";
  const char* reset = "";
};

Colours coloursFor(Severity severity, bool colour) {
  if (!colour) return {};
  const char* tint = severity == Severity::kError     ? "\033[1;31m"
                     : severity == Severity::kWarning ? "\033[1;35m"
                                                      : "\033[1;36m";
  return {"\033[1m", tint, "\033[1;32m", "\033[m"};
}

const char* severityWord(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      break;
  }
  return "note";
}

void printOne(std::ostream& out, const std::string& file, Severity severity, const Location& at,
              const std::string& message, const std::string& name, const std::string& text,
              bool colour, bool markEcho) {
  const Colours tint = coloursFor(severity, colour);
  out << tint.bold << file << ':';
  if (at.line > 0) out << at.line << ':' << at.column << ':';
  out << tint.reset << ' ' << tint.severity << severityWord(severity) << ':' << tint.reset << ' '
      << (markEcho ? withoutLocationPatterns(escapedText(message)) : escapedText(message));
  if (severity == Severity::kWarning && !name.empty()) out << " [" << name << ']';
  out << '\n';
  if (at.line <= 0) return;

  // The line as it stands, behind a gutter with its number; below it, the
  // marker, with the line's tabs kept so that it lines up. A tab within the
  // faulty text stays a tab too; the caret then goes after it.
  std::string echo;
  std::string marker;
  const auto from = static_cast<std::size_t>(at.column > 0 ? at.column - 1 : 0);
  const auto to = static_cast<std::size_t>(at.end > at.column ? at.end - 1 : from + 1);
  bool caretPlaced = false;
  forEachShown(text, [&](std::size_t index, std::string_view shown, std::size_t length) {
    echo.append(shown);
    if (shown == "\t" && index < to) {
      marker.push_back('\t');
    } else if (index + length <= from) {
      // An escaped byte takes the columns of its escape.
      marker.append(shown.size() == 4 && shown[0] == '\\' ? 4 : 1, ' ');
    } else if (index < to) {
      marker.push_back(caretPlaced ? '~' : '^');
      if (shown.size() == 4 && shown[0] == '\\') marker.append(3, '~');
      caretPlaced = true;
    }
  });
  if (!caretPlaced) marker.push_back('^');
  out << std::setw(5) << at.line << " | " << (markEcho ? withoutLocationPatterns(echo) : echo)
      << '\n';
  out << "      | " << tint.marker << marker << tint.reset << '\n';
}

}  // namespace

std::size_t utf8Length(std::string_view text, std::size_t i) {
  std::uint32_t code = 0;
  const std::size_t length = compiler::utf8CharacterAt(text, i, code);
  return length > 1 ? length : 0;
}

// Meant for use after a failure: it tries the path again to learn the reason. Directories are
// tested first, since some platforms let one be opened for reading; the error_code keeps that test
// from throwing.
std::string openFailureMessage(const std::filesystem::path& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "cannot open: it is a directory";
  // Opened by its path object, so that any letters open on Windows too.
  errno = 0;
  // With errno cleared just before, strerror tells of this attempt and not of an older failure.
  const std::ifstream probe(path, std::ios::binary);
  if (probe.is_open()) return "cannot read it";
  return std::string("cannot open: ") + std::strerror(errno);
}

Location rawRange(std::string_view raw, std::int64_t line, std::size_t from, std::size_t to) {
  const compiler::RawSpan span = compiler::rawSpanOf(raw, from, to);
  return {line, static_cast<std::int64_t>(span.from) + 1, static_cast<std::int64_t>(span.to) + 1};
}

// Tabs and line breaks are escaped too, a newline as \x0A, so a message stays on one line. Bytes
// from 0x80 on pass unchanged, which keeps UTF-8 letters whole.
std::string escapedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      out.append("\\x").push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// In "a:12" the joiner goes between ":" and "1"; a colon before anything but a digit stays as it
// is. The result can be longer than the text, so offsets into the text no longer fit it.
std::string withoutLocationPatterns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == ':' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') {
      out.append(kWordJoiner);
    }
  }
  return out;
}

void printDiagnostic(std::ostream& out, const std::string& file, const Diagnostic& diagnostic,
                     bool colour, bool markEcho) {
  printOne(out, file, diagnostic.severity, diagnostic.at, diagnostic.message, diagnostic.name,
           diagnostic.text, colour, markEcho);
  for (const Note& note : diagnostic.notes) {
    printOne(out, note.file.empty() ? file : note.file, Severity::kNote, note.at, note.message, {},
             note.text, colour, markEcho);
  }
}

const char* faultName(const textops::RunFailure& failure) {
  switch (failure.fault) {
    case Fault::kNoModuleOpen:
      return "parameter-before-header";
    case Fault::kNoEquals:
      return "no-equals";
    case Fault::kEqualsBeforeColon:
      return "equals-before-colon";
    case Fault::kHashBeforeEquals:
      return "hash-before-equals";
    case Fault::kTagBeyond32Bits:
      return "tag-beyond-32-bits";
    case Fault::kTagOutOfRange:
      return "tag-out-of-range";
    case Fault::kValueBeyond32Bits:
      return "value-beyond-32-bits";
    case Fault::kListEntryBeyond32Bits:
      return "list-entry-beyond-32-bits";
    case Fault::kUnspecified:
      break;
  }
  // Without a settings fault, the exit status alone tells a failed write from an output that could
  // not be created.
  return failure.status == ExitStatus::kWriteFailed ? "write-failed" : "output-blocked";
}

namespace {

// What the run's failure is said.
std::string faultMessage(const textops::RunFailure& failure, std::string_view line) {
  switch (failure.fault) {
    case Fault::kNoModuleOpen:
      return "parameter line before any module header";
    case Fault::kNoEquals:
      return "parameter line has no \"=\"";
    case Fault::kEqualsBeforeColon:
      return "\"=\" stands before the second \":\"";
    case Fault::kHashBeforeEquals:
      return "\"#\" stands before \"=\": the comment starts before the value";
    case Fault::kTagBeyond32Bits:
      return "the tag does not fit in 32 bits";
    case Fault::kTagOutOfRange:
      return "tag " + std::to_string(failure.number) + " is outside 0 to 255";
    case Fault::kValueBeyond32Bits:
      return "the value does not fit in 32 bits";
    case Fault::kListEntryBeyond32Bits: {
      // The header's name as the reading takes it.
      const std::string name = textops::toUpperText(compiler::readHeaderLine(line).name);
      return "module " + name + ": its list entry, " + name.substr(3) +
             " read as a decimal number, does not fit in 32 bits";
    }
    case Fault::kUnspecified:
      break;
  }
  return failure.status == ExitStatus::kWriteFailed ? "an output file cannot be written"
                                                    : "an output file cannot be created";
}

}  // namespace

Diagnostic faultDiagnostic(const textops::RunFailure& failure, std::string_view raw,
                           std::int64_t line) {
  Diagnostic error;
  error.name = faultName(failure);
  if (line <= 0) {
    error.message = faultMessage(failure, {});
    return error;
  }
  // Declared out here because the returned view may point into it and is used until the message is
  // made.
  std::string storage;
  const std::string_view normalised = compiler::normaliseLine(raw, storage);
  // The reading placed the fault; a failure of no settings fault at a line
  // (an output that cannot be created) points at the line's start.
  const std::size_t to = failure.fault == Fault::kUnspecified ? 1 : failure.to;
  error.at = rawRange(raw, line, failure.from, to);
  error.text = std::string(raw);
  error.message = faultMessage(failure, normalised);
  return error;
}

}  // namespace fabset::fabcfg
