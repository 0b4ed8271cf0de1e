/*
 * Turns the lines of a settings file into module sections with their records. One forward pass
 * reads each line into buffers that the next read reuses, so whatever outlasts the line is copied
 * into the outline. A tracker decides which headers open a section.
 */
#include "fabcfg/settings_outline.h"

#include <algorithm>
#include <cstdio>

#include "compiler/settings_reading.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

const compiler::LineReading& DocumentReadings::at(std::size_t index) {
  compiler::readSettingsLine(lines_[index], reading_, storage_, scratch_, false);
  return reading_;
}

std::string hexBytes(const std::array<std::uint8_t, 4>& bytes) {
  // Four pairs of digits, three blanks and the ending zero take 12 characters.
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

Outline outlineOf(const std::vector<std::string_view>& lines) {
  Outline outline;
  DocumentReadings readings(lines);
  compiler::ModuleSectionTracker modules;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const compiler::LineReading& reading = readings.at(i);
    if (reading.kind == compiler::LineKind::kHeader) {
      if (!modules.switches(reading.header)) continue;
      modules.currentModuleNumber = reading.header.module;
      // An open section began on an earlier line, so `i - 1` cannot wrap below 0.
      if (!outline.sections.empty()) outline.sections.back().last = i - 1;
      outline.sections.push_back({textops::toUpperText(reading.header.name), i, i, {}});
    } else if (reading.kind == compiler::LineKind::kParameter && !outline.sections.empty() &&
               reading.parameter.ok) {
      // A line that ends the run gives no record.
      const std::size_t labelEnd = std::min(reading.parameter.equals, reading.text.size());
      outline.sections.back().records.push_back(
          {i, std::string(textops::trimRightBlanks(reading.text.substr(0, labelEnd))),
           reading.parameter.record.bytes});
    }
  }
  if (!outline.sections.empty()) {
    // The last section has no later switch to close it, so it runs to the last line.
    outline.sections.back().last = lines.empty() ? 0 : lines.size() - 1;
  }
  return outline;
}

}  // namespace fabset::fabcfg
