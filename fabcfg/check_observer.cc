#include "fabcfg/check_observer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "compiler/module_section_tracker.h"
#include "compiler/settings_reading.h"
#include "fabcfg/check_messages.h"
#include "fileio/os_file.h"
#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;
using compiler::moduleName;
using compiler::Trap;

namespace {

std::string moreBeforeHeader(std::size_t count, std::int64_t last, bool afterFailedHeader) {
  return "; " + std::to_string(count) + " more parameter line" + (count == 1 ? "" : "s") +
         (afterFailedHeader ? " in no module" : " before any module header") + " follow" +
         (count == 1 ? "s" : "") + ", up to line " + std::to_string(last);
}

// Where something was first seen, for a note pointing back at it.
struct Seen {
  Location at;
  std::string text;
};

}  // namespace

class CheckObserver::State {
 public:
  State(fs::path outputDirectory, const fileio::os::FileIdentity& settings,
        const std::set<std::string>& silenced, std::size_t shownPerKind)
      : outputDirectory_(std::move(outputDirectory)), shown_(shownPerKind), settings_(settings) {
    for (const std::string& name : silenced) silence(fileSilenced_, name);
  }

  void observe(const app::LineEvent& event) {
    event_ = &event;
    lineSilenced_ = 0;
    readSilencing(event.number, event.raw);
    noteLineEnds(event);
    if (event.failure != nullptr) {
      failed(*event.failure, event.stops);
      return;
    }
    const compiler::LineReading& reading = *event.reading;
    for (const compiler::ReadingNote& note : reading.notes) warnOfNote(note);
    if (event.switches) switched();
    if (reading.kind == compiler::LineKind::kParameter) noteTag();
  }

  std::size_t observeCommon(const app::CommonLinesEvent& lines) {
    // Warnings silenced for a line are the line's own: these have none.
    lineSilenced_ = 0;
    // The lines up to the one that may silence warnings, which is told alone.
    const char* const silencing = silencingMarker(lines.bytes, lines.bytes + lines.length);
    if (fractionsMayBeTold() || duplicatesMayBeTold()) return observeOneByOne(lines, silencing);

    // Nothing of these lines is told but counts: the lines' ends, rounded
    // values and tags used again. A lone CR is kept, as observe() keeps it.
    // The lines before the comment that may silence warnings are taken.
    const std::size_t count = lines.count;
    std::size_t taken = count;
    if (silencing != lines.bytes + lines.length) {
      const char* at = lines.bytes;
      for (taken = 0; taken < count && at + lines.traits[taken].length <= silencing; ++taken) {
        at += lines.traits[taken].length;
      }
    }
    if (taken == 0) return 0;
    if (lines.first > 1) lineEnded(lines.first - 1, lines.previousEnd, false);
    const bool tagsNoted = lines.module >= 0;
    // Locals, which what the loop stores cannot change.
    const std::int64_t first = lines.first;
    const compiler::CommonLineTraits* const traits = lines.traits;
    const std::uint8_t* const records = lines.records;
    const char* line = lines.bytes;
    // Lone CRs are kept one by one while one may still be shown, and then
    // counted.
    const bool loneCrsSilenced = silenced(Warning::kLoneCr);
    std::size_t crLf = 0, crsTold = 0, crsCounted = 0, rounded = 0, again = 0;
    bool lastCounted = false;  // the last line ended at a lone CR, counted
    for (std::size_t k = 0; k < taken; ++k) {
      const char* const next = line + traits[k].length;
      const compiler::LineEnd end = compiler::lineEndOf(line, traits[k].length);
      const bool cr = end == compiler::LineEnd::kCr;
      if (__builtin_expect(cr, 0) && loneCrs_.size() < shown_ && !loneCrsSilenced) {
        crsTold +=
            takeLoneCr(first + static_cast<std::int64_t>(k), line, traits[k].length, k + 1 < taken);
        lastCounted = false;
      } else {
        crsCounted += cr;
        lastCounted = cr;
        crLf += end == compiler::LineEnd::kCrLf;
      }
      rounded += traits[k].flags & compiler::kRoundedFraction;
      if (tagsNoted) {
        // Without a branch, as first uses and later ones come in any order:
        // the line's number where the tag was not used yet. No text is
        // kept, as no use is told.
        std::int64_t& used = tags_[records[4 * k + 3]].line;
        const std::int64_t unused = used == 0;
        again += static_cast<std::size_t>(1 - unused);
        used |= -unused & (first + static_cast<std::int64_t>(k));
      }
      line = next;
    }
    // The last line's end is told with the next line, as observe() tells it.
    lastNumber_ = first + static_cast<std::int64_t>(taken) - 1;
    const std::size_t lastLength = traits[taken - 1].length;
    if (lastCounted) {
      --crsCounted;
      noteCr(lastNumber_, std::string_view(line - lastLength, lastLength - 1));
    }
    crLf -= compiler::lineEndOf(line - lastLength, lastLength) == compiler::LineEnd::kCrLf;
    ends_.crLf += crLf;
    ends_.cr += crsCounted;
    if (!loneCrsSilenced) hiddenLoneCrs_ += crsCounted;
    ends_.lf += taken - 1 - crLf - crsTold - crsCounted;
    if (!silenced(Warning::kFraction)) {
      warnings_[static_cast<std::size_t>(Warning::kFraction)] += rounded;
    }
    if (!silenced(Warning::kDuplicateTag)) {
      warnings_[static_cast<std::size_t>(Warning::kDuplicateTag)] += again;
    }
    return taken;
  }

