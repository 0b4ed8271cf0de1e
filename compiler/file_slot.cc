#include "compiler/file_slot.h"

#include "textops/run_failure.h"

namespace fabset::compiler {

using textops::ExitStatus;
using textops::fail;

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

}  // namespace

FileSlot::~FileSlot() { closeQuietly(); }

void FileSlot::open(const std::filesystem::path& path) {
  close();
  file_ = os::openForWriting(path, regular_);
  if (file_ == os::kNoHandle) fail(ExitStatus::kCannotCreate);
  offset_ = 0;
  buffer_.clear();
  buffer_.reserve(kBufferSize);
  // Start from an empty file: stale records of a longer earlier file must not
  // survive behind this run's.
  if (regular_ && !os::truncateTo(file_, 0)) {
    closeQuietly();
    fail(ExitStatus::kCannotCreate);
  }
}

void FileSlot::write(std::string_view bytes) {
  if (!isOpen()) fail(ExitStatus::kBadSettings);
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (!flushBuffer()) fail(ExitStatus::kWriteFailed);
    if (bytes.size() >= kBufferSize) {
      if (!putBytes(bytes.data(), bytes.size())) fail(ExitStatus::kWriteFailed);
      return;
    }
  }
  buffer_.append(bytes);
}

void FileSlot::writeByte(std::uint8_t byte) {
  const char c = static_cast<char>(byte);
  write(std::string_view(&c, 1));
}

bool FileSlot::flushBuffer() {
  if (buffer_.empty()) return true;
  const bool ok = putBytes(buffer_.data(), buffer_.size());
  buffer_.clear();
  return ok;
}

bool FileSlot::putBytes(const char* data, std::size_t size) {
  if (!os::writeAll(file_, data, size)) return false;
  offset_ += size;
  return true;
}

bool FileSlot::release() noexcept {
  if (!isOpen()) return true;
  bool ok = flushBuffer();
  if (!os::close(file_)) ok = false;
  file_ = os::kNoHandle;
  return ok;
}

void FileSlot::close() {
  if (!release()) fail(ExitStatus::kWriteFailed);
}

// The run has already failed when this is used; its first failure decides
// the status.
void FileSlot::closeQuietly() noexcept { release(); }

}  // namespace fabset::compiler
