// JSON text written straight into a string, for the few messages that are
// too large to build as nlohmann::json values first (the diagnostics of a
// document with a warning on every line): the same bytes nlohmann::json's
// dump() gives, bytes that are no UTF-8 as U+FFFD included.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace fabset::fabcfg {

// Appends `text` as a JSON string, quotes included, escaped as
// nlohmann::json::dump() escapes it with the replace error handler. Never
// throws but for lack of memory.
void appendJsonString(std::string& out, std::string_view text);

// Appends a whole number. Never throws but for lack of memory.
void appendJsonNumber(std::string& out, std::int64_t number);

}  // namespace fabset::fabcfg