  // Line `number` of a run of lines, `length` bytes at `line`, ends at a
  // lone CR: kept as observe() keeps it, and told at once where the next
  // line is taken too (`nextTaken`). Returns whether it was told.
  __attribute__((noinline)) bool takeLoneCr(std::int64_t number, const char* line,
                                            std::size_t length, bool nextTaken) {
    noteCr(number, std::string_view(line, length - 1));
    if (nextTaken) lineEnded(number, compiler::LineEnd::kCr, false);
    return nextTaken;
  }

  CheckFindings finish(compiler::LineEnd lastEnd) {
    // The last line hides no line after it.
    lineEnded(lastNumber_, lastEnd, true);
    tellLoneCrs();
    for (std::size_t i = 0; i < warnings_.size(); ++i) {
      if (warnings_[i] > shown_) {
        result_.hidden[std::string(warningName(static_cast<Warning>(i)))] += warnings_[i] - shown_;
      }
    }
    if (beforeHeader_.count > 1 && beforeHeader_.index < result_.diagnostics.size()) {
      // One cause on many lines: its first diagnostic tells how many.
      result_.diagnostics[beforeHeader_.index].message += moreBeforeHeader(
          beforeHeader_.count - 1, beforeHeader_.last, beforeHeader_.afterFailedHeader);
    }
    return std::move(result_);
  }

  void nameFileLineEnd(std::string name) { fileLineEnd_ = std::move(name); }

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

 private:
  const compiler::LineReading& reading() const { return *event_->reading; }
  std::string_view text() const { return event_->reading->text; }

  Location at(std::size_t from, std::size_t to) const {
    return rawRange(event_->raw, event_->number, from, to);
  }

  // Returns whether a warning of this kind is told here: it is not
  // silenced (by --no-warn, by a comment for the rest of the file, or by one
  // at the end of its own line) and fewer than are shown were kept. One past
  // the cap is counted as hidden. The message of a warning not told is
  // never made: a large file may hold a million.
  bool silenced(Warning warning) const {
    // A UTF-16 file is told as such, and nothing else of it is: its lines
    // are bytes with NULs between, and every warning of them would be noise.
    if (utf16_ && warning != Warning::kUtf16) return true;
    return (((fileSilenced_ | lineSilenced_) >> static_cast<unsigned>(warning)) & 1u) != 0;
  }

