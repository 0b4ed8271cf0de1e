/*
 * Runs the settings compiler detached over a text and turns its line events into a view indexed by
 * line. The observer does nearly all the work during run(): it appends one entry a line, opens a
 * section at each module switch and files records under the newest section. What needs the whole
 * run, a failure tied to no line and the end of the last section, is filled in afterwards.
 */
#include "fabcfg/settings_outline.h"

#include <cstdio>
#include <map>

#include "app/settings_compiler.h"
#include "compiler/module_section_tracker.h"
#include "compiler/settings_reading.h"
#include "fabcfg/diagnostic.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

std::string hexBytes(const std::array<std::uint8_t, 4>& bytes) {
  char text[16];
  // Four bytes take 11 characters and the terminator, within the 16: 1, 2, 3, 255 gives "01 02 03
  // FF".
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

SettingsView viewOf(std::string_view text) {
  SettingsView view;
  std::map<std::int32_t, std::int64_t> opened;  // module -> the line of its last switch
  app::RunOptions options(app::RunKind::kDetached);
  // Every line told alone, with its reading; the run stops where fab-set's
  // does.
  options.observer = [&](const app::LineEvent& event) {
    const compiler::LineReading& reading = *event.reading;
    const auto index = static_cast<std::size_t>(event.number - 1);
    // Default entries fill any gap in the numbering, so that lines[i] stays line i.
    if (view.lines.size() < index) view.lines.resize(index);
    SettingsView::Line line;
    line.kind = reading.kind;
    line.blank = reading.text.empty();
    line.module = event.module;
    if (event.failure != nullptr) {
      view.stop = static_cast<std::int64_t>(index);
      view.stopMessage = faultDiagnostic(*event.failure, event.raw, event.number).message;
      view.status = textops::exitCode(event.failure->status);
      view.lines.push_back(std::move(line));
      return;
    }
    if (event.switches) {
      line.switches = true;
      line.entry = reading.header.entry;
      // Looked up before it is overwritten: a module switched to at 0, 6 and 9 gives -1, 0 and 6.
      const auto earlier = opened.find(event.module);
      line.opened = earlier == opened.end() ? -1 : earlier->second;
      opened[event.module] = static_cast<std::int64_t>(index);
      if (!view.sections.empty()) view.sections.back().last = index - 1;
      view.sections.push_back({compiler::moduleName(event.module), index, index, {}});
    } else if (reading.kind == compiler::LineKind::kParameter && reading.parameter.ok &&
               event.module >= 0) {
      line.record = true;
      line.bytes = reading.parameter.record;
      // Relies on a module being open only after a switch has pushed its section; back() needs
      // one.
      view.sections.back().records.push_back(
          {index, std::string(compiler::parameterLabel(reading)), reading.parameter.record.bytes});
    }
    view.lines.push_back(std::move(line));
  };
  app::SettingsCompiler compiler(std::string(app::kDefaultSettingsName), {}, options);
  compiler.useSettingsText(text);
  const textops::ExitStatus status = compiler.run();
  // Such a failure leaves stop at -1 and stopMessage empty; only status tells of it.
  if (view.stop < 0 && status != textops::ExitStatus::kSuccess) {
    view.status = textops::exitCode(status);
  }
  // The last section runs to the stop, or to the last line.
  if (!view.sections.empty()) {
    const std::size_t lines = compiler.linesRead() > 0 ? static_cast<std::size_t>(compiler.linesRead()) : 0;
    // With headers at 0 and 3 in five lines, the sections span 0-2 and 3-4.
    view.sections.back().last =
        view.stop >= 0 ? static_cast<std::size_t>(view.stop) : (lines > 0 ? lines - 1 : 0);
  }
  return view;
}

}  // namespace fabset::fabcfg
