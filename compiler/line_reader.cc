#include "compiler/line_reader.h"

#include <algorithm>

#include "textops/run_failure.h"

namespace fabset::compiler {

using textops::ExitStatus;
using textops::fail;

namespace {

constexpr std::size_t kChunkSize = 256 * 1024;

bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

void LineReader::open(const std::filesystem::path& path) {
  close();
  file_ = os::openForReading(path);
  if (file_ == os::kNoHandle) fail(ExitStatus::kSettingsUnreadable);
  buffer_.resize(kChunkSize);
  position_ = length_ = 0;
  afterCr_ = false;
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

void LineReader::readLine(std::string& line) {
  line.clear();
  while (fill()) {
    const char* begin = buffer_.data() + position_;
    const char* end = buffer_.data() + length_;
    const char* stop = std::find_if(begin, end, isLineEnd);
    line.append(begin, stop);
    if (stop != end) {
      afterCr_ = *stop == '\r';
      position_ = static_cast<std::size_t>(stop - buffer_.data()) + 1;
      return;
    }
    position_ = length_;
  }
}

void LineReader::close() noexcept {
  if (file_ != os::kNoHandle) os::close(file_);
  file_ = os::kNoHandle;
}

}  // namespace fabset::compiler
