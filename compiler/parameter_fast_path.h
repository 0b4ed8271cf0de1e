// The fast path for the parameter lines that make up nearly every settings
// file: ":N:name=V # comment" with N a tag of one to three digits up to 255
// and V a plain decimal number or "0x" and hexadecimal digits. It reads the
// line once, as it stands in the settings file, and answers or declines; the
// general encoding (encodeParameterLine) answers every line it declines.
#pragma once

#include <cstddef>
#include <string_view>

#include "compiler/parameter_record.h"

namespace fabset::compiler {

// The bytes the fast path reads from a line's start: the line and its
// terminator must lie within them.
inline constexpr std::size_t kFastPathWindow = 64;

// Bytes the fast path may read after the end of a line: the line's
// terminator (a CR or LF) first, then any bytes. LineReader's lines have them.
inline constexpr std::size_t kFastPathReadAhead = kFastPathWindow;

// Encodes the line that starts at `p`, as it stands in the settings file,
// when it is a parameter line of a common shape whose terminator (CR LF, a
// lone CR or a lone LF) lies within the kFastPathWindow bytes at `p`:
// returns the line's length with its terminator, or 0 when it declines,
// leaving `record` unspecified. A line it encodes gives exactly the record
// that encodeParameterLine gives for the line normalised; it declines every
// line that encodeParameterLine would refuse. kFastPathWindow + 1 bytes at
// `p` must be readable, and a CR's next byte must be the file's. Never throws.
unsigned encodeCommonParameterLineAt(const char* p, ParameterRecord& record);

// The same for `line`, a whole settings line without its terminator, which
// must be followed by a CR or LF and kFastPathReadAhead more readable bytes:
// returns whether it encoded it. Never throws.
bool encodeCommonParameterLine(std::string_view line, ParameterRecord& record);

}  // namespace fabset::compiler