  // Adds the warning `name` to the set `mask`; returns false when there is
  // no warning of that name.
  static bool silence(std::uint32_t& mask, std::string_view name) {
    const auto& names = warningNames();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end()) return false;
    mask |= std::uint32_t{1} << static_cast<unsigned>(found - names.begin());
    return true;
  }

  bool takesWarning(Warning warning) {
    if (silenced(warning)) return false;
    // Those past the cap are counted here, and named at the end.
    return ++warnings_[static_cast<std::size_t>(warning)] <= shown_;
  }

  void warn(const Location& where, std::string message, Warning warning,
            std::vector<Note> notes = {}) {
    // Counted by takesWarning() already, when the caller asked it.
    Diagnostic diagnostic;
    diagnostic.severity = Severity::kWarning;
    diagnostic.at = where;
    diagnostic.message = std::move(message);
    diagnostic.name = std::string(warningName(warning));
    diagnostic.text = std::string(event_->raw);
    diagnostic.notes = std::move(notes);
    result_.diagnostics.push_back(std::move(diagnostic));
  }

  // Keeps a diagnostic, unless more of its kind than are shown were kept.
  // Returns whether it was kept.
  bool add(Severity severity, const Location& where, std::string_view raw, std::string message,
           const std::string& name, std::vector<Note> notes = {}) {
    if (++counts_[name] > shown_) {
      ++result_.hidden[name];
      return false;
    }
    Diagnostic diagnostic;
    diagnostic.severity = severity;
    diagnostic.at = where;
    diagnostic.message = std::move(message);
    diagnostic.name = name;
    diagnostic.text = std::string(raw);
    diagnostic.notes = std::move(notes);
    result_.diagnostics.push_back(std::move(diagnostic));
    return true;
  }

  // --- Failures ----------------------------------------------------------------

  // The line's failure: where fab-set stops (`stops`), or after it, what
  // would stop it here if the lines that failed were not there.
  void failed(const textops::RunFailure& failure, bool stops) {
    Diagnostic error = faultDiagnostic(failure, event_->raw, event_->number);
    if (failure.status == textops::ExitStatus::kCannotCreate &&
        failure.fault == textops::Fault::kUnspecified) {
      // A module header whose CFG file cannot be created.
      const std::string file = compiler::configFileName(reading().header.name);
      const std::string why = blocking(file);
      error.message = file + " cannot be created" + (why.empty() ? "" : ": " + why);
      error.at = at(0, text().size());
    }
    if (failure.fault == textops::Fault::kNoModuleOpen && beforeHeader_.count > 0) {
      // Counted with the first such line, not reported each.
      ++beforeHeader_.count;
      beforeHeader_.last = event_->number;
      return;
    }
    const bool afterFailedHeader =
        failure.fault == textops::Fault::kNoModuleOpen && failedHeader_.line > 0;
    if (afterFailedHeader) {
      // A header stands above, but it failed: no module is open.
      error.message = "parameter line in no module: the module header on line " +
                      std::to_string(failedHeader_.line) + " failed, so no module is open";
      error.notes = {{failedHeader_.at, "the module header that failed", failedHeader_.raw}};
    }
    if (reading().kind == compiler::LineKind::kHeader && event_->module < 0) {
      failedHeader_ = {event_->number, at(0, text().size()), std::string(event_->raw)};
    }
    if (stops) {
      // The error that decides the status is always kept, beside the
      // later ones of its kind.
      result_.stop = event_->number;
      result_.stopIndex = result_.diagnostics.size();
      result_.diagnostics.push_back(std::move(error));
    } else if (!add(Severity::kError, error.at, event_->raw, std::move(error.message), error.name,
                    std::move(error.notes))) {
      return;
    }
    if (failure.fault == textops::Fault::kNoModuleOpen) {
      beforeHeader_ = {result_.diagnostics.size() - 1, 1, event_->number, afterFailedHeader};
    }
  }

  // --- Line ends ----------------------------------------------------------------

  // A line that ends at a CR is kept until the next line tells whether the
  // CR stands alone.
  void noteLineEnds(const app::LineEvent& event) {
    if (event.number > 1) lineEnded(event.number - 1, event.previousEnd, event.raw.empty());
    lastNumber_ = event.number;
    if (event.end == compiler::LineEnd::kCr || event.end == compiler::LineEnd::kCrPending) {
      noteCr(event.number, event.raw);
    }
  }

  // Line `number`, `raw`, ends at a CR, which the next line tells lone or
  // not. Its text only while it may be shown; whether it is silenced now,
  // while its own comment counts.
  void noteCr(std::int64_t number, std::string_view raw) {
    atCr_.number = number;
    atCr_.silenced = silenced(Warning::kLoneCr);
    atCr_.empty = raw.empty();
    atCr_.raw.clear();
    if (loneCrs_.size() < shown_) atCr_.raw = raw;
  }

  // Line `number` ended as `end`; `nextEmpty` tells whether the line after
  // it is empty (or there is none). A lone CR between two lines that hold
  // something hides the second in the first where editors show them; one
  // that ends an empty line, or comes before one (CR CR LF, LF CR), hides
  // nothing, and is only counted.
  void lineEnded(std::int64_t number, compiler::LineEnd end, bool nextEmpty) {
    if (end == compiler::LineEnd::kLf) ++ends_.lf;
    if (end == compiler::LineEnd::kCrLf) ++ends_.crLf;
    if (end != compiler::LineEnd::kCr) return;
    ++ends_.cr;
    if (atCr_.number != number || atCr_.silenced || atCr_.empty || nextEmpty) return;
    if (loneCrs_.size() < shown_) {
      loneCrs_.push_back({number, ends_.cr - 1, std::move(atCr_.raw)});
    } else {
      ++hiddenLoneCrs_;
    }
  }

  // A lone CR among lines that end otherwise: grep, less, git diff and the
  // editors end a line at an LF only, so they show two lines of fab-set's
  // as one. A file that ends every line at a CR is read alike by all.
  void tellLoneCrs() {
    if (ends_.cr == 0 || ends_.lf + ends_.crLf == 0 || utf16_) return;
    const std::string usual = !fileLineEnd_.empty()    ? fileLineEnd_
                              : ends_.crLf >= ends_.lf ? "CR LF"
                                                       : "LF";
    std::vector<Diagnostic> told;
    for (const LoneCr& lone : loneCrs_) {
      const auto column = static_cast<std::int64_t>(lone.raw.size()) + 1;
      Diagnostic diagnostic;
      diagnostic.severity = Severity::kWarning;
      diagnostic.at = {lone.number, column, column + 1};
      diagnostic.message = "a lone CR ends line " + std::to_string(lone.number) +
                           ", where the file's other lines end with " + usual +
                           ": grep, less, git diff and editors show it and line " +
                           std::to_string(lone.number + 1) + " as one line, their line " +
                           std::to_string(lone.number - lone.before) + "; end it with " + usual;
      diagnostic.name = std::string(warningName(Warning::kLoneCr));
      diagnostic.text = lone.raw;
      told.push_back(std::move(diagnostic));
    }
    if (hiddenLoneCrs_ > 0)
      result_.hidden[std::string(warningName(Warning::kLoneCr))] += hiddenLoneCrs_;
    if (told.empty()) return;
    // In the order of the lines, the error where fab-set stops kept marked.
    std::vector<Diagnostic>& all = result_.diagnostics;
    // The indexes that point into the diagnostics move with them.
    std::vector<Diagnostic> merged;
    merged.reserve(all.size() + told.size());
    std::size_t stopIndex = result_.stopIndex, beforeIndex = beforeHeader_.index;
    auto next = told.begin();
    for (std::size_t i = 0; i < all.size(); ++i) {
      for (; next != told.end() && next->at.line < all[i].at.line; ++next) {
        merged.push_back(std::move(*next));
      }
      if (i == result_.stopIndex) stopIndex = merged.size();
      if (i == beforeHeader_.index) beforeIndex = merged.size();
      merged.push_back(std::move(all[i]));
    }
    for (; next != told.end(); ++next) merged.push_back(std::move(*next));
    all = std::move(merged);
    if (result_.stop >= 0) result_.stopIndex = stopIndex;
    if (beforeHeader_.count > 0) beforeHeader_.index = beforeIndex;
  }

  // --- Comments that silence warnings ----------------------------------------

  // "# fab-cfg: no-warn=NAME[,NAME]...": on a comment line of its own, for
  // the rest of the file; at the end of another line, for that line.
  void readSilencing(std::int64_t number, std::string_view raw) {
    const compiler::SilencingComment comment = compiler::findSilencingComment(raw);
    if (!comment.found) return;
    std::uint32_t& into = comment.ownLine ? fileSilenced_ : lineSilenced_;
    for (const compiler::RawSpan& span : comment.names) {
      const std::string name(raw.substr(span.from, span.to - span.from));
      if (!silence(into, name)) {
        add(Severity::kWarning,
            {number, static_cast<std::int64_t>(span.from) + 1,
             static_cast<std::int64_t>(span.to) + 1},
            raw, "no warning is named \"" + name + "\": this comment silences nothing",
            std::string(warningName(Warning::kUnknownWarningName)));
      }
    }
  }

  // --- Module switches ---------------------------------------------------------

  void switched() {
    const std::int32_t module = event_->module;
    const std::string name = moduleName(module);
    const Location where = at(0, std::min(reading().header.end(), text().size()));
    failedHeader_.line = 0;
    // A new section: no tag used yet. The texts keep their room for the
    // next first uses.
    for (TagUse& use : tags_) use.line = 0;
    if (opened_.count(module) != 0) result_.switchesBack = true;
    if (const auto earlier = opened_.find(module);
        earlier != opened_.end() && takesWarning(Warning::kSwitchBack)) {
      warn(where,
           "module " + name + " was opened before (line " +
               std::to_string(earlier->second.at.line) + "): its earlier records are replaced",
           Warning::kSwitchBack,
           {{earlier->second.at, "module " + name + " was opened here", earlier->second.text}});
    }
    opened_[module] = {where, std::string(event_->raw)};

    const std::string& entry = reading().header.entry;
    const auto [first, isNew] =
        listEntries_.emplace(entry, ListEntry{module, name, where, std::string(event_->raw)});
    if (!isNew && first->second.module != module && takesWarning(Warning::kSameListEntry)) {
      warn(where,
           "module " + name + " gives the list entry " + entry + ", as " + first->second.name +
               " does: the framework cannot tell them apart",
           Warning::kSameListEntry,
           {{first->second.at, first->second.name + " gives " + entry + " here",
             first->second.text}});
    }
  }

  // observeCommon() while a rounded value or a tag used again may still be
  // told: the lines up to the first such one, each as observe() takes it.
  std::size_t observeOneByOne(const app::CommonLinesEvent& lines, const char* silencing) {
    const bool fractionsCounted = !silenced(Warning::kFraction);
    const bool duplicatesTold = duplicatesMayBeTold();
    const bool duplicatesCounted = !silenced(Warning::kDuplicateTag);
    const bool tagsNoted = lines.module >= 0;
    const char* line = lines.bytes;
    compiler::LineEnd previous = lines.previousEnd;
    std::size_t k = 0;
    for (; k < lines.count; ++k) {
      const compiler::CommonLineTraits traits = lines.traits[k];
      const char* const next = line + traits.length;
      const compiler::LineEnd end = compiler::lineEndOf(line, traits.length);
      const bool rounded = (traits.flags & compiler::kRoundedFraction) != 0;
      TagUse& use = tags_[lines.records[4 * k + 3]];
      if (next > silencing || (rounded && fractionsMayBeTold()) ||
          (tagsNoted && use.line != 0 && duplicatesTold)) {
        break;
      }
      const std::int64_t number = lines.first + static_cast<std::int64_t>(k);
      if (number > 1) lineEnded(number - 1, previous, false);
      lastNumber_ = number;
      previous = end;
      if (end == compiler::LineEnd::kCr) {
        noteCr(number, std::string_view(line, traits.length - 1U));
      }
      if (rounded && fractionsCounted) ++warnings_[static_cast<std::size_t>(Warning::kFraction)];
      if (tagsNoted) {
        if (use.line == 0) {
          use.line = number;
          use.text.clear();
          if (duplicatesTold) {
            const std::size_t terminator = compiler::terminatorLength(end);
            use.text.assign(line, traits.length - terminator);
            use.to = static_cast<std::size_t>(traits.tagEnd - traits.colon);
          }
        } else if (duplicatesCounted) {
          ++warnings_[static_cast<std::size_t>(Warning::kDuplicateTag)];
        }
      }
      line = next;
    }
    return k;
  }

  // The first "fab-cfg: no-warn=" from `from` on, before `to`, as a comment
  // that silences warnings holds it; `to` when there is none. Looked for
  // by its "w" and "=", sixteen places at a time where SSE2 is there.
  static const char* silencingMarker(const char* from, const char* to) {
    constexpr std::string_view kMarker = compiler::kSilencingMarker;
    constexpr std::size_t kW = 12;
    static_assert(kMarker[kW] == 'w' && kMarker[kW + 4] == '=');
    const char* at = from + kW;
    const auto found = [&](const char* w) {
      return w - kW >= from && w + 5 <= to &&
             std::memcmp(w - kW, kMarker.data(), kMarker.size()) == 0;
    };
#if defined(__SSE2__) || defined(_M_X64)
    for (; at + 20 <= to; at += 16) {
      const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i equals = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 4));
      auto candidates = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
          _mm_cmpeq_epi8(w, _mm_set1_epi8('w')), _mm_cmpeq_epi8(equals, _mm_set1_epi8('=')))));
      for (; candidates != 0; candidates &= candidates - 1) {
        const char* candidate = at + __builtin_ctz(candidates);
        if (found(candidate)) return candidate - kW;
      }
    }
