#include "compiler/line_reader.h"

#include <cstring>

#include "textops/run_failure.h"

namespace fabset::compiler {

using textops::ExitStatus;
using textops::fail;

namespace {

constexpr std::size_t kChunkSize = 256 * 1024;

// Returns the first CR or LF in [begin, end), or end.
const char* findLineEnd(const char* begin, const char* end) {
  const auto size = static_cast<std::size_t>(end - begin);
  const void* lf = std::memchr(begin, '\n', size);
  const char* stop = lf ? static_cast<const char*>(lf) : end;
  const void* cr = std::memchr(begin, '\r', static_cast<std::size_t>(stop - begin));
  return cr ? static_cast<const char*>(cr) : stop;
}

}  // namespace

void LineReader::open(const std::filesystem::path& path) {
  close();
  file_ = os::openForReading(path, identity_);
  if (file_ == os::kNoHandle) fail(ExitStatus::kSettingsUnreadable);
  buffer_.resize(kChunkSize);
  position_ = length_ = 0;
  afterCr_ = false;
  fill();
}

bool LineReader::fill() {
  if (position_ < length_) return true;
  const std::ptrdiff_t got = os::readSome(file_, buffer_.data(), buffer_.size());
  if (got < 0) fail(ExitStatus::kSettingsUnreadable);
  position_ = 0;
  length_ = static_cast<std::size_t>(got);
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
    const char* begin = buffer_.data() + position_;
    const char* end = buffer_.data() + length_;
    const char* stop = findLineEnd(begin, end);
    if (stop != end) {
      afterCr_ = *stop == '\r';
      position_ = static_cast<std::size_t>(stop - buffer_.data()) + 1;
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
