// The one reading of a settings line: what kind it is and what it becomes,
// and what it stores other than it says. fab-set runs on it; every fab-cfg
// command (check, dump, the outline, the language server) observes it.
#pragma once

#include <string>
#include <string_view>

#include "compiler/module_section_tracker.h"
#include "compiler/parameter_fast_path.h"
#include "compiler/parameter_record.h"
#include "compiler/reading_notes.h"
#include "compiler/settings_line.h"

namespace fabset::compiler {

// A line as read: normalised, its kind, the reading of its kind, and with
// notes wanted, what was noticed.
struct LineReading {
  std::string_view text;  // the line normalised: indentation dropped, tabs as two blanks
  LineKind kind = LineKind::kPassedOver;
  HeaderReading header;        // for kHeader
  ParameterReading parameter;  // for kParameter
  ReadingNotes notes;
};

// Returns the label of a parameter line read as `reading`: the line
// normalised up to its "=" (all of it without one), trailing blanks
// dropped, as ":1:speed". Never throws.
std::string_view parameterLabel(const LineReading& reading);

// Reads one settings line, `raw` as it stands in the file without its
// terminator, into `reading`; `storage` and `scratch` are working storage
// that `reading.text` may point into, reused across calls. With `withNotes`,
// what the line stores or says other than it is written goes to
// reading.notes. Never throws but for lack of memory.
void readSettingsLine(std::string_view raw, LineReading& reading, std::string& storage,
                      std::string& scratch, bool withNotes);

// Reads into `reading`, with its notes, a line the fast path encoded into
// `record` and told of in `traits` (`raw` as it stands in the file), as
// readSettingsLine() would, but from the parts the fast path found: their
// tags store what they say, and of their values only a fraction can, in the
// common case, store other than written. reading.text is the line without
// its indentation: the line normalised up to its comment, where a tab may
// stand as it is. Returns false, having read nothing, for a line it leaves
// to readSettingsLine() (kLeftToGeneralReading): one whose name holds a tab,
// or whose value has more than six digits or is "0x" without digits. Never
// throws but for lack of memory.
bool readCommonLine(std::string_view raw, const ParameterRecord& record,
                    const CommonLineTraits& traits, LineReading& reading);

// Adds to `notes` what a normalised line of no known kind looks like, when
// it looks like a line that counts: a header without its "[", a header or
// parameter line with something before it, UTF-16 text, a byte-order mark
// at its start. Never throws but for lack of memory.
void notePassedOverLine(std::string_view line, ReadingNotes& notes);

}  // namespace fabset::compiler
