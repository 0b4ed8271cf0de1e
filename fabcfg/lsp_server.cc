#include "fabcfg/lsp_server.h"

#include <CLI/App.hpp>
#include <CLI/Config.hpp>
#include <CLI/Formatter.hpp>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "compiler/parameter_record.h"
#include "compiler/settings_line.h"
#include "compiler/settings_reading.h"
#include "fabcfg/check_command.h"
#include "fabcfg/check_observer.h"
#include "fabcfg/command_line.h"
#include "fabcfg/folder_files.h"
#include "fabcfg/format_command.h"
#include "fabcfg/hover_text.h"
#include "fabcfg/json_text.h"
#include "fabcfg/lsp_transport.h"
#include "fabcfg/quick_fixes.h"
#include "fabcfg/settings_outline.h"
#include "fabcfg/table_command.h"
#include "fabcfg/tag_names.h"
#include "fabcfg/text_positions.h"
#include "fileio/os_file.h"
#include "fileio/user_file.h"
#include "textops/number_ops.h"
#include "textops/run_failure.h"
#include "textops/text_ops.h"

namespace fabset::fabcfg {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// JSON-RPC's and the protocol's error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kServerNotInitialized = -32002;
constexpr int kRequestFailed = -32803;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// What the server knows of an open document.
struct Document {
  std::string text;  // as the editor has it
  bool bom = false;  // the file on disk starts with a BOM the editor hides
  fs::path path;     // the file's, for the checks that depend on its directory
  // The check of this version of the text, once made; whether its
  // diagnostics are still to be published.
  mutable std::optional<CheckReport> report;
  mutable std::optional<SettingsView> view;  // what fab-set's run does at each line
  bool changed = false;
};

// Returns the file path of a "file:" URI ("" for another scheme).
fs::path pathOfUri(const std::string& uri) {
  const std::string prefix = "file://";
  if (uri.compare(0, prefix.size(), prefix) != 0) return {};
  std::string decoded;
  for (std::size_t i = prefix.size(); i < uri.size(); ++i) {
    // Both characters after the percent sign must exist and be hexadecimal, which also keeps stoi
    // from throwing. A percent sign without two such digits is copied as it stands.
    if (uri[i] == '%' && i + 2 < uri.size() &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      decoded.push_back(static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      decoded.push_back(uri[i]);
    }
  }
#ifdef _WIN32
  // "file:///C:/dir/file": no slash before the drive.
  if (decoded.size() > 2 && decoded[0] == '/' && decoded[2] == ':') decoded.erase(0, 1);
#endif
  // The escapes were decoded byte by byte, so a character escaped as several bytes is whole again
  // by now, and the bytes are taken as UTF-8 whatever the platform's own encoding is.
  return fs::u8path(decoded);
}

// Whether the file at `path` starts with a byte-order mark: its first bytes
// read through the file layer.
bool startsWithBom(const fs::path& path) {
  fileio::os::ExistingFile found;
  std::string why;
  const fileio::os::Handle file = fileio::openUserFile(path, true, found, why);
  if (file == fileio::os::kNoHandle) return false;
  char head[3] = {};
  std::size_t got = 0;
  for (std::ptrdiff_t part;
       got < 3 && (part = fileio::os::readSome(file, head + got, 3 - got)) > 0;) {
    got += static_cast<std::size_t>(part);
  }
  fileio::os::close(file);
  return got == 3 && std::string_view(head, 3) == kBom;
}

// The "file:" URI of `path`, an absolute one: its bytes but the unreserved
// ones and "/" percent-encoded.
std::string uriOfPath(const fs::path& path) {
  std::string text = path.generic_u8string();
  if (!text.empty() && text[0] != '/') text.insert(0, "/");  // "C:/dir" on Windows
  std::string uri = "file://";
  static const char* const kHex = "0123456789ABCDEF";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~' ||
        c == ':') {
      uri.push_back(c);
    } else {
      uri += '%';
      uri.push_back(kHex[byte >> 4]);
      uri.push_back(kHex[byte & 15]);
    }
  }
  return uri;
}

// Far deeper than the protocol's messages nest (a few levels).
constexpr std::size_t kMostNesting = 256;

// Returns whether the JSON text `body` opens more than `most` arrays and
// objects inside one another (brackets in strings do not count).
bool nestedDeeperThan(std::string_view body, std::size_t most) {
  std::size_t depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (inString) {
      if (c == '\\') {
        // Steps over the escaped character, so that an escaped quote does not end the string and
        // let the brackets after it be counted.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // With a limit of 256 the scan stops at the 257th bracket open at once. Siblings do not add
      // up, because each closing bracket takes one level off again.
      if (++depth > most) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // The test for a depth above zero keeps a stray closing bracket from wrapping the unsigned
      // count. Malformed text is left for the parser to reject.
      --depth;
    }
  }
  return false;
}

// Takes the "id" of a message's top-level object, as a SAX reader of it
// that keeps no other value: the id of a request too deep to be parsed
// into values, for its error, wherever it stands. The SAX parser keeps its
// own stack of a bit a level, never the call stack.
class IdReader : public json::json_sax_t {
 public:
  json id;

  bool null() override { return value(nullptr); }
  bool boolean(bool) override { return value(nullptr); }
  bool number_integer(number_integer_t number) override { return value(number); }
  bool number_unsigned(number_unsigned_t number) override { return value(number); }
  bool number_float(number_float_t, const string_t&) override { return value(nullptr); }
  bool string(string_t& text) override { return value(text); }
  bool binary(binary_t&) override { return value(nullptr); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    idNext_ = depth_ == 1 && name == "id";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception&) override {
    return false;
  }

