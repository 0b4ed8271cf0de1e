#include "fabcfg/settings_outline.h"

#include <algorithm>
#include <cstdio>

#include "compiler/include_file_format.h"
#include "compiler/module_section_tracker.h"
#include "compiler/parameter_record.h"
#include "compiler/settings_line.h"
#include "compiler/settings_reading.h"
#include "fabcfg/diagnostic.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace {

// The length of the UTF-8 sequence at `text[i]`, or 1 for a byte of none.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
  return std::max<std::size_t>(utf8Length(text, i), 1);
}

std::string moduleNameOf(const compiler::HeaderReading& header) {
  return textops::toUpperText(header.name);
}

// The lines of a document, each read as fab-set reads it, one after another.
class Readings {
 public:
  explicit Readings(const std::vector<std::string_view>& lines) : lines_(lines) {}
  const compiler::LineReading& at(std::size_t index) {
    compiler::readSettingsLine(lines_[index], reading_, storage_, scratch_, false);
    return reading_;
  }

 private:
  const std::vector<std::string_view>& lines_;
  compiler::LineReading reading_;
  std::string storage_, scratch_;
};

// Where the module sections stand before line `index`: the module open
// there ("" for none) and, for each module, the line of its last switch.
struct ModuleState {
  compiler::ModuleSectionTracker modules;
  std::string name;
  std::vector<std::pair<std::int32_t, std::size_t>> switches;  // module, line
};

ModuleState stateBefore(const std::vector<std::string_view>& lines, std::size_t index) {
  ModuleState state;
  Readings readings(lines);
  for (std::size_t i = 0; i < index && i < lines.size(); ++i) {
    const compiler::LineReading& reading = readings.at(i);
    if (reading.kind != compiler::LineKind::kHeader || !state.modules.switches(reading.header)) {
      continue;
    }
    state.modules.currentModuleNumber = reading.header.module;
    state.name = moduleNameOf(reading.header);
    state.switches.emplace_back(reading.header.module, i);
  }
  return state;
}

std::string describeHeader(const std::vector<std::string_view>& lines, std::size_t index,
                           std::string_view line, const compiler::HeaderReading& header) {
  const std::int32_t module = header.module;
  if (module < 0) {
    return "`" + std::string(line) +
           "` names no module (FAB and four hexadecimal digits): fab-set changes nothing here.";
  }
  const ModuleState state = stateBefore(lines, index);
  const std::string name = moduleNameOf(header);
  if (!state.modules.switches(header)) {
    return "Names **" + name + "**, the module already open: nothing changes, its records go on.";
  }
  const std::string file = compiler::configFileName(name);
  std::string text = "Opens **" + file + "**, written from its first byte.\n\n";
  text += "Include line: `" + std::string(compiler::kModuleIncludeStart) +
          textops::toLowerText(name) + std::string(compiler::kModuleIncludeEnd) + "`\n\n";
  const std::string& entry = header.entry;
  if (!header.entryFits) {
    text += "Its module list entry, the digits " + name.substr(3) +
            " read as a decimal number, does not fit in 32 bits: fab-set stops here (status " +
            std::to_string(textops::exitCode(textops::ExitStatus::kBadSettings)) + ").";
    return text;
  }
  text += "Module list entry: `" + entry + "`";
  if (entry.substr(2) != name.substr(3)) {
    text += ": the four digits " + name.substr(3) +
            " are read as a *decimal* number, not as hexadecimal (the framework relies on that)";
  }
  text += ".";
  for (auto earlier = state.switches.rbegin(); earlier != state.switches.rend(); ++earlier) {
    if (earlier->first != module) continue;
    text += "\n\n" + name + " was opened before, at line " + std::to_string(earlier->second + 1) +
            ": its earlier records are dropped, and only this section's are in " + file + ".";
    break;
  }
  return text;
}

std::string describeParameter(const std::vector<std::string_view>& lines, std::size_t index,
                              std::string_view line, const compiler::ParameterReading& parameter) {
  if (!parameter.ok) {
    return "fab-set stops here (status " +
           std::to_string(textops::exitCode(parameter.failure.status)) + "): " +
           faultDiagnostic(parameter.failure, lines[index], static_cast<std::int64_t>(index) + 1)
               .message +
           ".";
  }
  const compiler::ParameterRecord& record = parameter.record;
  const ModuleState state = stateBefore(lines, index);
  if (state.modules.currentModuleNumber < 0) {
    return "No module is open: fab-set stops here (status " +
           std::to_string(textops::exitCode(textops::ExitStatus::kBadSettings)) +
           "). A module header such as "
           "`[FAB0001]` must come first.";
  }
  const std::uint32_t value = record.bytes[0] | record.bytes[1] << 8 | record.bytes[2] << 16;
  const long signedValue =
      value >= 0x800000u ? static_cast<long>(value) - 0x1000000L : static_cast<long>(value);
  char valueText[32];
  std::snprintf(valueText, sizeof valueText, "0x%06X", value);
  return "`" + std::string(line) + "`: tag **" + std::to_string(record.bytes[3]) + "**, value **" +
         valueText + "** (" + std::to_string(signedValue) + ")\n\nRecord: `" +
         hexBytes(record.bytes) + "` in **" + compiler::configFileName(state.name) + "**";
}

}  // namespace

std::string hexBytes(const std::array<std::uint8_t, 4>& bytes) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

Outline outlineOf(const std::vector<std::string_view>& lines) {
  Outline outline;
  Readings readings(lines);
  compiler::ModuleSectionTracker modules;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const compiler::LineReading& reading = readings.at(i);
    if (reading.kind == compiler::LineKind::kHeader) {
      if (!modules.switches(reading.header)) continue;
      modules.currentModuleNumber = reading.header.module;
      if (!outline.sections.empty()) outline.sections.back().last = i - 1;
      outline.sections.push_back({moduleNameOf(reading.header), i, i, {}});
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
    outline.sections.back().last = lines.empty() ? 0 : lines.size() - 1;
  }
  return outline;
}

std::string describeLine(const std::vector<std::string_view>& lines, std::size_t index) {
  if (index >= lines.size()) return "";
  Readings readings(lines);
  const compiler::LineReading& reading = readings.at(index);
  const std::string line(reading.text);
  switch (reading.kind) {
    case compiler::LineKind::kHeader:
      return describeHeader(lines, index, line, reading.header);
    case compiler::LineKind::kParameter:
      return describeParameter(lines, index, line, reading.parameter);
    case compiler::LineKind::kComment:
    case compiler::LineKind::kPassedOver:
      break;
  }
  return "";
}

std::size_t byteOffset(std::string_view line, std::size_t character, bool utf16) {
  if (!utf16) return character < line.size() ? character : line.size();
  std::size_t units = 0, i = 0;
  while (i < line.size() && units < character) {
    const std::size_t length = sequenceLength(line, i);
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return i;
}

std::size_t characterOffset(std::string_view line, std::size_t bytes, bool utf16) {
  if (bytes > line.size()) bytes = line.size();
  if (!utf16) return bytes;
  std::size_t units = 0;
  for (std::size_t i = 0; i < bytes;) {
    const std::size_t length = sequenceLength(line, i);
    units += length == 4 ? 2 : 1;
    i += length;
  }
  return units;
}

}  // namespace fabset::fabcfg
