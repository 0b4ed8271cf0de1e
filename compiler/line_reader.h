// The settings file, read line by line in large chunks; it is never held in
// memory whole. A line ends at CR LF, at a lone CR or at a lone LF; every
// other byte is an ordinary character.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fileio/os_file.h"

namespace fabset::compiler {

// How a line handed out ended: at CR LF, a lone LF, a lone CR, not at all
// (the file's last line), or at a CR that was the last byte read, which the
// next read tells a lone CR from CR LF.
enum class LineEnd : unsigned char { kNone, kLf, kCrLf, kCr, kCrPending };

// Splits `text`, a settings file held whole (an editor's document), into
// its lines as LineReader reads them: at CR LF, a lone CR or a lone LF; the
// last line needs no terminator. The views point into `text`. Never throws
// but for lack of memory.
std::vector<std::string_view> splitLines(std::string_view text);

// Returns the offset in `text` where line `index` (0-based) starts, as
// splitLines() splits it, without splitting the lines before it; the size
// of `text` for the empty line after its last terminator, npos beyond it.
// Never throws.
std::size_t lineStartOffset(std::string_view text, std::size_t index);

// The line ends a text holds: its CRs, its LFs, and the CRs among them
// right before an LF. Its lines end at cr + lf - crLf terminators.
struct LineEndCounts {
  std::uint64_t cr = 0, lf = 0, crLf = 0;
};

// Adds the line ends of the `size` bytes at `data` to `counts`, sixteen
// bytes a step where SSE2 is there; `crBefore` tells that the byte before
// them was a CR, which an LF first pairs with. Never throws.
void countLineEnds(const char* data, std::size_t size, bool crBefore, LineEndCounts& counts);

// Returns the terminator that ends `line`, a line of `text` as splitLines()
// gives it: "\r\n", "\n", "\r", or "" for a last line without one. Never
// throws.
inline std::string_view terminatorAfter(std::string_view text, std::string_view line) {
  const std::size_t after = static_cast<std::size_t>(line.data() - text.data()) + line.size();
  if (after >= text.size()) return {};
  if (text[after] == '\n') return "\n";
  return after + 1 < text.size() && text[after + 1] == '\n' ? "\r\n" : "\r";
}

// How the line whose terminator ends just before `lineEnd` (the bytes
// from `begin` on, `lineEnd` past it) ended: CR LF, a lone LF or a lone CR.
inline LineEnd lineEndOf(const char* begin, std::size_t lineEnd) {
  if (begin[lineEnd - 1] == '\r') return LineEnd::kCr;
  return lineEnd >= 2 && begin[lineEnd - 2] == '\r' ? LineEnd::kCrLf : LineEnd::kLf;
}

// Returns the length of the terminator of a line that ended as `end`; a CR
// whose next byte is not read yet counts one. Never throws.
inline std::size_t terminatorLength(LineEnd end) {
  return end == LineEnd::kCrLf ? 2 : end == LineEnd::kNone ? 0 : 1;
}

class LineReader {
 public:
  // Bytes that may be read after the end of any line handed out, so that a
  // parser can read ahead in whole words: a CR or LF first, then any bytes.
  static constexpr std::size_t kReadAhead = 64;

  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { close(); }

  // Opens `path` and reads its first block, so that a file that opens but
  // cannot be read fails here. Throws RunFailure (settings unreadable) when it
  // does not exist, cannot be read or is a directory.
  void open(const std::filesystem::path& path);

  // Reads the open file `file` from its current position, as open() reads
  // a file it opened, and closes it with the reader. Throws RunFailure
  // (settings unreadable) when it cannot be read.
  void adopt(fileio::os::Handle file);

  // Opens standard input, as open() opens a file. Throws RunFailure
  // (settings unreadable) when there is none or it cannot be read.
  void openStandardInput();

