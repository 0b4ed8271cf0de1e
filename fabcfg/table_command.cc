#include "fabcfg/table_command.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "app/settings_compiler.h"
#include "compiler/module_section_tracker.h"
#include "compiler/parameter_record.h"
#include "fabcfg/detached_run.h"
#include "fabcfg/diagnostic.h"
#include "fabcfg/json_text.h"
#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace {

// A record of a file: the value as the line that gives it writes it (in
// the file's texts), what the record stores, and the line.
struct Written {
  std::uint32_t value = 0, valueLength = 0;
  std::int32_t stored = 0;
  std::int64_t line = 0;
};

// A module's tag in one file: its records in the order of the CFG file, and
// the names written for it, each once (as names compare).
struct Tag {
  std::vector<Written> records;
  std::vector<std::string> names;
};

struct Module {
  std::array<Tag, 256> tags;
};

// One file's configuration: each module's tags (a module switched to again
// holds what its CFG file ends up holding: the last section), and where
// fab-set stops, if it does.
struct FileTable {
  std::string file;
  std::string texts;  // the values as written, one after another
  std::map<std::int32_t, std::unique_ptr<Module>> modules;
  std::string stop;

  std::string_view valueOf(const Written& written) const {
    return std::string_view(texts).substr(written.value, written.valueLength);
  }
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::int32_t storedValue(const std::uint8_t* record) {
  return compiler::signed24(compiler::recordValue({record[0], record[1], record[2], record[3]}));
}

// Whether `name` (trimmed) is a name: not empty, nor only digits.
bool isName(std::string_view name) {
  return !name.empty() &&
         !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Whether two names are the same, as names compare: ignoring the case of
// ASCII letters.
bool sameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

// Adds `name` to `names` unless it is there already or is no name.
void addName(std::vector<std::string>& names, std::string_view name) {
  if (!isName(name)) return;
  for (const std::string& known : names) {
    if (sameName(known, name)) return;
  }
  names.emplace_back(name);
}

void addRecord(FileTable& table, Module& module, const std::uint8_t* record, std::string_view name,
               std::string_view value, std::int64_t line) {
  Tag& tag = module.tags[record[3]];
  Written written;
  written.value = static_cast<std::uint32_t>(table.texts.size());
  written.valueLength = static_cast<std::uint32_t>(value.size());
  written.stored = storedValue(record);
  written.line = line;
  table.texts.append(value);
  tag.records.push_back(written);
  addName(tag.names, name);
}

// Reads `file` by fab-set's own run, detached from any directory. Returns
// false, with the reason on `err`, when it cannot be read.
bool readFile(const NamedFile& file, FileTable& table, std::ostream& err) {
  table.file = file.name;
  Module* module = nullptr;
  app::RunOptions options(app::RunKind::kDetached);
  options.observer = [&](const app::LineEvent& event) {
    const compiler::LineReading& reading = *event.reading;
    if (event.failure != nullptr) {
      const Diagnostic diagnostic = faultDiagnostic(*event.failure, event.raw, event.number);
      table.stop =
          "fab-set stops at line " + std::to_string(event.number) + ": " + diagnostic.message;
      return;
    }
    if (event.switches) {
      // Opened again: written anew.
      auto& slot = table.modules[event.module];
      slot = std::make_unique<Module>();
      module = slot.get();
      return;
    }
    if (reading.kind != compiler::LineKind::kParameter || !reading.parameter.ok ||
        module == nullptr) {
      return;
    }
    const compiler::ParameterReading& parameter = reading.parameter;
    const std::string_view text = reading.text;
    std::string_view name, value;
    if (parameter.colon != std::string_view::npos && parameter.colon < parameter.equals) {
      name = trimmed(text.substr(parameter.colon + 1, parameter.equals - parameter.colon - 1));
    }
    if (parameter.equals < parameter.valueEnd) {
      value = trimmed(text.substr(parameter.equals + 1, parameter.valueEnd - parameter.equals - 1));
    }
    addRecord(table, *module, parameter.record.bytes.data(), name, value, event.number);
  };
  // The lines the fast path took, a run at a time, from the parts it found.
  options.commonLinesObserver = [&](const app::CommonLinesEvent& lines) -> std::size_t {
    if (module == nullptr) return 0;
    const char* at = lines.bytes;
    for (std::size_t k = 0; k < lines.count; ++k) {
      const compiler::CommonLineTraits& traits = lines.traits[k];
      const std::string_view line(at, traits.length);
      addRecord(table, *module, lines.records + 4 * k,
                trimmed(line.substr(traits.tagEnd + 1u, traits.equals - traits.tagEnd - 1u)),
                trimmed(line.substr(traits.equals + 1u, traits.end - traits.equals - 1u)),
                lines.first + static_cast<std::int64_t>(k));
      at += traits.length;
    }
    return lines.count;
  };
  return runDetached("table", file.standardInput ? "-" : file.path.u8string(), std::move(options),
                     file.text, table.stop, err);
}

// Whether `value`, as written, is exactly what the record holds: a whole
// decimal number that is `stored` or its 24 bits read unsigned, or a "0x"
// one whose value they are (no digit cut off).
bool writtenAsStored(std::string_view value, std::int32_t stored) {
  const auto bits = static_cast<std::uint32_t>(stored) & 0xFFFFFFu;
  for (const std::string& number : {std::to_string(stored), std::to_string(bits)}) {
    if (value == number || value == "+" + number) return true;
  }
  if (value.size() > 2 && value.size() <= 8 && value[0] == '0' && (value[1] | 0x20) == 'x') {
    std::uint32_t number = 0;
    for (std::size_t i = 2; i < value.size(); ++i) {
      const int digit = textops::hexDigitValue(value[i]);
      if (digit < 0) return false;
      number = number * 16 + static_cast<std::uint32_t>(digit);
    }
    return number == bits;
  }
  return false;
}

// A row of the table: a module's tag, its names, and each file's records.
struct Row {
  std::int32_t module = 0;
  int tag = 0;
  std::vector<std::string> names;  // as first written, each name once
  std::vector<const Tag*> cells;   // a file each; null: no record there
  bool differs = false;
};

// Calls `use` with each row, in module order and then tag order, the rows
// that differ only when `differingOnly`. The row is reused: `use` keeps
// nothing of it.
template <class Use>
void forEachRow(const std::vector<FileTable>& tables, bool differingOnly, Use use) {
  std::set<std::int32_t> modules;
  for (const FileTable& table : tables) {
    for (const auto& [module, tags] : table.modules) modules.insert(module);
  }
  Row row;
  std::vector<const Module*> found(tables.size());
  for (const std::int32_t module : modules) {
    for (std::size_t i = 0; i < tables.size(); ++i) {
      const auto at = tables[i].modules.find(module);
      found[i] = at == tables[i].modules.end() ? nullptr : at->second.get();
    }
    for (int tag = 0; tag < 256; ++tag) {
      row.module = module;
      row.tag = tag;
      row.cells.clear();
      row.names.clear();
      row.differs = false;
      bool any = false;
      for (const Module* in : found) {
        const Tag* cell = in == nullptr || in->tags[tag].records.empty() ? nullptr : &in->tags[tag];
        row.cells.push_back(cell);
        any |= cell != nullptr;
      }
      if (!any) continue;
      // A file without the record differs from one with it; files with it,
      // by the values their records store.
      const Tag* first = row.cells.front();
      for (const Tag* cell : row.cells) {
        if (cell == nullptr) {
          row.differs |= first != nullptr;
          continue;
        }
        row.differs |=
            first == nullptr || cell->records.size() != first->records.size() ||
            !std::equal(cell->records.begin(), cell->records.end(), first->records.begin(),
                        [](const Written& a, const Written& b) { return a.stored == b.stored; });
      }
      if (differingOnly && !row.differs) continue;
      // The names, of the rows shown only.
      for (const Tag* cell : row.cells) {
        if (cell == nullptr) continue;
        for (const std::string& name : cell->names) addName(row.names, name);
      }
      use(row);
    }
  }
}

// A file's records of a row, as a cell shows them.
void appendCell(std::string& text, const FileTable& table, const Tag* cell, bool lines) {
  if (cell == nullptr) return;
  bool firstRecord = true;
  for (const Written& written : cell->records) {
    if (!firstRecord) text += "; ";
    firstRecord = false;
    const std::string_view value = table.valueOf(written);
    text += value.empty() ? std::string_view("(empty)") : value;
    const bool asStored = writtenAsStored(value, written.stored);
    if (asStored && !lines) continue;
    text += " (";
    if (!asStored) text += "stores " + std::to_string(written.stored);
    if (lines) text += (asStored ? "line " : ", line ") + std::to_string(written.line);
    text += ')';
  }
}

std::string namesText(const Row& row) {
  std::string text;
  for (const std::string& name : row.names) {
    if (!text.empty()) text += " / ";
    text += name;
  }
  return text;
}

void appendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void appendMarkdownField(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '|') out += '\\';
    out += c;
  }
}

