#include "fabcfg/settings_warnings.h"

#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "compiler/include_file_format.h"
#include "compiler/line_reader.h"
#include "compiler/module_section_tracker.h"
#include "compiler/settings_line.h"
#include "fileio/os_file.h"
#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;

namespace {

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

// A line being read: its number, its text as it stands and as fab-set reads it.
struct Line {
  std::int64_t number;
  std::string_view raw;
  std::string_view text;

  Location at(std::size_t from, std::size_t to) const { return rawRange(raw, number, from, to); }
};

// Where something was first seen, for a note pointing back at it.
struct Seen {
  Location at;
  std::string text;
};

class Reader {
 public:
  Reader(fs::path settings, fs::path outputDirectory, std::int64_t keep,
         const std::set<std::string>& silenced)
      : settings_(std::move(settings)),
        outputDirectory_(std::move(outputDirectory)),
        keep_(keep),
        silenced_(silenced) {}

  SettingsReading read() {
    checkIncludeFile();
    compiler::LineReader reader;
    try {
      reader.open(settings_);
      std::string storage;
      std::string_view raw;
      for (std::int64_t number = 1; reader.nextLine(raw); ++number) {
        if (number == keep_) result_.keptLine = std::string(raw);
        // Nothing after the line where fab-set stops is read for warnings.
        if (keep_ > 0 && number > keep_) break;
        if (number == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") {
          warn({number, 1, 4}, raw,
               "a UTF-8 byte-order mark starts the file: its first line is passed over; save the "
               "file without it",
               kBom);
          continue;
        }
        const Line line{number, raw, compiler::normaliseLine(raw, storage)};
        if (line.text.empty() || line.text[0] == '#') continue;
        if (line.text[0] == '[') {
          header(line);
        } else if (line.text[0] == ':') {
          parameter(line);
        } else {
          otherLine(line);
        }
      }
    } catch (const textops::RunFailure&) {
      // fab-set's own run reports an unreadable file.
    }
    return std::move(result_);
  }

 private:
  void warn(const Location& at, std::string_view raw, std::string message, std::string_view name,
            std::vector<Note> notes = {}) {
    // Only warnings of the lines before the one where fab-set stops; those
    // silenced are not kept, nor more of one kind than are shown.
    if (keep_ > 0 && at.line >= keep_) return;
    const std::string kind(name);
    if (silenced_.count(kind) > 0) return;
    if (++counts_[kind] > kShownPerKind) {
      ++result_.hidden[kind];
      return;
    }
    Diagnostic warning;
    warning.severity = Severity::kWarning;
    warning.at = at;
    warning.message = std::move(message);
    warning.name = std::string(name);
    warning.text = std::string(raw);
    warning.notes = std::move(notes);
    result_.warnings.push_back(std::move(warning));
  }

  // --- Outputs that cannot be created ------------------------------------

  void block(const Location& at, std::string_view raw, const std::string& name,
             const std::string& why) {
    result_.blocked.found = true;
    result_.blocked.error.severity = Severity::kError;
    result_.blocked.error.at = at;
    result_.blocked.error.message = name + " cannot be created: " + why;
    result_.blocked.error.name = "output-blocked";
    result_.blocked.error.text = std::string(raw);
  }

  // Returns why fab-set could not create the output `name`, or "".
  std::string blocking(const std::string& name) const {
    std::error_code error;
    const fs::path output = outputDirectory_ / name;
    // A link at the name is replaced, never followed.
    const fs::file_status status = fs::symlink_status(output, error);
    if (fs::is_directory(status)) return "a directory of that name is in the way";
    if (fs::is_regular_file(status) && fs::equivalent(output, settings_, error)) {
      return "it is the settings file itself";
    }
    return "";
  }

