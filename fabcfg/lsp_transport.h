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

// Reads messages from a stream's file descriptor, with a buffer of its own,
// so that it can tell whether another message is waiting before it would
// wait for one: the server then takes a burst of changes before it answers.
class MessageReader {
 public:
  // Reads from `in`'s descriptor; nothing must have been read through `in`.
  explicit MessageReader(std::FILE* in);

  // Reads one message. Never throws but for lack of memory.
  ReadResult read(std::string& body);

  // Returns whether bytes of a next message are there to be read now, without
  // waiting (false where the system cannot tell). Never throws.
  bool waiting();

 private:
  // Returns the next byte, or -1 at the end of the input.
  int next() {
    if (at_ == end_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_++]);
  }
  bool fill();
  bool readHeaderLine(std::string& line);

  int fd_;
  char buffer_[64 * 1024];
  std::size_t at_ = 0, end_ = 0;
};


// Writes `body` as one message to `out` and flushes it. Returns false when
// it could not be written. Never throws.
bool writeMessage(std::FILE* out, const std::string& body);

// Puts standard input and output in binary mode, where the platform has a
// text mode (Windows), so that the framing's CR LF and the byte counts
// survive. Never throws.
void useBinaryStandardStreams();

}  // namespace fabset::fabcfg
