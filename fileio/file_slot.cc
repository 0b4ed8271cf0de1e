#include "fileio/file_slot.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "textops/run_failure.h"

namespace fabset::fileio {

using textops::ExitStatus;
using textops::fail;

FileSlot::~FileSlot() { closeQuietly(); }

void FileSlot::open(const std::filesystem::path& path) {
  close();
  path_ = path;
  // Looked up by its name: absent, there is nothing to compare. A detached
  // run takes every output for absent and touches no name.
  old_ = os::ExistingFile{};
  oldFile_ = publisher_.detached() ? os::kNoHandle : os::openExisting(path, old_);
  // What stands at the name must be known: an error that tells nothing of
  // it (EIO, no file handle left) is never taken for a name that may simply
  // be replaced, which could be the settings file itself.
  if (old_.kind == os::ExistingFile::Kind::kUnknown) {
    release();
    fail(ExitStatus::kWriteFailed);
  }
  // A directory cannot be replaced by a file, and the settings file must
  // never be replaced by an output (fab-set fab9021.inc would destroy it).
  if (old_.kind == os::ExistingFile::Kind::kDirectory || publisher_.isSettingsFile(old_.identity)) {
    release();
    fail(ExitStatus::kCannotCreate);
  }
  // Only a regular file is compared; a link, FIFO or device is replaced.
  unchanged_ = oldFile_ != os::kNoHandle;
  offset_ = 0;
  buffered_ = 0;
  // Not zero-filled: only the bytes written or read are looked at.
  if (!buffer_) buffer_.reset(new char[kBufferSize]);
  if (!oldBytes_ && unchanged_) oldBytes_.reset(new char[kBufferSize]);
  open_ = true;
}

void FileSlot::writeThrough(std::string_view bytes) {
  if (!open_) fail(ExitStatus::kBadSettings);
  if (!flushBuffer()) fail(ExitStatus::kWriteFailed);
  if (bytes.size() >= kBufferSize) {
    if (!putBytes(bytes.data(), bytes.size())) fail(ExitStatus::kWriteFailed);
    return;
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  buffered_ = bytes.size();
}

bool FileSlot::flushBuffer() {
  if (buffered_ == 0) return true;
  const bool ok = putBytes(buffer_.get(), buffered_);
  buffered_ = 0;
  return ok;
}

// Steps 3 and 4 of the publish procedure (output_publisher.h): compare while
// the bytes match, write a temporary file from the first difference on.
bool FileSlot::putBytes(const char* data, std::size_t size) {
  if (unchanged_) {
    const std::ptrdiff_t same = matchingPrefix(data, size);
    if (same < 0) return false;
    if (static_cast<std::size_t>(same) == size) {
      offset_ += size;
      return true;
    }
    // The first difference: the version is written from here on.
    unchanged_ = false;
  }
  // A dry run only counts the bytes.
  if (publisher_.dryRun()) {
    offset_ += size;
    return true;
  }
  if (temporaryFile_ == os::kNoHandle && !startTemporary()) return false;
  if (!os::writeAll(temporaryFile_, data, size)) return false;
  offset_ += size;
  return true;
}

// Creates the version's temporary file, holding the `offset_` bytes compared
// so far, which equal the old file's first bytes.
bool FileSlot::startTemporary() {
  temporaryFile_ = publisher_.createTemporary(temporary_, temporaryLength_, path_);
  if (offset_ == 0) return true;
  if (!os::seekTo(oldFile_, 0)) return false;
  for (std::uint64_t copied = 0; copied < offset_;) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(offset_ - copied, kBufferSize));
    const std::ptrdiff_t got = os::readSome(oldFile_, oldBytes_.get(), want);
    if (got <= 0 || !os::writeAll(temporaryFile_, oldBytes_.get(), static_cast<std::size_t>(got))) {
      return false;
    }
    copied += static_cast<std::uint64_t>(got);
  }
  return true;
}

std::ptrdiff_t FileSlot::matchingPrefix(const char* data, std::size_t size) {
  std::size_t same = 0;
  while (same < size && offset_ + same < old_.size) {
    const std::size_t want = std::min(size - same, kBufferSize);
    const std::ptrdiff_t got = os::readSome(oldFile_, oldBytes_.get(), want);
    if (got < 0) return -1;
    if (got == 0) break;
    const auto count = static_cast<std::size_t>(got);
    // Nearly always the bytes are all the same: memcmp tells that fastest.
    if (std::memcmp(data + same, oldBytes_.get(), count) == 0) {
      same += count;
      continue;
    }
    same += static_cast<std::size_t>(
        std::mismatch(data + same, data + same + count, oldBytes_.get()).first - (data + same));
    break;
  }
  return static_cast<std::ptrdiff_t>(same);
}

void FileSlot::close() {
  if (!open_) return;
  bool ok = false;
  try {
    ok = flushBuffer();
    // A version shorter than the old file, or a new empty one, still needs
    // its file.
    if (ok && unchanged_ && offset_ != old_.size) unchanged_ = false;
    if (ok && !unchanged_ && temporaryFile_ == os::kNoHandle && !publisher_.dryRun()) {
      ok = startTemporary();
    }
  } catch (...) {
    release();
    throw;
  }
  // An unnamed file stays open: closing it would discard it.
  os::Handle unnamed = os::kNoHandle;
  if (ok && temporaryFile_ != os::kNoHandle) {
    // A reused file may hold more than this version.
    if (temporaryLength_ > offset_) ok = os::truncateTo(temporaryFile_, offset_);
    if (!temporary_.empty()) {
      ok = os::close(std::exchange(temporaryFile_, os::kNoHandle)) && ok;
    } else if (ok) {
      unnamed = std::exchange(temporaryFile_, os::kNoHandle);
    }
  }
  if (ok) {
    publisher_.stage(path_, std::move(temporary_), unnamed, offset_,
                     old_.kind != os::ExistingFile::Kind::kAbsent, !unchanged_);
  }
  release();
  if (!ok) fail(ExitStatus::kWriteFailed);
}

void FileSlot::closeQuietly() noexcept { release(); }

void FileSlot::release() noexcept {
  if (oldFile_ != os::kNoHandle) os::close(std::exchange(oldFile_, os::kNoHandle));
  if (temporaryFile_ != os::kNoHandle) os::close(std::exchange(temporaryFile_, os::kNoHandle));
  temporary_.clear();
  buffered_ = 0;
  open_ = false;
}

}  // namespace fabset::fileio
