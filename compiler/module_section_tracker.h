// Module header lines ("[FAB0001]"): which module the following parameter
// lines belong to, and the module list of the include file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "compiler/include_file_format.h"
#include "compiler/include_file_writer.h"
#include "compiler/reading_notes.h"
#include "fileio/file_slot.h"
#include "textops/run_failure.h"

namespace fabset::compiler {

inline constexpr std::int32_t kFamilyMask = 0x0FFF0000;
inline constexpr std::int32_t kFamilyValue = 0x0FAB0000;
inline constexpr std::int32_t kModuleNumberMask = 0xFFFF;
inline constexpr std::string_view kConfigFileSuffix = ".CFG";

// Returns the module number (0 to 65535) of a module name, the seven
// characters after "[" in a header ("FAB0001", either case), or -1 when it
// names no module of the family. Never throws.
std::int32_t moduleNumberOfName(std::string_view name);

// Returns the name of module `module` (0 to 65535) as its CFG file and the
// messages spell it: "FAB" and four upper-case hexadecimal digits. Every
// name that switches to the module gives this name in upper case. Never
// throws but for lack of memory.
std::string moduleName(std::int32_t module);

// Returns the name of a module's CFG file: its name in upper case and ".CFG".
// Never throws but for lack of memory.
std::string configFileName(std::string_view name);

// Returns the module number of a CFG file's name, "FAB0001.CFG" (the module
// name and ".CFG" in either case, as a file system that ignores case may
// give them), or -1 for a name of no CFG file; with `exact`, only the name
// fab-set gives the file, in upper case. Never throws.
std::int32_t moduleOfConfigFileName(std::string_view fileName, bool exact);

// Sets `entry` to a module's entry in the module array, "0x" and four
// hexadecimal digits: the four characters after "FAB" in its name read as a
// decimal number (so [FAB0010] gives 0x000A, [FAB1E03] 0x03E8), its last
// four digits. Returns false, leaving `entry`, when that number does not fit
// 32 bits ([FAB1E10]). Never throws but for lack of memory.
bool moduleListEntry(std::string_view name, std::string& entry);

// How a module header reads: the name, the module it names, its CFG file
// and its entry in the module list; where its parts lie, 0-based in the
// normalised line.
struct HeaderReading {
  std::string_view name;     // the seven characters after "[" (fewer on a short line)
  std::int32_t module = -1;  // -1: it names no module of the family
  bool entryFits = false;    // false: the list entry does not fit 32 bits (FAB1E10)
  std::string entry;         // "0x" and four hexadecimal digits, when it fits
  std::size_t close = 0;     // the first "]", npos for none
  // Where the header as a person reads it ends: after its "]", or after its
  // name where it has none.
  std::size_t end() const { return close == std::string_view::npos ? 1 + name.size() : close + 1; }
};

// Returns whether a header that failed as `failure` leaves its module's CFG
// file made, and empty: one whose list entry does not fit 32 bits fails
// after the file was opened. Never throws.
bool leavesEmptyFile(const HeaderReading& header, const textops::RunFailure& failure);

// Reads a normalised line that starts with "[". With `notes`, what the line
// says other than fab-set takes from it is added there. Never throws but
// for lack of memory.
HeaderReading readHeaderLine(std::string_view line, ReadingNotes* notes = nullptr);

struct ModuleSectionTracker {
  // The number of the module whose file the module slot holds; -1 before the
  // first switch, so that the first family header always switches.
  std::int32_t currentModuleNumber = -1;
  // The module array line of the include file without its " ] def"; 0x0
  // stands for the base module 0000, which is always included.
  std::string moduleListText = std::string(kModuleArrayStart);

  // Returns whether the header read as `header` switches to its module: it
  // names a family module other than the current one. Never throws.
  bool switches(const HeaderReading& header) const {
    return header.module >= 0 && header.module != currentModuleNumber;
  }

  // Handles a module header read as `header`. A header naming a family
  // module ("FAB" and four hexadecimal digits, either case) other than the
  // current one closes `moduleSlot`, opens the module's FABxxxx.CFG in
  // `outputDir` there, appends the module's list entry and writes its include
  // line; any other header changes nothing. Throws RunFailure: cannot create
  // (the CFG file), write failed (closing the previous one), bad settings
  // (a list entry beyond 32 bits, as in [FAB1E10], after the CFG file was
  // opened). A header that fails leaves the module state as it was.
  void handleHeader(const HeaderReading& header, fileio::FileSlot& moduleSlot,
                    IncludeFileWriter& include, const std::filesystem::path& outputDir);
};

}  // namespace fabset::compiler
