#include "fabcfg/tag_names.h"

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "compiler/module_section_tracker.h"
#include "compiler/settings_line.h"
#include "fabcfg/detached_run.h"
#include "fabcfg/warning_catalogue.h"

namespace fabset::fabcfg {

namespace {

// Where a name is written: its file and module section (numbered across
// the files), its line and columns, the name as written and as names
// compare (both interned), its tag, and whether a comment silences each of
// the two warnings there. Small, as a large file has a million of them.
struct Place {
  std::int32_t module = 0;
  std::uint32_t file = 0;
  std::uint32_t section = 0;
  std::int64_t line = 0;
  std::uint32_t from = 0, to = 0;  // 0-based columns in the line as it stands
  std::uint32_t written = 0;       // the name as written
  std::uint32_t key = 0;           // the name as names compare
  std::uint8_t tag = 0;
  bool tagNameSilenced = false;
  bool nameTagSilenced = false;
};

// Whether `name` is a name (neither empty nor only digits), and its key:
// ASCII letters in lower case.
bool keyOf(std::string_view name, std::string& key) {
  if (name.empty() ||
      std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  key.assign(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return true;
}

// The bounds of `text` without its blanks and tabs at either end, from
// `from` to `to`.
std::pair<std::size_t, std::size_t> trimmedSpan(std::string_view text, std::size_t from,
                                                std::size_t to) {
  while (from < to && (text[from] == ' ' || text[from] == '\t')) ++from;
  while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t')) --to;
  return {from, to};
}

// Texts, each kept once, by number.
class Interned {
 public:
  std::uint32_t of(std::string_view text) {
    const auto [at, added] =
        numbers_.try_emplace(std::string(text), static_cast<std::uint32_t>(texts_.size()));
    if (added) texts_.push_back(&at->first);
    return at->second;
  }
  const std::string& operator[](std::uint32_t number) const { return *texts_[number]; }

 private:
  std::unordered_map<std::string, std::uint32_t> numbers_;
  std::vector<const std::string*> texts_;
};

// A warning found, before the lines it shows are fetched.
struct Found {
  Warning warning;
  Place at, there;
};

// What the files say: in each section, the first place of each pair of a
// tag and a name. Each section gives a module's tag the names written for
// it there, and a name the tags it is written at; a section whose names for
// a tag (or tags for a name) share none with those of the first section
// that has the tag (or name) disagrees with it. So a tag written twice in
// one section with two names (the duplicate-tag warning's) disagrees with
// nothing, and files that agree section for section are told nothing.
class Collected {
 public:
  Interned names;

  // A new section begins: no pair is used in it yet.
  void newSection() { pairsSeen_.clear(); }

  void add(const Place& place) {
    if (pairsSeen_.insert(static_cast<std::uint64_t>(place.tag) << 32 | place.key).second) {
      places_.push_back(place);
    }
  }

  std::vector<Found> found(const std::set<std::string>& silenced) {
    std::vector<Found> all;
    if (silenced.count(std::string(warningName(Warning::kTagNameMismatch))) == 0) {
      compare(
          all, Warning::kTagNameMismatch, [](const Place& a) { return a.tag; },
          [](const Place& a) { return a.key; });
    }
    if (silenced.count(std::string(warningName(Warning::kNameTagMismatch))) == 0) {
      compare(
          all, Warning::kNameTagMismatch, [](const Place& a) { return a.key; },
          [](const Place& a) { return static_cast<std::uint32_t>(a.tag); });
    }
    // In the order of the files, then of the lines.
    std::sort(all.begin(), all.end(), [](const Found& a, const Found& b) {
      return std::tie(a.at.file, a.at.line, a.warning) < std::tie(b.at.file, b.at.line, b.warning);
    });
    return all;
  }

 private:
  // For each module's `subject` (a tag, or a name), the sections' sets of
  // `said` (names, or tags): each section disjoint from the first section's
  // set told at its first place, once a file, where nothing silences it.
  template <class Subject, class Said>
  void compare(std::vector<Found>& all, Warning warning, Subject subject, Said said) {
    std::stable_sort(places_.begin(), places_.end(), [&](const Place& a, const Place& b) {
      const auto x = std::make_tuple(a.module, subject(a), a.file, a.section, a.line);
      const auto y = std::make_tuple(b.module, subject(b), b.file, b.section, b.line);
      return x < y;
    });
    std::vector<std::uint32_t> first;
    for (std::size_t begin = 0; begin < places_.size();) {
      // The places of one module's subject, section by section.
      std::size_t end = begin + 1;
      while (end < places_.size() && places_[end].module == places_[begin].module &&
             subject(places_[end]) == subject(places_[begin])) {
        ++end;
      }
      first.clear();
      std::size_t at = begin;
      std::uint32_t toldFile = UINT32_MAX;
      const Place* reference = nullptr;
      while (at < end) {
        std::size_t next = at + 1;
        while (next < end && places_[next].section == places_[at].section) ++next;
        if (reference == nullptr) {
          reference = &places_[at];
          for (std::size_t k = at; k < next; ++k) first.push_back(said(places_[k]));
        } else if (places_[at].file != toldFile) {
          bool shared = false;
          for (std::size_t k = at; k < next && !shared; ++k) {
            shared = std::find(first.begin(), first.end(), said(places_[k])) != first.end();
          }
          const Place& place = places_[at];
          const bool silencedHere =
              warning == Warning::kTagNameMismatch ? place.tagNameSilenced : place.nameTagSilenced;
          if (!shared && !silencedHere) {
            all.push_back({warning, place, *reference});
            toldFile = place.file;
          }
        }
        at = next;
      }
      begin = end;
    }
  }

  std::unordered_set<std::uint64_t> pairsSeen_;
  std::vector<Place> places_;
};

// Whether `comment` names the warning `name`.
bool names(const compiler::SilencingComment& comment, std::string_view raw, std::string_view name) {
  for (const compiler::RawSpan& span : comment.names) {
    if (raw.substr(span.from, span.to - span.from) == name) return true;
  }
  return false;
}

// The lines `wanted` of each file, as they stand there: read again by a
// run that passes over the others a run of lines at a time.
std::map<std::pair<std::uint32_t, std::int64_t>, std::string> fetchLines(
    const std::vector<NamedFile>& files,
    const std::set<std::pair<std::uint32_t, std::int64_t>>& wanted) {
  std::map<std::pair<std::uint32_t, std::int64_t>, std::string> lines;
  for (std::uint32_t index = 0; index < files.size(); ++index) {
    const auto from = wanted.lower_bound({index, 0});
    if (from == wanted.end() || from->first != index) continue;
    app::RunOptions options(app::RunKind::kDetached);
    options.observer = [&](const app::LineEvent& event) {
      if (wanted.count({index, event.number}) != 0) lines[{index, event.number}] = event.raw;
    };
    options.commonLinesObserver = [&](const app::CommonLinesEvent& run) -> std::size_t {
      // Up to the first line wanted, which the run then tells alone.
      const auto next = wanted.lower_bound({index, run.first});
      if (next == wanted.end() || next->first != index) return run.count;
      return static_cast<std::size_t>(
          std::min<std::int64_t>(next->second - run.first, static_cast<std::int64_t>(run.count)));
    };
    std::string stop;
    std::ostringstream quiet;
    runDetached("check", files[index].standardInput ? "-" : files[index].path.u8string(),
                std::move(options), files[index].text, stop, quiet);
  }
  return lines;
}

}  // namespace

std::vector<NameWarning> nameWarnings(const std::vector<NamedFile>& files,
                                      const std::set<std::string>& silenced) {
  const std::string tagNameName(warningName(Warning::kTagNameMismatch));
  const std::string nameTagName(warningName(Warning::kNameTagMismatch));
  Collected collected;
  std::uint32_t section = 0;
  std::string key;
  for (std::uint32_t index = 0; index < files.size(); ++index) {
    const NamedFile& file = files[index];
    if (file.standardInput && file.text == nullptr) continue;  // read once, by its check
    std::int32_t module = -1;
    // Silenced from a comment line of its own on, for the rest of the file.
    bool tagNameOff = false, nameTagOff = false;
    const auto add = [&](std::int64_t line, std::string_view raw, std::size_t from, std::size_t to,
                         std::uint8_t tag) {
      const std::string_view name = raw.substr(from, to - from);
      if (!keyOf(name, key)) return;
      Place at;
      at.module = module;
      at.file = index;
      at.section = section;
      at.line = line;
      at.from = static_cast<std::uint32_t>(from);
      at.to = static_cast<std::uint32_t>(to);
      at.written = collected.names.of(name);
      at.key = collected.names.of(key);
      at.tag = tag;
      at.tagNameSilenced = tagNameOff;
      at.nameTagSilenced = nameTagOff;
      if (raw.find(compiler::kSilencingMarker) != std::string_view::npos) {
        const compiler::SilencingComment comment = compiler::findSilencingComment(raw);
        at.tagNameSilenced |= names(comment, raw, tagNameName);
        at.nameTagSilenced |= names(comment, raw, nameTagName);
      }
      collected.add(at);
    };
    app::RunOptions options(app::RunKind::kDetached);
    options.observer = [&](const app::LineEvent& event) {
      if (event.failure != nullptr) return;
      const compiler::LineReading& reading = *event.reading;
      if (event.switches) {
        module = event.module;
        ++section;
        collected.newSection();
        return;
      }
      if (reading.kind == compiler::LineKind::kComment) {
        const compiler::SilencingComment comment = compiler::findSilencingComment(event.raw);
        if (comment.found && comment.ownLine) {
          tagNameOff |= names(comment, event.raw, tagNameName);
          nameTagOff |= names(comment, event.raw, nameTagName);
        }
        return;
      }
      if (reading.kind != compiler::LineKind::kParameter || !reading.parameter.ok || module < 0) {
        return;
      }
      const compiler::ParameterReading& parameter = reading.parameter;
      if (parameter.colon == std::string_view::npos || parameter.colon >= parameter.equals) return;
      const auto [from, to] = trimmedSpan(reading.text, parameter.colon + 1, parameter.equals);
      const compiler::RawSpan span = compiler::rawSpanOf(event.raw, from, to);
      add(event.number, event.raw, span.from, span.to, parameter.record.bytes[3]);
    };
    options.commonLinesObserver = [&](const app::CommonLinesEvent& lines) -> std::size_t {
      if (module < 0) return 0;
      const char* at = lines.bytes;
      for (std::size_t k = 0; k < lines.count; ++k) {
        const compiler::CommonLineTraits& traits = lines.traits[k];
        const std::size_t terminator =
            compiler::terminatorLength(compiler::lineEndOf(at, traits.length));
        const std::string_view raw(at, traits.length - terminator);
        const auto [from, to] = trimmedSpan(raw, traits.tagEnd + 1u, traits.equals);
        add(lines.first + static_cast<std::int64_t>(k), raw, from, to, lines.records[4 * k + 3]);
        at += traits.length;
      }
      return lines.count;
    };
    std::string stop;
    std::ostringstream quiet;
    runDetached("check", file.standardInput ? "-" : file.path.u8string(), std::move(options),
                file.text, stop, quiet);
  }

  // The warnings, with the lines they show.
  const std::vector<Found> found = collected.found(silenced);
  std::set<std::pair<std::uint32_t, std::int64_t>> wanted;
  for (const Found& one : found) {
    wanted.insert({one.at.file, one.at.line});
    wanted.insert({one.there.file, one.there.line});
  }
  const auto lines = fetchLines(files, wanted);
  const auto lineOf = [&lines](const Place& place) {
    const auto at = lines.find({place.file, place.line});
    return at == lines.end() ? std::string() : at->second;
  };
  std::vector<NameWarning> warnings;
  for (const Found& one : found) {
    const Place& at = one.at;
    const Place& there = one.there;
    const std::string& name = collected.names[at.written];
    const std::string& otherName = collected.names[there.written];
    const std::string module = compiler::moduleName(at.module);
    const std::string where = "line " + std::to_string(there.line) +
                              (there.file == at.file ? "" : " of " + files[there.file].name);
    NameWarning named;
    named.file = at.file;
    Diagnostic& diagnostic = named.diagnostic;
    diagnostic.severity = Severity::kWarning;
    diagnostic.at = {at.line, at.from + 1, at.to + 1};
    diagnostic.text = lineOf(at);
    diagnostic.name = std::string(warningName(one.warning));
    Note note;
    note.at = {there.line, there.from + 1, there.to + 1};
    note.text = lineOf(there);
    if (there.file != at.file) note.file = files[there.file].name;
    if (one.warning == Warning::kTagNameMismatch) {
      diagnostic.message = "tag " + std::to_string(at.tag) + " of module " + module +
                           " is named \"" + name + "\" here and \"" + otherName + "\" at " + where +
                           ": one tag, two names";
      note.message = "tag " + std::to_string(there.tag) + " is named \"" + otherName + "\" here";
    } else {
      diagnostic.message = "\"" + name + "\" of module " + module + " is written at tag " +
                           std::to_string(at.tag) + " here and at tag " +
                           std::to_string(there.tag) + " at " + where + ": one name, two tags";
      note.message =
          "\"" + otherName + "\" is written at tag " + std::to_string(there.tag) + " here";
    }
    diagnostic.notes.push_back(std::move(note));
    warnings.push_back(std::move(named));
  }
  return warnings;
}

}  // namespace fabset::fabcfg
