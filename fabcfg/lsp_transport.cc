/*
 * Frames protocol messages on C streams: header lines, a blank line, then as many bytes of body as
 * the header gave. Reading takes the header line by line and the body in chunks, so a message read
 * to its end leaves the stream at the next header. Binary mode has to be set before the first byte
 * passes, or the counts stop matching what is read.
 */
#include "fabcfg/lsp_transport.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace fabset::fabcfg {

namespace {

// Reads one header line, without its CR LF (or LF). Returns false at the end.
bool readHeaderLine(std::FILE* in, std::string& line) {
  line.clear();
  for (;;) {
    const int c = std::fgetc(in);
    // Text cut off by the end of the input still counts as a line; the next call reports the end.
    if (c == EOF) return !line.empty();
    if (c == '\n') break;
    // A header line has no business being long: the rest is dropped.
    if (line.size() < 1024) line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// `prefix` must be in lower case, as only the text's side is folded.
bool startsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t length = std::strlen(prefix);
  if (text.size() < length) return false;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

ReadResult readMessage(std::FILE* in, std::string& body) {
  std::string line;
  long long length = -1;
  bool any = false;
  while (readHeaderLine(in, line)) {
    if (line.empty()) {
      if (!any) continue;  // blank lines between messages
      break;
    }
    any = true;
    if (startsWithNoCase(line, "content-length:")) {
      char* end = nullptr;
      const long long value = std::strtoll(line.c_str() + 15, &end, 10);
      // With no number after the 15 characters of "content-length:", strtoll leaves `end` where it
      // started; that and a negative number count as no length.
      length = end != line.c_str() + 15 && value >= 0 ? value : -1;
    }
  }
  if (!any) return ReadResult::kEnd;
  if (length < 0) return ReadResult::kBadHeader;
  body.clear();
  const bool tooLarge = static_cast<unsigned long long>(length) > kLargestMessage;
  char chunk[64 * 1024];
  for (long long left = length; left > 0;) {
    const std::size_t want =
        static_cast<std::size_t>(left < static_cast<long long>(sizeof chunk) ? left : sizeof chunk);
    const std::size_t got = std::fread(chunk, 1, want, in);
    if (got == 0) return ReadResult::kEnd;
    if (!tooLarge) body.append(chunk, got);
    left -= static_cast<long long>(got);
  }
  return tooLarge ? ReadResult::kTooLarge : ReadResult::kMessage;
}

bool writeMessage(std::FILE* out, const std::string& body) {
  const std::string header = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  return std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
         std::fwrite(body.data(), 1, body.size(), out) == body.size() && std::fflush(out) == 0;
}

void useBinaryStandardStreams() {
#ifdef _WIN32
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace fabset::fabcfg
