// Parameter lines (":tag:name=value # comment") and the 4-byte records of the
// module configuration files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "fileio/file_slot.h"
#include "textops/run_failure.h"

namespace fabset::compiler {

// One record of a CFG file, in file order: the value's bits 0-7, 8-15 and
// 16-23, then the tag. Read as a little-endian word: tag * 2^24 + value mod 2^24.
struct ParameterRecord {
  std::array<std::uint8_t, 4> bytes{};
};

// Encodes a normalised line that starts with ":". The value is hexadecimal
// after "0x" (the x in either case), otherwise read as a number; it keeps its
// low 24 bits. `scratch` is working storage, reused across calls. Throws
// RunFailure (bad settings) when there is no "=", the "=" stands before the
// second ":", a "#" stands before the "=", the value or tag does not fit 32
// bits, or the tag lies outside 0 to 255.
ParameterRecord encodeParameterLine(std::string_view line, std::string& scratch);

// Appends the record to the module's CFG file in `moduleSlot`. Throws
// RunFailure: bad settings when no module file is open, write failed.
inline void writeParameterRecord(const ParameterRecord& record, fileio::FileSlot& moduleSlot) {
  if (!moduleSlot.isOpen()) textops::failAt(textops::Fault::kNoModuleOpen, 1);
  moduleSlot.write(record.bytes);
}

}  // namespace fabset::compiler