// Writes what `out` holds to `to` once it is large, and empties it.
void flushLarge(std::string& out, std::ostream& to) {
  if (out.size() >= (1u << 16)) {
    to << out;
    out.clear();
  }
}

// The cells of a row as text, the mark first.
void rowCells(const std::vector<FileTable>& tables, const Row& row, bool lines,
              std::vector<std::string>& cells) {
  cells.assign(4 + tables.size(), std::string());
  cells[0] = row.differs ? "*" : "";
  cells[1] = compiler::moduleName(row.module);
  cells[2] = std::to_string(row.tag);
  cells[3] = namesText(row);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    appendCell(cells[4 + i], tables[i], row.cells[i], lines);
  }
}

// Aligned columns: the widths from a first pass over the rows, the rows
// written in a second.
void printText(const std::vector<FileTable>& tables, const TableOptions& options,
               std::ostream& to) {
  std::vector<std::string> header = {"", "module", "tag", "name"};
  for (const FileTable& table : tables) header.push_back(table.file);
  std::vector<std::size_t> widths(header.size());
  for (std::size_t i = 0; i < header.size(); ++i) widths[i] = header[i].size();
  std::vector<std::string> cells;
  forEachRow(tables, options.differingOnly, [&](const Row& row) {
    rowCells(tables, row, options.lines, cells);
    for (std::size_t i = 0; i < cells.size(); ++i) widths[i] = std::max(widths[i], cells[i].size());
  });
  std::string out;
  const auto line = [&](const std::vector<std::string>& fields) {
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      out += fields[i];
      if (i + 1 < fields.size()) out.append(widths[i] - fields[i].size() + 2, ' ');
    }
    while (out.size() > start && out.back() == ' ') out.pop_back();
    out += '\n';
    flushLarge(out, to);
  };
  line(header);
  forEachRow(tables, options.differingOnly, [&](const Row& row) {
    rowCells(tables, row, options.lines, cells);
    line(cells);
  });
  to << out;
}

