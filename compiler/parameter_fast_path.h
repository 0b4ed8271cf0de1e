// The fast path for the parameter lines that make up nearly every settings
// file: ":N:name=V # comment" with N a tag of one to three digits up to 255
// and V a plain decimal number or "0x" and hexadecimal digits. It reads the
// line once, as it stands in the settings file, and answers or declines; the
// general encoding (encodeParameterLine) answers every line it declines.
#pragma once

#include <string_view>

#include "compiler/parameter_record.h"

namespace fabset::compiler {

// Bytes the fast path may read after the end of a line: the line's
// terminator (a CR or LF) first, then any bytes. LineReader's lines have them.
inline constexpr std::size_t kFastPathReadAhead = 32;

// Encodes `line`, a whole settings line as it stands in the file, when it is
// a parameter line of a common shape; returns false otherwise, leaving
// `record` unspecified. A line it encodes gives exactly the record that
// encodeParameterLine gives for the line normalised; it declines every line
// that encodeParameterLine would refuse. `line` must be followed by a CR or
// LF and kFastPathReadAhead - 1 more readable bytes. Never throws.
bool encodeCommonParameterLine(std::string_view line, ParameterRecord& record);

}  // namespace fabset::compiler
