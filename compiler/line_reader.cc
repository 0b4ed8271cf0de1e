#include "compiler/line_reader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textops/run_failure.h"

namespace fabset::compiler {

using textops::ExitStatus;
using textops::fail;

namespace {

constexpr std::size_t kChunkSize = 256 * 1024;
// Line feeds after the data read: the line-end search needs no bounds, and
// its 16-byte loads stay inside the buffer.
constexpr std::size_t kSentinel = 16;

// Returns the first CR or LF at or after `p`. One stands at the data's end.
const char* findLineEnd(const char* p) {
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  for (;; p += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int ends = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, lf)));
    if (ends != 0) return p + __builtin_ctz(static_cast<unsigned>(ends));
  }
#else
  while (*p != '\r' && *p != '\n') ++p;
  return p;
#endif
}

}  // namespace

void LineReader::open(const std::filesystem::path& path) {
  close();
  file_ = os::openForReading(path, identity_);
  if (file_ == os::kNoHandle) fail(ExitStatus::kSettingsUnreadable);
  // Not zero-filled: only the bytes read are ever looked at.
  if (!buffer_) buffer_.reset(new char[kChunkSize + kSentinel]);
  position_ = length_ = 0;
  afterCr_ = false;
  fill();
}

bool LineReader::fill() {
  if (position_ < length_) return true;
  const std::ptrdiff_t got = os::readSome(file_, buffer_.get(), kChunkSize);
  if (got < 0) fail(ExitStatus::kSettingsUnreadable);
  position_ = 0;
  length_ = static_cast<std::size_t>(got);
  std::memset(buffer_.get() + length_, '\n', kSentinel);
  return length_ > 0;
}

bool LineReader::atEnd() {
  if (!fill()) return true;
  if (afterCr_) {
    afterCr_ = false;
    if (buffer_[position_] == '\n') {
      ++position_;
      return !fill();
    }
  }
  return false;
}

std::string_view LineReader::readLine() {
  longLine_.clear();
  while (fill()) {
    const char* begin = buffer_.get() + position_;
    const char* end = buffer_.get() + length_;
    const char* stop = findLineEnd(begin);
    if (stop != end) {
      afterCr_ = *stop == '\r';
      position_ = static_cast<std::size_t>(stop - buffer_.get()) + 1;
      // Most lines lie within one read: hand out a view of the buffer.
      if (longLine_.empty()) return std::string_view(begin, static_cast<std::size_t>(stop - begin));
      longLine_.append(begin, stop);
      return longLine_;
    }
    longLine_.append(begin, end);
    position_ = length_;
  }
  return longLine_;
}

void LineReader::close() noexcept {
  if (file_ != os::kNoHandle) os::close(file_);
  file_ = os::kNoHandle;
}

}  // namespace fabset::compiler