void printCsv(const std::vector<FileTable>& tables, const TableOptions& options, std::ostream& to) {
  std::string out = "module,tag,name";
  for (const FileTable& table : tables) {
    out += ',';
    appendCsvField(out, table.file);
  }
  out += ",differs\r\n";
  std::string cell;
  forEachRow(tables, options.differingOnly, [&](const Row& row) {
    out += compiler::moduleName(row.module);
    out += ',' + std::to_string(row.tag) + ',';
    appendCsvField(out, namesText(row));
    for (std::size_t i = 0; i < tables.size(); ++i) {
      cell.clear();
      appendCell(cell, tables[i], row.cells[i], options.lines);
      out += ',';
      appendCsvField(out, cell);
    }
    out += row.differs ? ",yes\r\n" : ",no\r\n";
    flushLarge(out, to);
  });
  to << out;
}

void printMarkdown(const std::vector<FileTable>& tables, const TableOptions& options,
                   std::ostream& to) {
  std::string out = "| module | tag | name |";
  for (const FileTable& table : tables) {
    out += ' ';
    appendMarkdownField(out, table.file);
    out += " |";
  }
  out += " differs |\n|---|---|---|";
  for (std::size_t i = 0; i < tables.size(); ++i) out += "---|";
  out += "---|\n";
  std::string cell;
  forEachRow(tables, options.differingOnly, [&](const Row& row) {
    out += "| " + compiler::moduleName(row.module) + " | " + std::to_string(row.tag) + " | ";
    appendMarkdownField(out, namesText(row));
    out += " |";
    for (std::size_t i = 0; i < tables.size(); ++i) {
      cell.clear();
      appendCell(cell, tables[i], row.cells[i], options.lines);
      out += ' ';
      appendMarkdownField(out, cell);
      out += " |";
    }
    out += row.differs ? " yes |\n" : "  |\n";
    flushLarge(out, to);
  });
  for (const FileTable& table : tables) {
    if (table.stop.empty()) continue;
    out += '\n';
    appendMarkdownField(out, table.file);
    out += ": " + table.stop + "\n";
  }
  to << out;
}

void appendJsonNames(std::string& out, const std::vector<std::string>& names) {
  out += '[';
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    appendJsonString(out, names[i]);
  }
  out += ']';
}

