// What a settings line means to fab-set, in words: the language server's
// hover, from what fab-set's run did there.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "fabcfg/settings_outline.h"

namespace fabset::fabcfg {

// Returns what line `index` of `lines` means to fab-set, in Markdown, as
// `view` (the run over them) says: for a parameter line the tag and value
// as read, the record's four bytes and the CFG file they go to; for a
// module header the CFG file, the include line and the module list entry,
// with the reason when it surprises, and whether the module's earlier
// records are dropped; for the line where the run stops, why; for a line
// after it, that the run stopped before it. Empty for other lines. Never
// throws but for lack of memory.
std::string describeLine(const SettingsView& view, const std::vector<std::string_view>& lines,
                         std::size_t index);

}  // namespace fabset::fabcfg