  void checkIncludeFile() {
    const std::string include(compiler::kIncludeFileName);
    if (!fileio::os::canWriteIn(outputDirectory_)) {
      block({}, {}, include, "no file can be created in the output directory (is it read-only?)");
    } else if (const std::string why = blocking(include); !why.empty()) {
      block({}, {}, include, why);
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
      warn(line.at(1, std::max<std::size_t>(nameEnd, 2)), line.raw,
           "the header names no module (FAB and four hexadecimal digits): it changes nothing",
           kNotAModule);
      return;
    }
    const std::string name = textops::toUpperText(text.substr(1, 7));
    if (close != std::string_view::npos && close > 8) {
      warn(line.at(8, close), line.raw,
           "only the seven characters after \"[\" count: " + name + " is opened, and \"" +
               std::string(text.substr(8, close - 8)) + "\" before \"]\" is ignored",
           kHeaderTextIgnored);
    }
    if (module == current_) return;
    current_ = module;
    tags_.clear();
    const Location at = line.at(0, headerEnd);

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

    if (!result_.blocked.found) {
      const std::string file = compiler::configFileName(name);
      if (const std::string why = blocking(file); !why.empty()) block(at, line.raw, file, why);
    }
  }

  // --- Parameter lines -------------------------------------------------------

  void parameter(const Line& line) {
    const std::string_view text = line.text;
    // 0-based here; a missing "#" ends the value at the line's end.
    const compiler::ParameterParts parts = compiler::locateParameterParts(text);
    const auto at = [](std::ptrdiff_t position, std::size_t none) {
      return position == 0 ? none : static_cast<std::size_t>(position - 1);
    };
    const std::size_t colon = at(parts.colon, std::string_view::npos);
    const std::size_t equals = at(parts.equals, std::string_view::npos);
    const std::size_t hash = at(parts.hash, text.size());
    // Lines that end the run are reported by the run itself.
    if (equals == std::string_view::npos || hash < equals ||
        (colon != std::string_view::npos && equals < colon)) {
      return;
    }
    tag(line, colon, equals);
    value(line, equals, hash);
  }

  void tag(const Line& line, std::size_t colon, std::size_t equals) {
    const std::string_view text = line.text;
    if (colon == std::string_view::npos) {
      warn(line.at(1, equals), line.raw, "the line has no second \":\": its tag is 0", kOddTag);
      noteTag(line, 0, 1, equals);
      return;
    }
    const std::string_view written = text.substr(1, colon - 1);
    double number;
    std::int32_t tag;
    if (!textops::tryReadNumericPrefix(text.substr(1, colon), number) ||
        !textops::tryToInt32Rounded(number, tag) || tag < 0 || tag > 255) {
      return;
    }
    bool plain = !written.empty();
    for (char c : written) plain = plain && c >= '0' && c <= '9';
    if (!plain) {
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
    const auto [first, isNew] = tags_.emplace(tag, Seen{at, std::string(line.raw)});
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
    if (names && (text.size() == 7 || text[7] == ']')) {
      warn(line.at(0, text.size() == 7 ? 7 : 8), line.raw,
           "the line looks like a module header but has no \"[\": it is passed over",
           kHeaderWithoutBracket);
    }
  }

  static std::string moduleName(std::int32_t module) {
    textops::HexBuffer digits;
    const std::string hex = "0000" + std::string(textops::formatHex(module, digits));
    return "FAB" + hex.substr(hex.size() - 4);
  }

  struct ListEntry {
    std::int32_t module;
    std::string name;
    Location at;
    std::string text;
  };

  const fs::path settings_;
  const fs::path outputDirectory_;
  const std::int64_t keep_;
  const std::set<std::string>& silenced_;
  std::map<std::string, std::size_t> counts_;  // warnings of each kind so far
  SettingsReading result_;
  std::int32_t current_ = -1;  // the module a run would have open
  std::map<std::int32_t, Seen> opened_;
  std::map<std::string, ListEntry> listEntries_;
  std::map<std::int32_t, Seen> tags_;  // in the current module's section
};

}  // namespace

const std::vector<std::string_view>& warningNames() {
  static const std::vector<std::string_view> names = {
      kBom,        kNotAModule,    kHeaderTextIgnored, kHeaderWithoutBracket,
      kSwitchBack, kSameListEntry, kDuplicateTag,      kOddTag,
      kEmptyValue, kBlankBefore0x, kLongHex,           kTrailingText};
  return names;
}

SettingsReading readSettingsForWarnings(const fs::path& settings, const fs::path& outputDirectory,
                                        std::int64_t keep, const std::set<std::string>& silenced) {
  return Reader(settings, outputDirectory.empty() ? fs::path(".") : outputDirectory, keep, silenced)
      .read();
}

}  // namespace fabset::fabcfg
