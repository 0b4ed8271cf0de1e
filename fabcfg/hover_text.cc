#include "fabcfg/hover_text.h"

#include <cstdio>

#include "compiler/include_file_format.h"
#include "compiler/module_section_tracker.h"
#include "compiler/parameter_record.h"
#include "compiler/settings_reading.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace {

std::string stopsHere(const SettingsView& view) {
  return "fab-set stops here (status " + std::to_string(view.status) + "): " + view.stopMessage +
         ".";
}

std::string describeHeader(const SettingsView& view, std::size_t index, std::string_view line,
                           const compiler::HeaderReading& header) {
  if (header.module < 0) {
    return "`" + std::string(line) +
           "` names no module (FAB and four hexadecimal digits): fab-set changes nothing here.";
  }
  const std::string name = compiler::moduleName(header.module);
  const std::string file = compiler::configFileName(name);
  if (static_cast<std::int64_t>(index) == view.stop) {
    return "Opens **" + file + "**, which stays empty: its module list entry, the digits " +
           name.substr(3) + " read as a decimal number, does not fit in 32 bits. " +
           stopsHere(view);
  }
  const SettingsView::Line& at = view.lines[index];
  if (!at.switches) {
    return "Names **" + name + "**, the module already open: nothing changes, its records go on.";
  }
  std::string text = "Opens **" + file + "**, written from its first byte.\n\n";
  text += "Include line: `" + std::string(compiler::kModuleIncludeStart) +
          textops::toLowerText(name) + std::string(compiler::kModuleIncludeEnd) + "`\n\n";
  text += "Module list entry: `" + at.entry + "`";
  if (at.entry.substr(2) != name.substr(3)) {
    text += ": the four digits " + std::string(header.name.substr(3)) +
            " are read as a *decimal* number, not as hexadecimal (the framework relies on that)";
  }
  text += ".";
  if (at.opened >= 0) {
    text += "\n\n" + name + " was opened before, at line " + std::to_string(at.opened + 1) +
            ": its earlier records are dropped, and only this section's are in " + file + ".";
  }
  return text;
}

std::string describeParameter(const SettingsView& view, std::size_t index, std::string_view line) {
  if (static_cast<std::int64_t>(index) == view.stop) return stopsHere(view);
  const SettingsView::Line& at = view.lines[index];
  if (!at.record) return "";
  const std::uint32_t value = compiler::recordValue(at.bytes.bytes);
  char valueText[32];
  std::snprintf(valueText, sizeof valueText, "0x%06X", value);
  return "`" + std::string(line) + "`: tag **" + std::to_string(at.bytes.bytes[3]) +
         "**, value **" + valueText + "** (" + std::to_string(compiler::signed24(value)) +
         ")\n\nRecord: `" + hexBytes(at.bytes.bytes) + "` in **" +
         compiler::configFileName(compiler::moduleName(at.module)) + "**";
}

}  // namespace

std::string describeLine(const SettingsView& view, const std::vector<std::string_view>& lines,
                         std::size_t index) {
  if (index >= lines.size()) return "";
  if (view.stop >= 0 && static_cast<std::int64_t>(index) > view.stop) {
    return "fab-set stops at line " + std::to_string(view.stop + 1) +
           ", before this line: it reads nothing of it, and writes nothing of it.";
  }
  std::string storage, scratch;
  compiler::LineReading reading;
  compiler::readSettingsLine(lines[index], reading, storage, scratch, false);
  const std::string line(reading.text);
  switch (reading.kind) {
    case compiler::LineKind::kHeader:
      return describeHeader(view, index, line, reading.header);
    case compiler::LineKind::kParameter:
      return describeParameter(view, index, line);
    case compiler::LineKind::kComment:
    case compiler::LineKind::kPassedOver:
      break;
  }
  return "";
}

}  // namespace fabset::fabcfg