 private:
  bool value(json read) {
    if (idNext_) {
      // An id is a number or a string; anything else is no id.
      if (read.is_number() || read.is_string()) id = std::move(read);
      idNext_ = false;
    }
    return true;
  }
  bool open() {
    idNext_ = false;
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  std::size_t depth_ = 0;
  bool idNext_ = false;
};

// Returns the top-level "id" of the JSON text `body`, where it stands before
// the text nests too deep or fails to parse; null otherwise.
json topLevelId(const std::string& body) {
  IdReader reader;
  json::sax_parse(body, &reader);
  return reader.id;
}

// An editor shows each diagnostic at its line: it is given them all.
CheckOptions editorOptions() {
  CheckOptions options;
  options.shownPerKind = kShownInEditor;
  return options;
}

class Server {
 public:
  Server(std::FILE* out, std::ostream& log) : out_(out), log_(log) {}

  // Handles one message's bytes; returns false when the client said "exit".
  bool handle(const std::string& body) {
    // Deeper than any message of the protocol nests: refused before it is
    // parsed, whose values are freed by recursion.
    if (nestedDeeperThan(body, kMostNesting)) {
      respondError(topLevelId(body), kInvalidRequest,
                   "the message nests deeper than " + std::to_string(kMostNesting) + " levels");
      return true;
    }
    // Parsed without exceptions: a message that is no JSON is discarded.
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
      respondError(nullptr, kParseError, "the message is no JSON");
      return true;
    }
    if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
      // A response to us, which the server never asks for, or nonsense.
      if (message.is_object() && message.contains("id") && !message.contains("result") &&
          !message.contains("error")) {
        respondError(message["id"], kInvalidRequest, "a request needs a method");
      }
      return true;
    }
    const std::string method = message["method"];
    const bool request = message.contains("id");
    const json id = request ? message["id"] : json();
    const json params = message.contains("params") ? message["params"] : json::object();
    try {
      return dispatch(method, request, id, params);
    } catch (const json::exception& error) {
      if (request) respondError(id, kInvalidParams, std::string("bad parameters: ") + error.what());
      return true;
    }
  }

  // Also asked for when the input simply ends, so a client that vanishes without sending shutdown
  // gives status 1, just like an exit sent too early.
  int exitStatus() const { return shutDown_ ? 0 : 1; }

 private:
  // Returns false for "exit" alone. The order of the tests is the session's state machine: exit
  // works in any state, initialize is accepted once, other methods wait for it, and after shutdown
  // they are refused. A hover request sent after shutdown is therefore answered with
  // kInvalidRequest and does not reach its handler.
  bool dispatch(const std::string& method, bool request, const json& id, const json& params) {
    if (method == "exit") return false;
    if (method == "initialize") {
      if (initialized_) {
        respondError(id, kInvalidRequest, "initialize was sent already");
      } else {
        initialize(id, params);
      }
      return true;
    }
    if (!initialized_) {
      if (request) respondError(id, kServerNotInitialized, "initialize must come first");
      return true;
    }
    if (shutDown_) {
      if (request) respondError(id, kInvalidRequest, "the server is shut down");
      return true;
    }
    if (method == "shutdown") {
      // Only the flag changes here. The read loop keeps running until "exit" arrives or the input
      // ends, and the flag then decides the exit status.
      shutDown_ = true;
      respond(id, nullptr);
    } else if (method == "initialized" || method == "$/cancelRequest" || method == "$/setTrace" ||
               method == "textDocument/didSave" || method == "textDocument/willSave") {
      // Nothing to do.
    } else if (method == "textDocument/didOpen") {
      didOpen(params);
    } else if (method == "textDocument/didChange") {
      didChange(params);
    } else if (method == "textDocument/didClose") {
      didClose(params);
    } else if (method == "workspace/didChangeConfiguration") {
      configure(params.contains("settings") ? params["settings"] : json::object());
      // Silenced warnings, werror and the output directory all change what the checker reports, so
      // each open document is checked again. Publishing does not alter the map, which keeps this
      // loop's iterators valid.
      for (const auto& [uri, document] : documents_) publishDiagnostics(uri);
    } else if (method == "textDocument/hover") {
      respond(id, hover(params));
    } else if (method == "textDocument/documentSymbol") {
      respond(id, symbols(params));
    } else if (method == "textDocument/foldingRange") {
      respond(id, foldingRanges(params));
    } else if (method == "textDocument/codeAction") {
      respond(id, codeActions(params));
    } else if (method == "textDocument/formatting") {
      respond(id, formatting(params, false));
    } else if (method == "textDocument/rangeFormatting") {
      respond(id, formatting(params, true));
    } else if (method == "textDocument/inlayHint") {
      respond(id, inlayHints(params));
    } else if (method == "textDocument/completion") {
      respond(id, completions(params));
    } else if (request) {
      respondError(id, kMethodNotFound, "no method " + method);
    }
    // Unknown notifications are ignored, as the protocol says.
    return true;
  }

  // --- Lifecycle and settings ------------------------------------------------

  void initialize(const json& id, const json& params) {
    initialized_ = true;
    // UTF-16 unless the client offers UTF-8, which spares every conversion.
    if (params.contains("capabilities") && params["capabilities"].contains("general") &&
        params["capabilities"]["general"].contains("positionEncodings")) {
      for (const json& encoding : params["capabilities"]["general"]["positionEncodings"]) {
        if (encoding == "utf-8") utf16_ = false;
      }
    }
    if (params.contains("initializationOptions")) configure(params["initializationOptions"]);
    respond(id, {{"capabilities",
                  {{"positionEncoding", utf16_ ? "utf-16" : "utf-8"},
                   {"textDocumentSync", {{"openClose", true}, {"change", 2}}},
                   {"hoverProvider", true},
                   {"documentSymbolProvider", true},
                   {"foldingRangeProvider", true},
                   {"codeActionProvider", {{"codeActionKinds", {"quickfix"}}}},
                   {"inlayHintProvider", true},
                   {"documentFormattingProvider", true},
                   {"documentRangeFormattingProvider", true},
                   {"completionProvider", {{"triggerCharacters", {"=", ",", ":"}}}}}},
                 {"serverInfo", {{"name", "fab-cfg"}, {"version", FAB_SET_VERSION}}}});
  }

  // Takes {"noWarn": [NAME...], "werror": bool, "outputDir": PATH}, or the
  // same under "fab-cfg".
  void configure(const json& settings) {
    // A value of the wrong type is passed over and a missing key leaves the earlier setting in
    // place, so a client may send only what it wants changed. Initialization options and later
    // configuration changes both come through here.
    if (!settings.is_object()) return;
    const json& own = settings.contains("fab-cfg") ? settings["fab-cfg"] : settings;
    if (!own.is_object()) return;
    if (own.contains("noWarn") && own["noWarn"].is_array()) {
      // The new list replaces the old one instead of adding to it, so an empty array turns every
      // silenced warning back on. Unknown names are logged and skipped, and the rest of the list
      // still counts.
      options_.silenced.clear();
      for (const json& name : own["noWarn"]) {
        if (!name.is_string()) continue;
        const auto& names = warningNames();
        if (std::find(names.begin(), names.end(), name.get<std::string>()) != names.end()) {
          options_.silenced.insert(name.get<std::string>());
        } else {
          log_ << "fab-cfg lsp: no warning is named " << name.dump() << '\n';
        }
      }
    }
    if (own.contains("werror") && own["werror"].is_boolean()) options_.werror = own["werror"];
    if (own.contains("inlayHints") && own["inlayHints"].is_boolean()) {
      inlayHints_ = own["inlayHints"];
    }
    // Where a build writes the outputs; empty: beside each settings file.
    if (own.contains("outputDir") && own["outputDir"].is_string()) {
      outputDirectory_ = argumentPath(own["outputDir"].get<std::string>());
    }
  }

  // --- Documents ---------------------------------------------------------------

  void didOpen(const json& params) {
    const json& item = params.at("textDocument");
    const std::string uri = item.at("uri");
    Document document;
    document.text = item.at("text").get<std::string>();
    document.path = pathOfUri(uri);
    // An editor hides a BOM it found; fab-set reads it.
    document.bom = !document.path.empty() && document.text.compare(0, 3, kBom) != 0 &&
                   startsWithBom(document.path);
    // The key is the URI exactly as the client spelled it, and later messages find the document
    // only by the same spelling. Opening a URI again replaces the text held for it.
    documents_[uri] = std::move(document);
    publishDiagnostics(uri);
  }

  void didChange(const json& params) {
    const std::string uri = params.at("textDocument").at("uri");
    const auto found = documents_.find(uri);
    if (found == documents_.end()) return;
    std::string& text = found->second.text;
    for (const json& change : params.at("contentChanges")) {
      // A change without a range carries the whole new text. Edits after it in the same message
      // apply to that text.
      if (!change.contains("range")) {
        text = change.at("text").get<std::string>();
        continue;
      }
      const std::size_t from = offsetOf(text, change["range"]["start"]);
      // An end before its start is raised to the start, which makes the change an insertion there;
      // otherwise the unsigned difference below would wrap to a huge length.
      const std::size_t to = std::max(from, offsetOf(text, change["range"]["end"]));
      text.replace(from, to - from, change.at("text").get<std::string>());
    }
    publishDiagnostics(uri);
  }

  void didClose(const json& params) {
    const std::string uri = params.at("textDocument").at("uri");
    documents_.erase(uri);
    // Diagnostics of a closed document are withdrawn.
    notify("textDocument/publishDiagnostics", {{"uri", uri}, {"diagnostics", json::array()}});
  }

  // The byte offset in `text` of an LSP position (its lines end as fab-set's).
  std::size_t offsetOf(const std::string& text, const json& position) const {
    const auto line = position.at("line").get<std::size_t>();
    const auto character = position.at("character").get<std::size_t>();
    // A line past the last, or the empty one after the last terminator.
    const std::size_t start = compiler::lineStartOffset(text, line);
    if (start >= text.size()) return text.size();
    const std::size_t next = compiler::lineStartOffset(std::string_view(text).substr(start), 1);
    std::string_view rest = std::string_view(text).substr(start, next);
    while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);
    return start + byteOffset(rest, character, utf16_);
  }

  // --- Diagnostics ---------------------------------------------------------------

  // check's report on the document's text, as fab-set would read it in the
  // document's own directory.
  CheckReport checkDocument(const Document& document) const {
    const std::string text = document.bom ? std::string(kBom) + document.text : document.text;
    SettingsSource source;
    source.path =
        document.path.empty() ? fs::path(std::string(app::kDefaultSettingsName)) : document.path;
    source.text = &text;
    // The file on disk is the settings file: no output may be it.
    fileio::os::ExistingFile found;
    if (!document.path.empty() && fileio::os::inspect(document.path, found, true)) {
      source.identity = found.identity;
    }
    CheckOptions options = options_;
    options.fileLineEnd = fileLineEnd(document);
    // The names after the tags, compared with the settings files beside it.
    std::list<std::string> texts;
    const std::vector<NamedFile> folder = folderOf(document, text, texts);
    options.namesWithin = folder.size() < 2;
    CheckReport report = runCheck(source, options, outputDirectoryOf(document));
    if (folder.size() >= 2) {
      std::vector<NameWarning> own;
      for (NameWarning& warning : nameWarnings(folder, options.silenced)) {
        if (warning.file == folder.size() - 1) own.push_back(std::move(warning));
      }
      addNameWarnings(report, std::move(own), options.shownPerKind, options);
    }
    return report;
  }

  // The settings files beside the document, an open one's text as the
  // editor has it, another's as it stands on disk (kept in `texts`), each
  // named by its path; then the document itself (its text `text`), last,
  // so that it is what is compared with the others.
  std::vector<NamedFile> folderOf(const Document& document, const std::string& text,
                                  std::list<std::string>& texts) const {
    std::vector<NamedFile> files;
    NamedFile own;
    own.name = document.path.u8string();
    own.path = document.path;
    own.text = &text;
    const auto withOwn = [&files, &own]() {
      files.push_back(std::move(own));
      return files;
    };
    if (document.path.empty()) return withOwn();
    for (const fs::path& path : settingsFilesBeside(document.path)) {
      NamedFile file;
      file.name = path.u8string();
      file.path = path;
      for (const auto& [uri, open] : documents_) {
        if (open.path == path) file.text = &open.text;
      }
      if (file.text == nullptr) {
        fileio::os::ExistingFile found;
        std::string bytes, why;
        if (fileio::readUserFile(path, false, kLargestFileBeside, found, bytes, why) !=
            textops::ExitStatus::kSuccess) {
          continue;
        }
        texts.push_back(std::move(bytes));
        file.text = &texts.back();
      }
      files.push_back(std::move(file));
    }
    return withOwn();
  }

  // The line end of the file on disk's lines, where the editor's text has
  // a lone CR and may not tell it: an editor sends a CR LF file's lines
  // with LF. Read through the file layer; "" where it tells nothing.
  static std::string fileLineEnd(const Document& document) {
    compiler::LineEndCounts text;
    compiler::countLineEnds(document.text.data(), document.text.size(), false, text);
    if (document.path.empty() || text.cr == text.crLf) return "";
    fileio::os::ExistingFile found;
    std::string why;
    const fileio::os::Handle file = fileio::openUserFile(document.path, true, found, why);
    if (file == fileio::os::kNoHandle) return "";
    compiler::LineEndCounts disk;
    std::vector<char> chunk(64 * 1024);
    bool afterCr = false;
    for (std::ptrdiff_t got; (got = fileio::os::readSome(file, chunk.data(), chunk.size())) > 0;) {
      compiler::countLineEnds(chunk.data(), static_cast<std::size_t>(got), afterCr, disk);
      afterCr = chunk[static_cast<std::size_t>(got) - 1] == '\r';
    }
    fileio::os::close(file);
    const std::uint64_t lf = disk.lf - disk.crLf;
    if (disk.crLf == 0 && lf == 0) return "";
    return disk.crLf >= lf ? "CR LF" : "LF";
  }

  // The fixes of a diagnostic that edit more than its line: the document
  // with its lone CR ended as the other lines end (which the editors that
  // keep a lone CR inside a line can apply only to the whole text), and the
  // byte-order mark removed where the editor shows it.
  std::vector<QuickFix> documentFixes(const Diagnostic& diagnostic, const Document& document,
                                      const std::vector<std::string_view>& lines,
                                      std::size_t index) const {
    std::vector<QuickFix> fixes;
    if (diagnostic.name == warningName(Warning::kLoneCr) &&
        compiler::terminatorAfter(document.text, lines[index]) == "\r") {
      // The editor's own line end for the others, as its text has them.
      compiler::LineEndCounts counts;
      compiler::countLineEnds(document.text.data(), document.text.size(), false, counts);
      const std::string_view end = counts.crLf >= counts.lf - counts.crLf ? "\r\n" : "\n";
      const std::string shown =
          fileLineEnd(document).empty() ? (end == "\r\n" ? "CR LF" : "LF") : fileLineEnd(document);
      std::string text = document.text;
      const std::size_t cr = static_cast<std::size_t>(lines[index].data() - document.text.data()) +
                             lines[index].size();
      text.replace(cr, 1, end);
      fixes.push_back({"end line " + std::to_string(index + 1) + " as the other lines end (" +
                           shown + "; keeps the configuration as it is)",
                       std::move(text), true});
    }
    if (diagnostic.name == warningName(Warning::kBom) && index == 0 &&
        document.text.compare(0, kBom.size(), kBom) == 0) {
      fixes.push_back({"remove the byte-order mark (the first line then counts)",
                       document.text.substr(kBom.size()), true});
    }
    return fixes;
  }

  // Where the outputs of `document` are judged: the outputDir setting, or
  // beside the settings file.
  fs::path outputDirectoryOf(const Document& document) const {
    // The configured directory applies to every document alike. Code actions look for CFG files in
    // the same place, so their suggestions match what the checker judged.
    if (!outputDirectory_.empty()) return outputDirectory_;
    return document.path.empty() ? fs::path() : document.path.parent_path();
  }

  // The LSP position of 1-based `line` and byte `column`: its line and the
  // character offset in the encoding agreed.
  std::pair<std::size_t, std::size_t> positionOf(const std::vector<std::string_view>& lines,
                                                 const Document& document, std::int64_t line,
                                                 std::int64_t column) const {
    if (line <= 0) return {0, 0};
    const auto index = static_cast<std::size_t>(line - 1);
    std::size_t bytes = column > 0 ? static_cast<std::size_t>(column - 1) : 0;
    // On the first line, the BOM the editor hides is not counted.
    if (index == 0 && document.bom) bytes = bytes >= 3 ? bytes - 3 : 0;
    const std::string_view text = index < lines.size() ? lines[index] : std::string_view();
    return {index, characterOffset(text, bytes, utf16_)};
  }

  json position(const std::vector<std::string_view>& lines, const Document& document,
                std::int64_t line, std::int64_t column) const {
    const auto [index, character] = positionOf(lines, document, line, column);
    return {{"line", index}, {"character", character}};
  }

  // The end is one past the last byte, as in the protocol: column 5 with end 8 covers the three
  // bytes at offsets 4 to 6. An end that is missing or lies before the column gives an empty range
  // at the column.
  json range(const std::vector<std::string_view>& lines, const Document& document,
             const Location& at) const {
    return {{"start", position(lines, document, at.line, at.column)},
            {"end", position(lines, document, at.line, std::max(at.end, at.column))}};
  }

  // Appends the range of `at` as JSON text.
  void appendRange(std::string& out, const std::vector<std::string_view>& lines,
                   const Document& document, const Location& at) const {
    const auto start = positionOf(lines, document, at.line, at.column);
    const auto end = positionOf(lines, document, at.line, std::max(at.end, at.column));
    out += "{\"start\":{\"line\":";
    appendJsonNumber(out, static_cast<std::int64_t>(start.first));
    out += ",\"character\":";
    appendJsonNumber(out, static_cast<std::int64_t>(start.second));
    out += "},\"end\":{\"line\":";
    appendJsonNumber(out, static_cast<std::int64_t>(end.first));
    out += ",\"character\":";
    appendJsonNumber(out, static_cast<std::int64_t>(end.second));
    out += "}}";
  }

  // The range of `at` in another file, whose line is `text`.
  void appendLineRange(std::string& out, std::string_view text, const Location& at) const {
    const auto character = [&](std::int64_t column) {
      const auto bytes = static_cast<std::size_t>(std::max<std::int64_t>(column - 1, 0));
      return static_cast<std::int64_t>(characterOffset(text, std::min(bytes, text.size()), utf16_));
    };
    const std::int64_t line = std::max<std::int64_t>(at.line - 1, 0);
    out += "{\"start\":{\"line\":";
    appendJsonNumber(out, line);
    out += ",\"character\":";
    appendJsonNumber(out, character(at.column));
    out += "},\"end\":{\"line\":";
    appendJsonNumber(out, line);
    out += ",\"character\":";
    appendJsonNumber(out, character(std::max(at.end, at.column)));
    out += "}}";
  }

  // The diagnostics of `report` as the JSON text of their array, written
  // straight into a string: a document with a warning on every line has
  // tens of thousands. `passedOver`: with the lines fab-set passes over,
  // marked unnecessary.
  std::string diagnosticsText(const std::string& uri, const Document& document,
                              const CheckReport& report, bool passedOver = true) const {
    const std::vector<std::string_view> lines = splitLines(document.text);
    std::string out = "[";
    const auto begin = [&out](const char* code) {
      if (out.size() > 1) out.push_back(',');
      out += code;
    };
    for (std::size_t i = 0; i < report.diagnostics.size(); ++i) {
      const Diagnostic& diagnostic = report.diagnostics[i];
      const bool stops = report.stop >= 0 && i == report.stopIndex;
      const bool error = diagnostic.severity == Severity::kError ||
                         (options_.werror && diagnostic.severity == Severity::kWarning);
      begin("{\"range\":");
      appendRange(out, lines, document, diagnostic.at);
      out += error ? ",\"severity\":1" : ",\"severity\":2";
      out += ",\"source\":\"fab-cfg\",\"code\":";
      appendJsonString(out, diagnostic.name);
      out += ",\"message\":";
      appendJsonString(out, diagnostic.message + (stops ? " (fab-set stops here, with status " +
                                                              std::to_string(report.status) + ")"
                                                        : ""));
      if (stops) {
        out += ",\"data\":{\"stops\":true,\"status\":";
        appendJsonNumber(out, report.status);
        out += "}";
      }
      if (!diagnostic.notes.empty()) {
        out += ",\"relatedInformation\":[";
        for (std::size_t k = 0; k < diagnostic.notes.size(); ++k) {
          if (k > 0) out.push_back(',');
          const Note& note = diagnostic.notes[k];
          out += "{\"location\":{\"uri\":";
          if (note.file.empty()) {
            appendJsonString(out, uri);
            out += ",\"range\":";
            appendRange(out, lines, document, note.at);
          } else {
            // A place in another file: its range from its own line.
            appendJsonString(out, uriOfPath(fs::u8path(note.file)));
            out += ",\"range\":";
            appendLineRange(out, note.text, note.at);
          }
          out += "},\"message\":";
          appendJsonString(out, diagnostic.notes[k].message);
          out += "}";
        }
        out += "]";
      }
      out += "}";
    }
    // Lines fab-set passes over (of no known kind), as its run read them,
    // are marked unnecessary.
    const SettingsView& view = viewOfDocument(document);
    for (std::size_t index = 0; passedOver && index < lines.size() && index < view.lines.size();
         ++index) {
      const SettingsView::Line& line = view.lines[index];
      if (line.kind != compiler::LineKind::kPassedOver || line.blank ||
          static_cast<std::int64_t>(index) == view.stop || (index == 0 && document.bom)) {
        continue;
      }
      begin("{\"range\":");
      out += lineRange(lines, index, index).dump();
      out +=
          ",\"severity\":4,\"tags\":[1],\"source\":\"fab-cfg\",\"code\":\"passed-over\","
          "\"message\":\"fab-set passes this line over: it is no comment, module header or "
          "parameter line\"}";
    }
    // The lines after the one fab-set stops at, which it never reads: one
    // hint over them all, faded.
    if (report.stop > 0 && static_cast<std::size_t>(report.stop) < lines.size()) {
      begin("{\"range\":");
      out += lineRange(lines, static_cast<std::size_t>(report.stop), lines.size() - 1).dump();
      out +=
          ",\"severity\":4,\"tags\":[1],\"source\":\"fab-cfg\",\"code\":\"after-the-stop\","
          "\"message\":";
      appendJsonString(out,
                       "fab-set stops at line " + std::to_string(report.stop) + " (status " +
                           std::to_string(report.status) +
                           "): it reads none of the lines after it, and writes nothing of them");
      out += "}";
    }
    for (const auto& [name, count] : report.hidden) {
      begin("{\"range\":");
      appendRange(out, lines, document, {});
      out += ",\"severity\":3,\"source\":\"fab-cfg\",\"code\":";
      appendJsonString(out, name);
      out += ",\"message\":";
      appendJsonString(out, std::to_string(count) + " more [" + name +
                                "] diagnostics are not shown (at most " +
                                std::to_string(options_.shownPerKind) + " of a kind are)");
      out += "}";
    }
    out += "]";
    return out;
  }

  // The same, as a JSON value, for the few a code action names.
  json diagnosticsOf(const std::string& uri, const Document& document, const CheckReport& report,
                     bool passedOver = true) const {
    return json::parse(diagnosticsText(uri, document, report, passedOver));
  }

  // The check of a document, made once for each version of its text.
  const CheckReport& reportOf(const Document& document) const {
    if (!document.report) document.report = checkDocument(document);
    return *document.report;
  }

  // What fab-set's run over the document does at each line, made once for
  // each version of its text, with the byte-order mark the editor hides.
  const SettingsView& viewOfDocument(const Document& document) const {
    if (!document.view) {
      document.view = viewOf(document.bom ? std::string(kBom) + document.text : document.text);
    }
    return *document.view;
  }

 public:
  // Publishes the diagnostics of every document changed since they were
  // last published: called when no message is waiting, so that a burst of
  // changes is checked once, at its last.
  void publishPending() {
    for (auto& [uri, document] : documents_) {
      if (!document.changed) continue;
      document.changed = false;
      std::string message =
          "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\","
          "\"params\":{\"uri\":";
      appendJsonString(message, uri);
      message += ",\"diagnostics\":";
      message += diagnosticsText(uri, document, reportOf(document));
      message += "}}";
      writeMessage(out_, message);
    }
  }

 private:
  void publishDiagnostics(const std::string& uri) {
    const auto found = documents_.find(uri);
    if (found == documents_.end()) return;
    // A new version: checked again, published once no message is waiting.
    found->second.report.reset();
    found->second.view.reset();
    found->second.changed = true;
    // The open settings files beside it compare their names with its text.
    const fs::path folder = found->second.path.parent_path();
    if (found->second.path.empty()) return;
    for (auto& [other, document] : documents_) {
      if (other != uri && !document.path.empty() && document.path.parent_path() == folder) {
        document.report.reset();
        document.changed = true;
      }
    }
  }

  // --- Hover, symbols, folds ----------------------------------------------------

  const Document* documentOf(const json& params) const {
    // The pointer leads into the map and holds until that document is closed, which cannot happen
    // during a request because messages are handled one at a time. Parameters without a URI throw
    // and are answered as invalid.
    const auto found = documents_.find(params.at("textDocument").at("uri").get<std::string>());
    return found == documents_.end() ? nullptr : &found->second;
  }

  json hover(const json& params) const {
    const Document* document = documentOf(params);
    if (document == nullptr) return nullptr;
    const std::vector<std::string_view> lines = splitLines(document->text);
    const auto line = params.at("position").at("line").get<std::size_t>();
    std::string text = describeLine(viewOfDocument(*document), lines, line);
    if (text.empty()) return nullptr;
    text += elsewhere(*document, line);
    // What check says of the line, with it.
    for (const Diagnostic& diagnostic : reportOf(*document).diagnostics) {
      if (diagnostic.at.line == static_cast<std::int64_t>(line) + 1) {
        text +=
            "\n\n*" + std::string(diagnostic.severity == Severity::kError ? "error" : "warning") +
            "*: " + diagnostic.message + " (`fab-cfg explain " + diagnostic.name + "` tells more)";
      }
    }
    return {{"contents", {{"kind", "markdown"}, {"value", text}}},
            {"range",
             {{"start", {{"line", line}, {"character", 0}}},
              {"end",
               {{"line", line},
                {"character", characterOffset(lines[line], lines[line].size(), utf16_)}}}}}};
  }

  // What the settings files beside the document say of the tag at `line`:
  // its names and values there; "" where they have none.
  std::string elsewhere(const Document& document, std::size_t line) const {
    const OutlineSection* section = sectionAt(document, line);
    if (section == nullptr) return "";
    for (const OutlineRecord& record : section->records) {
      if (record.line != line) continue;
      for (const FolderTag& tag : folderTags(document, section->module, true)) {
        if (tag.tag != record.bytes[3]) continue;
        std::string said = "\n\n**Elsewhere**, tag " + std::to_string(tag.tag) + " of " +
                           section->module + " is named ";
        for (std::size_t i = 0; i < tag.names.size(); ++i) {
          said += (i > 0 ? " / *" : "*") + tag.names[i] + "*";
        }
        if (tag.names.empty()) said += "nothing";
        said += ":";
        for (const auto& [file, value] : tag.values) said += "\n- " + file + ": " + value;
        return said;
      }
      return "";
    }
    return "";
  }

  // Covers whole lines from the start of first to the end of last, leaving out the last line's
  // terminator. An edit with this range therefore replaces a line's text and keeps its line
  // ending.
  json lineRange(const std::vector<std::string_view>& lines, std::size_t first,
                 std::size_t last) const {
    const std::string_view end = last < lines.size() ? lines[last] : std::string_view();
    return {{"start", {{"line", first}, {"character", 0}}},
            {"end", {{"line", last}, {"character", characterOffset(end, end.size(), utf16_)}}}};
  }

  // fab-cfg format's layout: the whole document (one edit), or the lines of
  // a range each laid out alone (blank lines are left as they are there).
  json formatting(const json& params, bool range) const {
    json edits = json::array();
    const Document* document = documentOf(params);
    if (document == nullptr) return edits;
    const std::vector<std::string_view> lines = splitLines(document->text);
    if (!range) {
      const std::string formatted = formatSettings(document->text);
      if (formatted == document->text) return edits;
      // The end of the text: after its last terminator, or its last line.
      const bool ended =
          !lines.empty() && !compiler::terminatorAfter(document->text, lines.back()).empty();
      const json end =
          ended || lines.empty()
              ? json{{"line", lines.size()}, {"character", 0}}
              : json{{"line", lines.size() - 1},
                     {"character", characterOffset(lines.back(), lines.back().size(), utf16_)}};
      edits.push_back({{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", end}}},
                       {"newText", formatted}});
      return edits;
    }
    const auto first = params.at("range").at("start").at("line").get<std::size_t>();
    const auto end = params.at("range").at("end").at("line").get<std::size_t>();
    for (std::size_t line = first; line <= end && line < lines.size(); ++line) {
      const std::string before(lines[line]);
      const std::string after = formatLine(before);
      if (after == before) continue;
      edits.push_back({{"range", lineRange(lines, line, line)}, {"newText", after}});
    }
    return edits;
  }

  // At the end of each line in the range: a parameter line's four record
  // bytes, a switching header's CFG file and list entry.
  json inlayHints(const json& params) const {
    json hints = json::array();
    const Document* document = documentOf(params);
    if (document == nullptr || !inlayHints_) return hints;
    const std::vector<std::string_view> lines = splitLines(document->text);
    const auto first = params.at("range").at("start").at("line").get<std::size_t>();
    const auto last = params.at("range").at("end").at("line").get<std::size_t>();
    const auto hint = [&](std::size_t line, const std::string& label) {
      hints.push_back({{"position",
                        {{"line", line},
                         {"character", characterOffset(lines[line], lines[line].size(), utf16_)}}},
                       {"label", label},
                       {"paddingLeft", true}});
    };
    // What the run did, up to its stop, whose line says so.
    const SettingsView& view = viewOfDocument(*document);
    for (std::size_t line = first; line <= last && line < view.lines.size() && line < lines.size();
         ++line) {
      const SettingsView::Line& at = view.lines[line];
      if (static_cast<std::int64_t>(line) == view.stop) {
        hint(line, "fab-set stops here (" + std::to_string(view.status) + ")");
      } else if (at.switches) {
        hint(line, compiler::configFileName(compiler::moduleName(at.module)) + " " + at.entry);
      } else if (at.record) {
        hint(line, hexBytes(at.bytes.bytes));
      }
    }
    return hints;
  }

  // The warning names after "# fab-cfg: no-warn=" (and after a comma there).
  json completions(const json& params) const {
    json items = json::array();
    const Document* document = documentOf(params);
    if (document == nullptr) return items;
    const std::vector<std::string_view> lines = splitLines(document->text);
    const auto line = params.at("position").at("line").get<std::size_t>();
    if (line >= lines.size()) return items;
    const std::string_view before = lines[line].substr(
        0,
        byteOffset(lines[line], params.at("position").at("character").get<std::size_t>(), utf16_));
    // After the ":" that starts a parameter line: the tags the folder's
    // settings files use for the module there.
    const std::size_t indent = before.find_first_not_of(" \t");
    if (indent != std::string_view::npos && before[indent] == ':' &&
        before.find_first_not_of("0123456789", indent + 1) == std::string_view::npos) {
      return tagCompletions(*document, line);
    }
    const std::size_t marker = before.rfind(compiler::kSilencingMarker);
    if (marker == std::string_view::npos || before.rfind('#', marker) == std::string_view::npos) {
      return items;
    }
    for (std::size_t i = 0; i <= static_cast<std::size_t>(Warning::kUnknownWarningName); ++i) {
      const CatalogueEntry& text = warningEntry(static_cast<Warning>(i));
      if (static_cast<Warning>(i) == Warning::kUnknownWarningName) continue;
      items.push_back({{"label", text.name}, {"kind", 12}, {"detail", text.catches}});
    }
    return items;
  }

  // The module whose section holds line `line` (0-based) of `document`, or
  // null where none does.
  const OutlineSection* sectionAt(const Document& document, std::size_t line) const {
    const OutlineSection* found = nullptr;
    for (const OutlineSection& section : viewOfDocument(document).sections) {
      if (section.header < line) found = &section;
    }
    return found;
  }

  // The tags of the module at `line`, as the document and the settings
  // files beside it use them (`others`: the files beside it only).
  std::vector<FolderTag> folderTags(const Document& document, const std::string& module,
                                    bool others) const {
    const std::string text = document.bom ? std::string(kBom) + document.text : document.text;
    std::list<std::string> texts;
    std::vector<NamedFile> files = folderOf(document, text, texts);
    if (others) files.pop_back();
    for (NamedFile& file : files) file.name = fs::u8path(file.name).filename().u8string();
    return moduleTags(files, compiler::moduleNumberOfName(module));
  }

  json tagCompletions(const Document& document, std::size_t line) const {
    json items = json::array();
    const OutlineSection* section = sectionAt(document, line);
    if (section == nullptr) return items;
    for (const FolderTag& tag : folderTags(document, section->module, false)) {
      std::string names;
      for (const std::string& name : tag.names) names += (names.empty() ? "" : " / ") + name;
      std::string values;
      for (const auto& [file, value] : tag.values) values += "- " + file + ": " + value + "\n";
      const std::string label =
          std::to_string(tag.tag) + ":" + (tag.names.empty() ? "" : tag.names.front());
      items.push_back({{"label", label},
                       {"kind", 10},  // Property
                       {"detail", names.empty() ? "tag " + std::to_string(tag.tag) : names},
                       {"documentation", {{"kind", "markdown"}, {"value", values}}},
                       {"filterText", std::to_string(tag.tag)},
                       {"insertText", label + (tag.names.empty() ? "" : "=")}});
    }
    return items;
  }

  json symbols(const json& params) const {
    const Document* document = documentOf(params);
    if (document == nullptr) return nullptr;
    const std::vector<std::string_view> lines = splitLines(document->text);
    json list = json::array();
    for (const OutlineSection& section : viewOfDocument(*document).sections) {
      json children = json::array();
      for (const OutlineRecord& record : section.records) {
        children.push_back({{"name", record.label},
                            {"detail", hexBytes(record.bytes)},
                            {"kind", 8},  // Field
                            {"range", lineRange(lines, record.line, record.line)},
                            {"selectionRange", lineRange(lines, record.line, record.line)}});
      }
      list.push_back({{"name", section.module},
                      {"detail", section.module + ".CFG, " +
                                     std::to_string(section.records.size()) + " records"},
                      {"kind", 2},  // Module
                      {"range", lineRange(lines, section.header, section.last)},
                      {"selectionRange", lineRange(lines, section.header, section.header)},
                      {"children", std::move(children)}});
    }
    return list;
  }

  json foldingRanges(const json& params) const {
    const Document* document = documentOf(params);
    if (document == nullptr) return nullptr;
    json list = json::array();
    for (const OutlineSection& section : viewOfDocument(*document).sections) {
      if (section.last > section.header) {
        list.push_back(
            {{"startLine", section.header}, {"endLine", section.last}, {"kind", "region"}});
      }
    }
    return list;
  }

  // --- Quick fixes ----------------------------------------------------------------

  // The module names a header could have meant: those the document's
  // headers name and the CFG files in `directory`, in upper case.
  static std::set<std::string> knownModules(const std::vector<std::string_view>& lines,
                                            const fs::path& directory) {
    std::set<std::string> names;
    compiler::LineReading reading;
    std::string storage, scratch;
    for (const std::string_view line : lines) {
      compiler::readSettingsLine(line, reading, storage, scratch, false);
      if (reading.kind == compiler::LineKind::kHeader && reading.header.module >= 0) {
        names.insert(compiler::moduleName(reading.header.module));
      }
    }
    // The directory's CFG files, listed through the file layer.
    for (const fs::path& name : fileio::os::listMatching(directory, "", "")) {
      const std::int32_t module = compiler::moduleOfConfigFileName(name.u8string(), false);
      if (module >= 0) names.insert(compiler::moduleName(module));
    }
    return names;
  }

  // The line end after `line`, a line of `text`: its own, or for the last
  // line the one before it (LF where there is none).
  static std::string_view lineEndAfter(const std::string& text,
                                       const std::vector<std::string_view>& lines,
                                       std::size_t index) {
    const std::string_view own = compiler::terminatorAfter(text, lines[index]);
    if (!own.empty()) return own;
    const std::string_view before =
        index > 0 ? compiler::terminatorAfter(text, lines[index - 1]) : std::string_view();
    return before.empty() ? "\n" : before;
  }

  json codeActions(const json& params) const {
    const std::string uri = params.at("textDocument").at("uri");
    const Document* document = documentOf(params);
    if (document == nullptr) return json::array();
    const std::vector<std::string_view> lines = splitLines(document->text);
    const auto first = params.at("range").at("start").at("line").get<std::int64_t>() + 1;
    const auto last = params.at("range").at("end").at("line").get<std::int64_t>() + 1;
    json actions = json::array();
    const CheckReport& report = reportOf(*document);
    const std::set<std::string> modules = knownModules(lines, outputDirectoryOf(*document));
    for (const Diagnostic& diagnostic : report.diagnostics) {
      if (diagnostic.at.line < first || diagnostic.at.line > last ||
          diagnostic.at.line > static_cast<std::int64_t>(lines.size())) {
        continue;
      }
      const auto index = static_cast<std::size_t>(diagnostic.at.line - 1);
      const std::vector<QuickFix> whole = documentFixes(diagnostic, *document, lines, index);
      const std::vector<QuickFix> fixes =
          quickFixes(diagnostic, lines[index], modules, lineEndAfter(document->text, lines, index));
      CheckReport one;
      one.status = report.status;
      one.diagnostics.push_back(diagnostic);
      const json target = diagnosticsOf(uri, *document, one, false);
      // A whole-document edit: from the start to past the last line, which
      // every client takes for the end of its text.
      for (const QuickFix& fix : whole) {
        json edit = {{"range",
                      {{"start", {{"line", 0}, {"character", 0}}},
                       {"end", {{"line", lines.size() + 1}, {"character", 0}}}}},
                     {"newText", fix.line}};
        actions.push_back({{"title", fix.title},
                           {"kind", "quickfix"},
                           {"diagnostics", target},
                           {"isPreferred", fix.preferred},
                           {"edit", {{"changes", {{uri, json::array({edit})}}}}}});
      }
      for (std::size_t i = 0; i < fixes.size(); ++i) {
        const QuickFix& fix = fixes[i];
        const bool preferred = fix.preferred;
        json edit = {{"range", lineRange(lines, index, index)}, {"newText", fix.line}};
        actions.push_back({{"title", fix.title},
                           {"kind", "quickfix"},
                           {"diagnostics", target},
                           {"isPreferred", preferred},
                           {"edit", {{"changes", {{uri, json::array({edit})}}}}}});
      }
    }
    return actions;
  }

  // --- Messages -------------------------------------------------------------------

  void send(const json& message) {
    // Settings bytes that are no UTF-8 come out as U+FFFD.
    writeMessage(out_, message.dump(-1, ' ', false, json::error_handler_t::replace));
  }
  // The id goes back exactly as received, be it a number or a string, since the client pairs
  // answers with requests by it. A null result is a valid answer.
  void respond(const json& id, json result) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
  }
  void respondError(const json& id, int code, const std::string& message) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
  }
  // Has no id, so the client does not reply.
  void notify(const std::string& method, json params) {
    send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
  }

  std::FILE* out_;
  std::ostream& log_;
  bool initialized_ = false;
  bool shutDown_ = false;
  bool utf16_ = true;
  // Starts with the editor's display limit. configure changes only the silenced names and werror,
  // so the limit stays for the session.
  CheckOptions options_ = editorOptions();
  fs::path outputDirectory_;  // where a build writes the outputs, if set
  bool inlayHints_ = true;
  // Holds the open documents by URI; closing one removes its entry.
  std::map<std::string, Document> documents_;
};

}  // namespace

