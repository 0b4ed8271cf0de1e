// The fast path for the parameter lines that make up nearly every settings
// file: ":N:name=V # comment" with N a tag of one to three digits up to 255
// and V a plain decimal number or "0x" and hexadecimal digits. It reads the
// line once, as it stands in the settings file, and answers or declines; the
// general encoding (encodeParameterLine) answers every line it declines.
//
// It reads a line's bytes a block at a time with the processor's vector
// instructions where it has them (SSE2 on every x86-64, AVX2 where the
// processor offers it, AVX-512 sixteen lines at once; chosen once a run), and
// a byte at a time elsewhere.
// Every implementation gives the same answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "compiler/parameter_record.h"

namespace fabset::compiler {

// The bytes the fast path reads from a line's start: the line and its
// terminator must lie within them.
inline constexpr std::size_t kFastPathWindow = 64;

// Bytes the fast path may read after the end of a line: the line's
// terminator (a CR or LF) first, then any bytes. LineReader's lines have them.
inline constexpr std::size_t kFastPathReadAhead = kFastPathWindow;

// The implementations a build may hold, plainest first.
enum class FastPathLevel : unsigned { kPortable, kSse2, kAvx2, kAvx512 };

// Returns whether this build holds `level` and this processor runs it.
bool fastPathLevelAvailable(FastPathLevel level);

// What encodeCommonParameterLines took: bytes, and lines (a record each).
struct EncodedLines {
  std::size_t length = 0;
  std::size_t lines = 0;
};

// What the fast path tells of a line it encoded, for a reader of what the
// line notes (fab-cfg): its length, what it stores other than written, and
// where its parts lie, counted from the line's start (indentation
// included), as the fast path found them.
struct CommonLineTraits {
  std::uint8_t length;  // with its terminator
  std::uint8_t flags;   // kRoundedFraction, kLeftToGeneralReading
  std::uint8_t colon;   // the first ":", where the indentation ends
  std::uint8_t tagEnd;  // the second ":"
  std::uint8_t equals;  // the first "="
  std::uint8_t end;     // just after the value
};

// A fraction with a digit other than 0: the record holds the value rounded.
inline constexpr std::uint8_t kRoundedFraction = 1;
// A line readCommonLine() leaves to the general reading for its notes: a tab
// in its name, more than six digits, or "0x" without digits.
inline constexpr std::uint8_t kLeftToGeneralReading = 2;

// Encodes the line that starts at `p`, as it stands in the settings file,
// when it is a parameter line of a common shape whose terminator (CR LF, a
// lone CR or a lone LF) lies within the kFastPathWindow bytes at `p`:
// returns the line's length with its terminator, or 0 when it declines,
// leaving `record` unspecified. A line it encodes gives exactly the record
// that encodeParameterLine gives for the line normalised; it declines every
// line that encodeParameterLine would refuse. kFastPathWindow + 1 bytes at
// `p` must be readable, and a CR's next byte must be the file's. Uses the
// best level available for one line; `level`, which must be available, when
// given. Never throws.
unsigned encodeCommonParameterLineAt(const char* p, ParameterRecord& record);
unsigned encodeCommonParameterLineAt(const char* p, ParameterRecord& record, FastPathLevel level);

// The same for `line`, a whole settings line without its terminator, which
// must be followed by a CR or LF and kFastPathReadAhead more readable bytes:
// returns whether it encoded it, and its traits in `traits` when given.
// Never throws.
bool encodeCommonParameterLine(std::string_view line, ParameterRecord& record,
                               CommonLineTraits* traits = nullptr);

// Encodes the lines from `p` on, one after another, as
// encodeCommonParameterLineAt does each, while each starts before `limit`
// and is answered, and at most `capacity` of them: their records go to
// `records`, the 4 bytes of each ParameterRecord in order, and, when
// `traits` is given, their traits to it, one each. Stops at the first line
// it declines, which it leaves unread. Every line starting before `limit`
// must have kFastPathWindow + 1 readable bytes, as above. Uses the best
// level available, or `level`. Never throws.
EncodedLines encodeCommonParameterLines(const char* p, const char* limit, std::uint8_t* records,
                                        std::size_t capacity, CommonLineTraits* traits = nullptr);
EncodedLines encodeCommonParameterLines(const char* p, const char* limit, std::uint8_t* records,
                                        std::size_t capacity, FastPathLevel level,
                                        CommonLineTraits* traits = nullptr);

}  // namespace fabset::compiler