// One document: the files (and where fab-set stops on each), then a row a
// line, written as it is made.
void printJson(const std::vector<FileTable>& tables, const TableOptions& options,
               std::ostream& to) {
  std::string out = "{\n  \"files\": [";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    out += i > 0 ? ",\n    {\"file\": " : "\n    {\"file\": ";
    appendJsonString(out, tables[i].file);
    if (!tables[i].stop.empty()) {
      out += ", \"stop\": ";
      appendJsonString(out, tables[i].stop);
    }
    out += '}';
  }
  out += "\n  ],\n  \"rows\": [";
  bool firstRow = true;
  forEachRow(tables, options.differingOnly, [&](const Row& row) {
    out += firstRow ? "\n    {\"module\": " : ",\n    {\"module\": ";
    firstRow = false;
    appendJsonString(out, compiler::moduleName(row.module));
    out += ", \"tag\": ";
    appendJsonNumber(out, row.tag);
    out += ", \"names\": ";
    appendJsonNames(out, row.names);
    out += ", \"values\": [";
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (i > 0) out += ", ";
      const Tag* cell = row.cells[i];
      if (cell == nullptr) {
        out += "null";
        continue;
      }
      out += "{\"names\": ";
      appendJsonNames(out, cell->names);
      out += ", \"records\": [";
      for (std::size_t k = 0; k < cell->records.size(); ++k) {
        const Written& written = cell->records[k];
        out += k > 0 ? ", {\"written\": " : "{\"written\": ";
        appendJsonString(out, tables[i].valueOf(written));
        out += ", \"stored\": ";
        appendJsonNumber(out, written.stored);
        out += ", \"line\": ";
        appendJsonNumber(out, written.line);
        out += '}';
      }
      out += "]}";
    }
    out += row.differs ? "], \"differs\": true}" : "], \"differs\": false}";
    flushLarge(out, to);
  });
  out += firstRow ? "]\n}\n" : "\n  ]\n}\n";
  to << out;
}

}  // namespace

int printTable(const std::vector<std::string>& files, const TableOptions& options,
               std::ostream& out, std::ostream& err) {
  std::vector<FileTable> tables(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    NamedFile file;
    file.name = files[i];
    file.standardInput = files[i] == "-";
    file.path = argumentPath(files[i]);
    if (!readFile(file, tables[i], err)) {
      return textops::exitCode(textops::ExitStatus::kSettingsUnreadable);
    }
  }
  switch (options.format) {
    case TableFormat::kJson:
      printJson(tables, options, out);
      break;
    case TableFormat::kCsv:
      printCsv(tables, options, out);
      break;
    case TableFormat::kMarkdown:
      printMarkdown(tables, options, out);
      break;
    default:
      printText(tables, options, out);
  }
  // Where a file stops, said beside the table but for JSON and Markdown,
  // which carry it.
  if (options.format == TableFormat::kText || options.format == TableFormat::kCsv) {
    for (const FileTable& table : tables) {
      if (!table.stop.empty()) err << "fab-cfg table: " << table.file << ": " << table.stop << '\n';
    }
  }
  return 0;
}

std::vector<FolderTag> moduleTags(const std::vector<NamedFile>& files, std::int32_t module) {
  std::vector<FileTable> tables(files.size());
  std::ostringstream quiet;
  for (std::size_t i = 0; i < files.size(); ++i) readFile(files[i], tables[i], quiet);
  std::vector<FolderTag> tags;
  for (int tag = 0; tag < 256; ++tag) {
    FolderTag folder;
    folder.tag = tag;
    for (const FileTable& table : tables) {
      const auto found = table.modules.find(module);
      if (found == table.modules.end() || found->second->tags[tag].records.empty()) continue;
      const Tag& cell = found->second->tags[tag];
      for (const std::string& name : cell.names) addName(folder.names, name);
      std::string values;
      appendCell(values, table, &cell, false);
      folder.values.emplace_back(table.file, std::move(values));
    }
    if (!folder.values.empty()) tags.push_back(std::move(folder));
  }
  return tags;
}

CommandRun declareTableCommand(CLI::App& command) {
  struct Words {
    std::string format = "text";
    bool differing = false;
    bool lines = false;
    std::vector<std::string> files;
  };
  auto words = std::make_shared<Words>();
  command.add_option("--format", words->format, "text, csv, json or markdown")
      ->check(CLI::IsMember({"text", "csv", "json", "markdown"}))
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  command.add_flag("--differing", words->differing,
                   "only the rows whose values differ between the files");
  command.add_flag("--lines", words->lines, "each value's line in its file");
  command.add_option("FILE", words->files, "settings files (- for standard input)")
      ->expected(1, -1)
      ->required();
  return [words]() {
    TableOptions options;
    options.format = words->format == "csv"        ? TableFormat::kCsv
                     : words->format == "json"     ? TableFormat::kJson
                     : words->format == "markdown" ? TableFormat::kMarkdown
                                                   : TableFormat::kText;
    options.differingOnly = words->differing;
    options.lines = words->lines;
    return printTable(words->files, options, std::cout, std::cerr);
  };
}

}  // namespace fabset::fabcfg