int runLanguageServer(std::FILE* in, std::FILE* out, std::ostream& log) {
  Server server(out, log);
  MessageReader reader(in);
  std::string body;
  for (;;) {
    // Before waiting for the next message, what changed is published: a
    // burst of changes is checked once, at its last.
    if (!reader.waiting()) server.publishPending();
    switch (reader.read(body)) {
      case ReadResult::kEnd:
        return server.exitStatus();
      case ReadResult::kTooLarge:
        log << "fab-cfg lsp: a message over " << (kLargestMessage >> 20) << " MiB was refused\n";
        writeMessage(out,
                     json({{"jsonrpc", "2.0"},
                           {"id", nullptr},
                           {"error", {{"code", kRequestFailed}, {"message", "message too large"}}}})
                         .dump());
        continue;
      case ReadResult::kBadHeader:
        log << "fab-cfg lsp: a message without Content-Length was skipped\n";
        continue;
      case ReadResult::kMessage:
        break;
    }
    if (!server.handle(body)) return server.exitStatus();
  }
}

// The flag is declared without a variable: it is accepted so that clients which pass it do not
// fail, and it changes nothing. The returned function does the work when the command is run.
CommandRun declareLspCommand(CLI::App& command) {
  command.add_flag("--stdio",
                   "talk over standard input and output (the only way; for clients "
                   "that pass it)");
  return []() {
    // This has to come before the first read. On Windows, text mode would translate line ends, and
    // the byte counts in Content-Length would no longer match the bodies.
    useBinaryStandardStreams();
    // Log lines go to standard error because standard output carries the protocol, and any other
    // text there would break the framing.
    return runLanguageServer(stdin, stdout, std::cerr);
  };
}

}  // namespace fabset::fabcfg
