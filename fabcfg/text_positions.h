// Positions in a line of text as the language server's client counts them:
// in UTF-16 code units, or in bytes.
#pragma once

#include <cstddef>
#include <string_view>

namespace fabset::fabcfg {

// The byte offset in `line` of character `character`, counted in UTF-16
// code units (`utf16`) or in bytes; past the end, the line's length.
std::size_t byteOffset(std::string_view line, std::size_t character, bool utf16);

// The character count, in UTF-16 code units or bytes, of `line`'s first
// `bytes` bytes. Bytes that are no UTF-8 count one unit each.
std::size_t characterOffset(std::string_view line, std::size_t bytes, bool utf16);

}  // namespace fabset::fabcfg