#endif
    for (; at + 5 <= to; ++at) {
      if (at[0] == 'w' && at[4] == '=' && found(at)) return at - kW;
    }
    return to;
  }

  // A tag used twice in one module section.
  void noteTag() {
    const compiler::ParameterReading& parameter = reading().parameter;
    if (event_->module < 0) return;
    const std::size_t to = parameter.tagEnd();
    TagUse& first = tags_[static_cast<std::size_t>(parameter.tag)];
    if (first.line == 0) {
      // Its text is kept only while a second use may be told.
      first.line = event_->number;
      first.to = to;
      first.text.clear();
      if (duplicatesMayBeTold()) first.text = event_->raw;
      return;
    }
    if (!takesWarning(Warning::kDuplicateTag)) return;
    const std::string tag = std::to_string(parameter.tag);
    warn(at(1, to),
         "tag " + tag + " is used twice in this section of module " + moduleName(event_->module) +
             " (first on line " + std::to_string(first.line) + ")",
         Warning::kDuplicateTag,
         {{rawRange(first.text, first.line, 1, first.to), "tag " + tag + " is first used here",
           first.text}});
  }

  // Whether a rounded value may still be told: fewer than are shown were,
  // and nothing silences it (a line of a run has no comment that does).
  bool fractionsMayBeTold() const {
    return !silenced(Warning::kFraction) &&
           warnings_[static_cast<std::size_t>(Warning::kFraction)] < shown_;
  }

  // Whether a duplicate tag may still be told: fewer than are shown were,
  // and neither --no-warn nor a comment for the rest of the file silences it.
  bool duplicatesMayBeTold() const {
    return warnings_[static_cast<std::size_t>(Warning::kDuplicateTag)] < shown_ &&
           ((fileSilenced_ >> static_cast<unsigned>(Warning::kDuplicateTag)) & 1u) == 0;
  }

  // --- What the reading noted --------------------------------------------------

  // Whether the note is told at all on this line: a byte-order mark and
  // UTF-16 only at the file's start, and a byte-order mark there is told as
  // such, not as what follows it.
  bool toldHere(const compiler::ReadingNote& note) const {
    const bool first = event_->number == 1;
    if (note.trap == Trap::kByteOrderMark || note.trap == Trap::kUtf16) return first;
    if (note.trap == Trap::kLooksLikeALine && first && text().substr(0, 3) == "\xEF\xBB\xBF") {
      return false;
    }
    return true;
  }

  void warnOfNote(const compiler::ReadingNote& note) {
    if (!toldHere(note) || !takesWarning(warningOfTrap(note.trap))) return;
    if (note.trap == Trap::kUtf16) utf16_ = true;
    // UTF-16 is told at the file's first two bytes.
    const Location where = note.trap == Trap::kUtf16 ? at(0, 2) : at(note.from, note.to);
    warn(where, noteMessage(note, {reading(), event_->raw, event_->module}),
         warningOfTrap(note.trap));
  }

  struct ListEntry {
    std::int32_t module;
    std::string name;
    Location at;
    std::string text;
  };

  const fs::path outputDirectory_;
  const std::size_t shown_;                   // diagnostics of a kind kept
  const fileio::os::FileIdentity& settings_;  // known once the run opened it
  const app::LineEvent* event_ = nullptr;     // the line being observed
  // Warnings silenced, a bit each: by --no-warn and by comments for the
  // rest of the file; by a comment for the current line.
  std::uint32_t fileSilenced_ = 0;
  std::uint32_t lineSilenced_ = 0;
  bool utf16_ = false;       // the first line told the file UTF-16
  std::string fileLineEnd_;  // the other lines' end, where the text does not tell it
  struct {
    std::size_t index = 0;  // of the first one's diagnostic
    std::size_t count = 0;
    std::int64_t last = 0;
    bool afterFailedHeader = false;  // a header stood above the first, and failed
  } beforeHeader_;                   // parameter lines before any header that fail
  struct {
    std::int64_t line = 0;  // 0: none since the last switch
    Location at;
    std::string raw;
  } failedHeader_;  // the last header that failed while no module was open
  std::map<std::string, std::size_t> counts_;  // diagnostics of each kind so far
  CheckFindings result_;
  std::map<std::int32_t, Seen> opened_;
  std::map<std::string, ListEntry> listEntries_;
  struct LoneCr {
    std::int64_t number;   // the line
    std::uint64_t before;  // lone CRs before it
    std::string raw;
  };
  struct {
    std::int64_t number = 0;
    bool silenced = false;
    bool empty = false;
    std::string raw;
  } atCr_;  // the last line that ended at a CR
  std::vector<LoneCr> loneCrs_;
  std::size_t hiddenLoneCrs_ = 0;
  struct {
    std::uint64_t lf = 0, crLf = 0, cr = 0;
  } ends_;
  std::int64_t lastNumber_ = 0;
  struct TagUse {
    std::int64_t line = 0;  // 0: not used in this section yet
    std::size_t to = 0;     // the tag's end in the line normalised
    std::string text;
  };
  std::array<TagUse, 256> tags_;  // in the current module's section, by tag
  std::array<std::size_t, kWarningCount> warnings_{};
};

CheckObserver::CheckObserver(const fs::path& outputDirectory,
                             const fileio::os::FileIdentity& settings,
                             const std::set<std::string>& silenced, std::size_t shownPerKind)
    : state_(std::make_unique<State>(outputDirectory.empty() ? fs::path(".") : outputDirectory,
                                     settings, silenced, shownPerKind)) {}

CheckObserver::~CheckObserver() = default;

void CheckObserver::observe(const app::LineEvent& event) { state_->observe(event); }

std::size_t CheckObserver::observeCommon(const app::CommonLinesEvent& lines) {
  return state_->observeCommon(lines);
}

std::string CheckObserver::blocking(const std::string& name) const {
  return state_->blocking(name);
}

void CheckObserver::nameFileLineEnd(std::string name) { state_->nameFileLineEnd(std::move(name)); }

CheckFindings CheckObserver::finish(compiler::LineEnd lastEnd) { return state_->finish(lastEnd); }

}  // namespace fabset::fabcfg
