// The settings files beside a document, as an editor's folder holds them:
// the other variants of a project, whose names must agree with its own.
#pragma once

#include <filesystem>
#include <vector>

namespace fabset::fabcfg {

// At most this many files beside a document are read, each at most this
// large: a folder of other things costs an editor nothing.
inline constexpr std::size_t kMostFilesBeside = 32;
inline constexpr std::uintmax_t kLargestFileBeside = 8u << 20;

// Returns the settings files in the directory of `document`, but it, in
// the order of their names: Settings.txt, settings.txt, *.fabset, and .txt
// files whose first 30 lines hold a module header such as [FAB0001] (as the
// editors' file types tell them). Links, FIFOs and devices are passed over.
// Never throws but for lack of memory.
std::vector<std::filesystem::path> settingsFilesBeside(const std::filesystem::path& document);

}  // namespace fabset::fabcfg
