#include "fabcfg/lsp_transport.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace fabset::fabcfg {

namespace {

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

MessageReader::MessageReader(std::FILE* in) : fd_(fileno(in)) {}

bool MessageReader::fill() {
  at_ = end_ = 0;
  for (;;) {
#ifdef _WIN32
    const int got = ::_read(fd_, buffer_, sizeof buffer_);
#else
    const ssize_t got = ::read(fd_, buffer_, sizeof buffer_);
    if (got < 0 && errno == EINTR) continue;
#endif
    if (got <= 0) return false;
    end_ = static_cast<std::size_t>(got);
    return true;
  }
}

bool MessageReader::waiting() {
  if (at_ < end_) return true;
#ifdef _WIN32
  // A pipe tells how much is in it; anything else is taken for empty.
  DWORD available = 0;
  const HANDLE pipe = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
  return ::GetFileType(pipe) == FILE_TYPE_PIPE &&
         ::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0;
#else
  pollfd input{fd_, POLLIN, 0};
  return ::poll(&input, 1, 0) > 0 && (input.revents & POLLIN) != 0;
#endif
}

bool MessageReader::readHeaderLine(std::string& line) {
  line.clear();
  for (;;) {
    const int c = next();
    if (c < 0) return !line.empty();
    if (c == '\n') break;
    // A header line has no business being long: the rest is dropped.
    if (line.size() < 1024) line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

ReadResult MessageReader::read(std::string& body) {
  std::string line;
  long long length = -1;
  bool any = false;
  while (readHeaderLine(line)) {
    if (line.empty()) {
      if (!any) continue;  // blank lines between messages
      break;
    }
    any = true;
    if (startsWithNoCase(line, "content-length:")) {
      char* end = nullptr;
      const long long value = std::strtoll(line.c_str() + 15, &end, 10);
      length = end != line.c_str() + 15 && value >= 0 ? value : -1;
    }
  }
  if (!any) return ReadResult::kEnd;
  if (length < 0) return ReadResult::kBadHeader;
  body.clear();
  const bool tooLarge = static_cast<unsigned long long>(length) > kLargestMessage;
  if (!tooLarge) body.reserve(static_cast<std::size_t>(length));
  for (long long left = length; left > 0;) {
    if (at_ == end_ && !fill()) return ReadResult::kEnd;
    const std::size_t part = std::min<std::size_t>(end_ - at_, static_cast<std::size_t>(left));
    if (!tooLarge) body.append(buffer_ + at_, part);
    at_ += part;
    left -= static_cast<long long>(part);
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
