// The Language Server Protocol's base layer over standard input and output:
// messages framed by a "Content-Length: N" header, a blank line, then N
// bytes of JSON. Standard output carries protocol messages only.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace fabset::fabcfg {

// The largest message body taken; a larger one is read past and refused.
inline constexpr std::size_t kLargestMessage = std::size_t{256} << 20;

enum class ReadResult {
  kMessage,    // `body` holds a message's bytes
  kTooLarge,   // a message over kLargestMessage was read past
  kBadHeader,  // the header held no Content-Length: the rest of it was skipped
  kEnd,        // the input ended (or failed)
};

// Reads one message from `in`. Never throws but for lack of memory.
ReadResult readMessage(std::FILE* in, std::string& body);

// Writes `body` as one message to `out` and flushes it. Returns false when
// it could not be written. Never throws.
bool writeMessage(std::FILE* out, const std::string& body);

// Puts standard input and output in binary mode, where the platform has a
// text mode (Windows), so that the framing's CR LF and the byte counts
// survive. Never throws.
void useBinaryStandardStreams();

}  // namespace fabset::fabcfg
