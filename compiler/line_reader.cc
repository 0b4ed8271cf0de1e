/*
 * Gives out the lines of a file, an adopted handle, standard input or text in memory, taking CR,
 * LF and CR LF as line ends. Each opening method closes the former source, resets the shared
 * buffer and state, and calls fill() for the first chunk. nextLineAcrossReads() then takes lines
 * from the buffer, calling fill() again whenever position_ reaches length_, and carries a CR at a
 * chunk's end over to its next call. The free functions do related work on bytes already in
 * memory.
 */
#include "compiler/line_reader.h"

#include <algorithm>
#include <cstring>

#include "textops/run_failure.h"

namespace fabset::compiler {

using textops::ExitStatus;
using textops::fail;

namespace {

constexpr std::size_t kChunkSize = 64 * 1024;

}  // namespace

// The views point into `text`, which must outlive them. A terminator at the very end adds no empty
// line: "a\r\n\r\nb\n" gives "a", "" and "b".
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// `index` counts from 0. The result is npos when the text has fewer than `index` terminators, and
// the text's size when the last of them ends it.
std::size_t lineStartOffset(std::string_view text, std::size_t index) {
  // The next LF and the next CR, each looked for by memchr only when the
  // scan has passed the last one found: most files have one kind alone.
  const char* const data = text.data();
  const std::size_t size = text.size();
  const auto next = [&](char c, std::size_t from) {
    const void* found = from < size ? std::memchr(data + from, c, size - from) : nullptr;
    return found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : size;
  };
  std::size_t start = 0, lf = next('\n', 0), cr = next('\r', 0);
  for (std::size_t line = 0; line < index; ++line) {
    const std::size_t end = std::min(lf, cr);
    if (end >= size) return std::string_view::npos;
    // For "a\r\nb", cr is 1 and lf is 2, so the next line starts at 3. The test `lf < size` is for
    // a CR as the last byte: lf is then size, which equals end + 1 though no LF is there.
    start = end + 1 + (end == cr && lf == end + 1 && lf < size);
    if (lf < start) lf = next('\n', start);
    if (cr < start) cr = next('\r', start);
  }
  return start;
}

void LineReader::open(const std::filesystem::path& path) {
  close();
  file_ = fileio::os::openForReading(path, identity_);
  if (file_ == fileio::os::kNoHandle) fail(ExitStatus::kSettingsUnreadable);
  // Not zero-filled: only the bytes read are ever looked at.
  if (!buffer_) buffer_.reset(new char[kChunkSize + kReadAhead]);
  // Marks the buffer as used up; otherwise fill() would return early and serve bytes of the former
  // source.
  position_ = length_ = 0;
  afterCr_ = false;
  fill();
}

// Adds to `counts`; a CR LF raises all three of its numbers. `crBefore` tells that the byte before
// `data` was a CR, so a pair split between two calls is counted by the second.
void countLineEnds(const char* data, std::size_t size, bool crBefore, LineEndCounts& counts) {
  if (size == 0) return;
  counts.crLf += crBefore && data[0] == '\n';
  std::size_t i = 0;
#if defined(__SSE2__)
  // Counted in byte lanes (a match is -1), summed before any can overflow.
  while (i + 17 <= size) {
    __m128i crs = _mm_setzero_si128(), lfs = crs, pairs = crs;
    for (int step = 0; step < 255 && i + 17 <= size; ++step, i += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 1));
      const __m128i cr = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'));
      crs = _mm_sub_epi8(crs, cr);
      lfs = _mm_sub_epi8(lfs, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
      pairs = _mm_sub_epi8(pairs, _mm_and_si128(cr, _mm_cmpeq_epi8(next, _mm_set1_epi8('\n'))));
    }
    const auto sum = [](__m128i lanes) {
      // Adds eight lanes into each 64-bit half, at most 8 * 255 = 2040, so the low 32 bits hold
      // the whole sum.
      const __m128i halves = _mm_sad_epu8(lanes, _mm_setzero_si128());
      return static_cast<std::uint64_t>(_mm_cvtsi128_si32(halves)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
    };
    counts.cr += sum(crs);
    counts.lf += sum(lfs);
    counts.crLf += sum(pairs);
  }
#endif
  for (; i < size; ++i) {
    counts.cr += data[i] == '\r';
    counts.lf += data[i] == '\n';
    counts.crLf += data[i] == '\r' && i + 1 < size && data[i + 1] == '\n';
  }
}

// Takes over `file`: close() will close it.
void LineReader::adopt(fileio::os::Handle file) {
  close();
  file_ = file;
  identity_ = fileio::os::FileIdentity{};
  if (!buffer_) buffer_.reset(new char[kChunkSize + kReadAhead]);
  position_ = length_ = 0;
  afterCr_ = false;
  fill();
}

void LineReader::openStandardInput() {
  close();
  file_ = fileio::os::openStandardInput(identity_);
  if (file_ == fileio::os::kNoHandle) fail(ExitStatus::kSettingsUnreadable);
  if (!buffer_) buffer_.reset(new char[kChunkSize + kReadAhead]);
  position_ = length_ = 0;
  afterCr_ = false;
  fill();
}

// Keeps only a view, so `text` must stay alive until it is read. close() leaves file_ without a
// handle, which makes fill() take the memory branch.
void LineReader::openText(std::string_view text) {
  close();
  identity_ = fileio::os::FileIdentity{};
  if (!buffer_) buffer_.reset(new char[kChunkSize + kReadAhead]);
  position_ = length_ = 0;
  afterCr_ = false;
  text_ = text;
  fill();
}

// Does nothing while unread bytes remain. Otherwise it overwrites the buffer, which ends the life
// of any line view into it; false means the end of the input.
bool LineReader::fill() {
  if (position_ < length_) return true;
  std::ptrdiff_t got = 0;
  if (file_ != fileio::os::kNoHandle) {
    got = fileio::os::readSome(file_, buffer_.get(), kChunkSize);
  } else {
    // Text given in memory goes through the same buffer as a file's bytes.
    const std::size_t size = std::min(text_.size(), kChunkSize);
    std::memcpy(buffer_.get(), text_.data(), size);
    text_.remove_prefix(size);
    got = static_cast<std::ptrdiff_t>(size);
  }
  if (got < 0) fail(ExitStatus::kSettingsUnreadable);
  position_ = 0;
  length_ = static_cast<std::size_t>(got);
  // Line feeds after the data: the line-end search needs no bounds, and
  // reading ahead stays inside the buffer.
  std::memset(buffer_.get() + length_, '\n', kReadAhead);
  return length_ > 0;
}

// The line is a view into buffer_ or longLine_, good only until the next call. previousEnd_
// receives the end of the line before, settled here if it was still pending.
bool LineReader::nextLineAcrossReads(std::string_view& line) {
  // An LF that follows a CR at the end of the last read belongs to it.
  previousEnd_ = lastEnd_;
  if (!fill()) {
    if (afterCr_) previousEnd_ = LineEnd::kCr;
    afterCr_ = false;
    lastEnd_ = LineEnd::kNone;
    return false;
  }
  if (afterCr_) {
    afterCr_ = false;
    previousEnd_ = LineEnd::kCr;
    // With "a\r" ending one chunk and "\nb" starting the next, the LF is skipped and the next line
    // is "b", with no empty line between.
    if (buffer_[position_] == '\n') {
      previousEnd_ = LineEnd::kCrLf;
      ++position_;
      if (!fill()) {
        lastEnd_ = LineEnd::kNone;
        return false;
      }
    }
  }
  longLine_.clear();
  bool spans = false;
  lastEnd_ = LineEnd::kNone;  // unless a terminator is found: the file's last line
  while (fill()) {
    const char* begin = buffer_.get() + position_;
    const char* end = buffer_.get() + length_;
    const char* stop = findLineEnd(begin);
    // Stopping at `end` means the search met the line feed placed after the data, not a real
    // terminator.
    if (stop != end) {
      position_ = static_cast<std::size_t>(stop - buffer_.get()) + 1;
      lastEnd_ = LineEnd::kLf;
      if (*stop == '\r') {
        if (stop + 1 < end) {
          lastEnd_ = stop[1] == '\n' ? LineEnd::kCrLf : LineEnd::kCr;
          position_ += stop[1] == '\n';
        } else {
          // Whether an LF follows is known only after another read, which would overwrite the line
          // about to be returned, so the question is left to the next call.
          lastEnd_ = LineEnd::kCrPending;
          afterCr_ = true;
        }
      }
      if (!spans) {
        line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
        return true;
      }
      longLine_.append(begin, stop);
      break;
    }
    // Saved before the next fill() reuses the buffer.
    longLine_.append(begin, end);
    spans = true;
    position_ = length_;
  }
  const std::size_t size = longLine_.size();
  // Gives a joined line the same line feeds after it as the buffer has. The view is made
  // afterwards because appending may move the string.
  longLine_.append(kReadAhead, '\n');
  line = std::string_view(longLine_.data(), size);
  return true;
}

// Can be called repeatedly, since the handle is cleared. The buffer is kept for the next source.
void LineReader::close() noexcept {
  if (file_ != fileio::os::kNoHandle) fileio::os::close(file_);
  file_ = fileio::os::kNoHandle;
  text_ = {};
}

}  // namespace fabset::compiler
