// The fast path for the parameter lines that make up nearly every settings
// file: ":N:name=V # comment" with N a tag of one to three digits up to 255
// and V a plain decimal number or "0x" and hexadecimal digits. It reads the
// line once, as it stands in the settings file, and answers or declines; the
// general encoding (encodeParameterLine) answers every line it declines.
#pragma once

#include <string_view>

#include "compiler/parameter_record.h"

namespace fabset::compiler {

// Encodes `line`, a settings line from its first character after the
// indentation, when it has a common shape; returns false otherwise, leaving
// `record` unspecified. A line it encodes gives exactly the record that
// encodeParameterLine gives for the line normalised; it declines every line
// that encodeParameterLine would refuse. Never throws.
bool encodeCommonParameterLine(std::string_view line, ParameterRecord& record);

}  // namespace fabset::compiler
