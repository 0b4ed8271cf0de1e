#include "fabcfg/hover_text.h"

#include <cstdio>

#include "compiler/include_file_format.h"
#include "compiler/module_section_tracker.h"
#include "compiler/settings_reading.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/settings_outline.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace {

std::string moduleNameOf(const compiler::HeaderReading& header) {
  return textops::toUpperText(header.name);
}

// Where the module sections stand before line `index`: the module open
// there ("" for none) and, for each module, the line of its last switch.
struct ModuleState {
  compiler::ModuleSectionTracker modules;
  std::string name;
  std::vector<std::pair<std::int32_t, std::size_t>> switches;  // module, line
};

ModuleState stateBefore(const std::vector<std::string_view>& lines, std::size_t index) {
  ModuleState state;
  DocumentReadings readings(lines);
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
  const std::uint32_t value = compiler::recordValue(record.bytes);
  const std::int32_t signedValue = compiler::signed24(value);
  char valueText[32];
  std::snprintf(valueText, sizeof valueText, "0x%06X", value);
  return "`" + std::string(line) + "`: tag **" + std::to_string(record.bytes[3]) + "**, value **" +
         valueText + "** (" + std::to_string(signedValue) + ")\n\nRecord: `" +
         hexBytes(record.bytes) + "` in **" + compiler::configFileName(state.name) + "**";
}

}  // namespace

std::string describeLine(const std::vector<std::string_view>& lines, std::size_t index) {
  if (index >= lines.size()) return "";
  DocumentReadings readings(lines);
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

}  // namespace fabset::fabcfg
