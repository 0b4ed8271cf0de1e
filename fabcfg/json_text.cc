/*
 * Appends JSON strings and numbers to the end of a caller's string. Text is scanned one UTF-8
 * sequence at a time: a helper measures the sequence at the current byte, and the writer copies or
 * escapes it and advances by that length. The first malformed sequence discards the partial result
 * and hands the whole text to nlohmann::json, so one string never mixes both encoders' output.
 */
#include "fabcfg/json_text.h"

#include <nlohmann/json.hpp>

namespace fabset::fabcfg {

namespace {

// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const auto continues = [&](std::size_t k, unsigned low, unsigned high) {
    return i + k < text.size() && byte(k) >= low && byte(k) <= high;
  };
  // Read without a bounds check, so `i` must be below text.size(); later bytes are checked by
  // `continues`.
  const unsigned first = byte(0);
  if (first < 0x80) return 1;
  if (first >= 0xC2 && first <= 0xDF) return continues(1, 0x80, 0xBF) ? 2 : 0;
  if (first >= 0xE0 && first <= 0xEF) {
    // After E0 a lower second byte would be an overlong form; after ED a higher one would be a
    // surrogate: ED A0 80 (U+D800) gives 0.
    const unsigned low = first == 0xE0 ? 0xA0 : 0x80, high = first == 0xED ? 0x9F : 0xBF;
    return continues(1, low, high) && continues(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (first >= 0xF0 && first <= 0xF4) {
    const unsigned low = first == 0xF0 ? 0x90 : 0x80, high = first == 0xF4 ? 0x8F : 0xBF;
    return continues(1, low, high) && continues(2, 0x80, 0xBF) && continues(3, 0x80, 0xBF) ? 4
                                                                                           : 0;
  }
  return 0;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  // Nearly every text is well-formed UTF-8, escaped here; one that is not
  // is left to nlohmann::json, whose replacement characters stand where its
  // decoder puts them.
  const std::size_t start = out.size();
  out.push_back('"');
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = utf8SequenceAt(text, i);
    if (length == 0) {
      // Drops the opening quote too, since dump() writes its own; what `out` held before the call
      // stays.
      out.resize(start);
      out += nlohmann::json(std::string(text)).dump(-1, ' ', false,
                                                     nlohmann::json::error_handler_t::replace);
      return;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (length > 1) {
      out.append(text.data() + i, length);
    } else if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20) {
      out.push_back(static_cast<char>(c));
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
    i += length;
  }
  out.push_back('"');
}

void appendJsonNumber(std::string& out, std::int64_t number) { out += std::to_string(number); }

}  // namespace fabset::fabcfg
