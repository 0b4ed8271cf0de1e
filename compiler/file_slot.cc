/*
 * Keeps one output file open at a time and leaves its contents untouched for as long as the new
 * bytes equal the old. Small writes gather in a 64 KiB buffer; putBytes() compares what it is
 * given with the existing file until the first difference and writes from there on. offset_ counts
 * the bytes compared or written so far, which tells release() where the file must end.
 */
#include "compiler/file_slot.h"

#include <algorithm>
#include <cstring>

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
  std::error_code unrelated;
  // Tested before opening, so the guarded file is not opened for writing here. A comparison that
  // fails counts as a different file.
  if (!guarded_.empty() && std::filesystem::equivalent(path, guarded_, unrelated)) {
    fail(ExitStatus::kCannotCreate);
  }
  file_ = os::openForWriting(path, target_);
  if (file_ == os::kNoHandle) fail(ExitStatus::kCannotCreate);
  unchanged_ = target_.regular;
  offset_ = 0;
  buffer_.resize(kBufferSize);
  buffered_ = 0;
  oldBytes_.reserve(kBufferSize);  // release() must not allocate
}

void FileSlot::write(std::string_view bytes) {
  if (!isOpen()) fail(ExitStatus::kBadSettings);
  // With 65000 bytes held, 536 are free, so a write of 1000 flushes first. Flushing before a large
  // direct write keeps the bytes in order.
  if (bytes.size() > kBufferSize - buffered_) {
    if (!flushBuffer()) fail(ExitStatus::kWriteFailed);
    if (bytes.size() >= kBufferSize) {
      if (!putBytes(bytes.data(), bytes.size())) fail(ExitStatus::kWriteFailed);
      return;
    }
  }
  if (!bytes.empty()) std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
  buffered_ += bytes.size();
}

bool FileSlot::flushBuffer() {
  if (buffered_ == 0) return true;
  const bool ok = putBytes(buffer_.data(), buffered_);
  buffered_ = 0;
  return ok;
}

bool FileSlot::putBytes(const char* data, std::size_t size) {
  if (unchanged_) {
    const std::ptrdiff_t same = matchingPrefix(data, size);
    if (same < 0) return false;
    if (static_cast<std::size_t>(same) == size) {
      offset_ += size;
      return true;
    }
    // The first differing byte: from here on the file is written.
    unchanged_ = false;
    offset_ += static_cast<std::size_t>(same);
    data += same;
    size -= static_cast<std::size_t>(same);
    // The comparison may have read past the difference. If the old bytes are "abcd" and the new
    // "abXd", writing must resume at offset 2.
    if (!os::seekTo(file_, offset_)) return false;
  }
  if (!os::writeAll(file_, data, size)) return false;
  offset_ += size;
  return true;
}

std::ptrdiff_t FileSlot::matchingPrefix(const char* data, std::size_t size) {
  std::size_t same = 0;
  while (same < size && offset_ + same < target_.size) {
    const std::size_t want = std::min(size - same, kBufferSize);
    // Never above the capacity open() reserved, so no allocation happens when release() gets here.
    oldBytes_.resize(want);
    const std::ptrdiff_t got = os::readSome(file_, oldBytes_.data(), want);
    if (got < 0) return -1;
    if (got == 0) break;
    const auto count = static_cast<std::size_t>(got);
    const auto differ =
        std::mismatch(data + same, data + same + count, oldBytes_.data()).first - (data + same);
    same += static_cast<std::size_t>(differ);
    if (static_cast<std::size_t>(differ) < count) break;
  }
  return static_cast<std::ptrdiff_t>(same);
}

bool FileSlot::release() noexcept {
  if (!isOpen()) return true;
  bool ok = flushBuffer();
  // Cut what an earlier, longer file left behind this run's bytes.
  if (ok && target_.regular && target_.size > offset_) ok = os::truncateTo(file_, offset_);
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
