/*
 * Carries out the file operations with POSIX calls, keeping the descriptor in the Handle and
 * reporting failure by return value. Reads, writes and seeks on a handle share the one position
 * the system keeps for it, so a caller that reads old bytes back must seek before writing over
 * them.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "compiler/os_file.h"

namespace fabset::compiler::os {

namespace {

int fd(Handle file) { return static_cast<int>(file); }

}  // namespace

Handle openForReading(const std::filesystem::path& path) {
  int file;
  // A signal can interrupt the open before it completes; only that error is retried.
  do {
    file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (file < 0 && errno == EINTR);
  if (file < 0) return kNoHandle;
  // Opening a directory for reading succeeds here; reading it would not.
  struct stat info {};
  if (::fstat(file, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(file);
    return kNoHandle;
  }
  return file;
}

Handle openForWriting(const std::filesystem::path& path, WriteTarget& target) {
  target = WriteTarget{};
  int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (file < 0 && errno == EACCES) {
    // Write-only permission: the old bytes cannot be read, so replace them.
    file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // target keeps its defaults here, so even a regular file, now emptied, is reported as not
    // regular with size 0.
    return file < 0 ? kNoHandle : file;
  }
  if (file < 0) return kNoHandle;
  struct stat info {};
  if (::fstat(file, &info) != 0) {
    ::close(file);
    return kNoHandle;
  }
  target.regular = S_ISREG(info.st_mode);
  if (target.regular) target.size = static_cast<std::uint64_t>(info.st_size);
  return file;
}

std::ptrdiff_t readSome(Handle file, char* buffer, std::size_t size) {
  ssize_t got;
  do {
    got = ::read(fd(file), buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool writeAll(Handle file, const char* data, std::size_t size) {
  while (size > 0) {
    // The system may take fewer bytes than asked: if 4 of 10 go out, the next pass writes the
    // remaining 6 from data + 4.
    const ssize_t put = ::write(fd(file), data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool seekTo(Handle file, std::uint64_t offset) {
  return ::lseek(fd(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool truncateTo(Handle file, std::uint64_t length) {
  return ::ftruncate(fd(file), static_cast<off_t>(length)) == 0;
}

bool close(Handle file) { return ::close(fd(file)) == 0; }

}  // namespace fabset::compiler::os