  // Reads the lines of `text` instead of a file; `text` must outlive the
  // reader's use. Never throws but for lack of memory.
  void openText(std::string_view text);

  // Returns which file open() opened (unknown for a pipe, say).
  const fileio::os::FileIdentity& identity() const { return identity_; }

  // Sets `line` to the next line, without its terminator, and returns true;
  // returns false when no line is left. The view is valid until the next
  // call. Throws RunFailure (settings unreadable) when reading fails.
  bool nextLine(std::string_view& line) {
    // Nearly every line lies in the buffer with its whole terminator.
    if (position_ < length_ && !afterCr_) {
      const char* begin = buffer_.get() + position_;
      const char* stop = findLineEnd(begin);
      if (stop + 1 < buffer_.get() + length_ || (stop < buffer_.get() + length_ && *stop == '\n')) {
        const bool crLf = stop[0] == '\r' && stop[1] == '\n';
        position_ = static_cast<std::size_t>(stop - buffer_.get()) + 1 + crLf;
        line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
        previousEnd_ = lastEnd_;
        lastEnd_ = crLf ? LineEnd::kCrLf : stop[0] == '\n' ? LineEnd::kLf : LineEnd::kCr;
        return true;
      }
    }
    return nextLineAcrossReads(line);
  }

  // Returns how the line nextLine() handed out last ended; kCrPending while
  // the next read has not told. Never throws.
  LineEnd lastEnd() const { return lastEnd_; }

  // Returns how the line before that one ended, told for certain; kNone
  // before the second line. After nextLine() returned false, the last
  // line's end. Never throws.
  LineEnd previousEnd() const { return previousEnd_; }

  // For a parser that takes whole lines itself, as they stand in the file:
  // the bytes not yet handed out, all of them the file's, and how many. None
  // while a line handed out ended at a CR that was the last byte read (an
  // LF next belongs to it): nextLine() then takes over. kReadAhead bytes
  // may be read past them.
  const char* unread() const { return buffer_.get() + position_; }
  std::size_t unreadLength() const { return afterCr_ ? 0 : length_ - position_; }

  // Takes `count` of the unread bytes, whole lines with their terminators,
  // as handed out. Never throws.
  void skip(std::size_t count) { position_ += count; }
  // The same, for a parser whose observer asks how the lines ended: the
  // last line taken ended `last`, which lastEnd() then returns, and the
  // next line's previousEnd(). previousEnd() tells nothing until then.
  void skipLines(std::size_t count, LineEnd last) {
    position_ += count;
    lastEnd_ = last;
    previousEnd_ = LineEnd::kNone;
  }

  // Closes the file, if open. Never throws.
  void close() noexcept;

 private:
  // Returns the first CR or LF at or after `p`: one stands after the data.
  static const char* findLineEnd(const char* p) {
#if defined(__SSE2__)
    // 32 bytes a step: most lines end within the first.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const auto ends = [&](const char* at) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      return static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf))));
    };
    for (;; p += 32) {
      const unsigned found = ends(p) | ends(p + 16) << 16;
      if (found != 0) return p + __builtin_ctz(found);
    }
#else
    while (*p != '\r' && *p != '\n') ++p;
    return p;
#endif
  }

  // The rest of nextLine: a line or terminator that runs past the data read.
  bool nextLineAcrossReads(std::string_view& line);
  // Returns false at the end of the file.
  bool fill();

  fileio::os::Handle file_ = fileio::os::kNoHandle;
  std::string_view text_;  // what openText() gave, not yet read
  fileio::os::FileIdentity identity_;
  std::unique_ptr<char[]> buffer_;  // the data read, then line feeds
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool afterCr_ = false;  // the last line ended at a CR; an LF next belongs to it
  LineEnd lastEnd_ = LineEnd::kNone;
  LineEnd previousEnd_ = LineEnd::kNone;
  std::string longLine_;  // a line that spans two reads, then kReadAhead bytes
};

}  // namespace fabset::compiler
