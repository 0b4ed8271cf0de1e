// Parameter lines (":tag:name=value # comment") and the 4-byte records of the
// module configuration files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "compiler/reading_notes.h"
#include "fileio/file_slot.h"
#include "textops/run_failure.h"

namespace fabset::compiler {

// One record of a CFG file, in file order: the value's bits 0-7, 8-15 and
// 16-23, then the tag. Read as a little-endian word: tag * 2^24 + value mod 2^24.
struct ParameterRecord {
  std::array<std::uint8_t, 4> bytes{};
};

// Returns the value a record stores, its bits 0 to 23 (bytes 0 to 2, least
// significant first), from 0 to 0xFFFFFF. Never throws.
inline std::uint32_t recordValue(const std::array<std::uint8_t, 4>& bytes) {
  return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16);
}

// Returns a 24-bit value (the low 24 bits of `value`) read as a signed
// number in two's complement, as a negative value was stored: 0xFFFFFF is
// -1. Never throws.
inline std::int32_t signed24(std::uint32_t value) {
  value &= 0xFFFFFFu;
  return value >= 0x800000u ? static_cast<std::int32_t>(value) - 0x1000000
                            : static_cast<std::int32_t>(value);
}

// How a parameter line reads: where its parts lie (0-based in the
// normalised line) and the record it becomes, or why the run stops at it.
struct ParameterReading {
  bool ok = false;  // false: `failure` tells why the run stops here
  textops::RunFailure failure{textops::ExitStatus::kSuccess};
  std::size_t colon = 0;     // the second ":", or npos
  std::size_t equals = 0;    // the "=", or npos
  std::size_t valueEnd = 0;  // the value is [equals + 1, valueEnd), trailing blanks dropped
  std::int32_t tag = 0;
  ParameterRecord record;

  // Where the tag as written ends: at the second ":", or without one at
  // the "=" (past the leading ":" in any case). Never throws.
  std::size_t tagEnd() const {
    const std::size_t end = colon == std::string_view::npos ? equals : colon;
    return end < 2 ? 2 : end;
  }
};

// Reads a normalised line that starts with ":". The value is hexadecimal
// after "0x" (the x in either case), otherwise read as a number; it keeps its
// low 24 bits. The reading fails (bad settings) when there is no "=", the
// "=" stands before the second ":", a "#" stands before the "=", the value
// or tag does not fit 32 bits, or the tag lies outside 0 to 255. With
// `notes`, what the line stores other than it says is added there.
// `scratch` is working storage, reused across calls. Never throws but for
// lack of memory.
ParameterReading readParameterLine(std::string_view line, std::string& scratch,
                                   ReadingNotes* notes = nullptr);

// Returns the record of a normalised line that starts with ":", as
// readParameterLine() reads it. Throws its failure (RunFailure, bad
// settings) when the reading fails.
inline ParameterRecord encodeParameterLine(std::string_view line, std::string& scratch) {
  ParameterReading reading = readParameterLine(line, scratch);
  if (!reading.ok) throw reading.failure;
  return reading.record;
}

// Appends the record of a line `lineLength` long to the module's CFG file in
// `moduleSlot`. Throws RunFailure: bad settings when no module file is open
// (the whole line at fault), write failed.
inline void writeParameterRecord(const ParameterRecord& record, fileio::FileSlot& moduleSlot,
                                 std::size_t lineLength) {
  if (!moduleSlot.isOpen()) textops::failAt(textops::Fault::kNoModuleOpen, 0, lineLength);
  moduleSlot.write(record.bytes);
}

}  // namespace fabset::compiler
