/*
 * Opens, reads, writes, seeks, cuts and closes files through Win32 calls, behind a Handle that
 * callers pass back in. native and wrap convert between the two handle types, and a failed open
 * comes out as kNoHandle. On a disk file, reads and writes start at the file pointer kept with the
 * handle, so seekTo and truncateTo decide where the next one lands.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "compiler/os_file.h"

namespace fabset::compiler::os {

namespace {

HANDLE native(Handle file) { return reinterpret_cast<HANDLE>(file); }

Handle wrap(HANDLE file) {
  return file == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(file);
}

// One call moves at most this much, well inside a DWORD.
constexpr std::size_t kMaxTransfer = 1u << 30;

}  // namespace

Handle openForReading(const std::filesystem::path& path) {
  // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS.
  return wrap(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

Handle openForWriting(const std::filesystem::path& path, WriteTarget& target) {
  // Reset first, so a failed open, the write-only path or a pipe leaves nothing from an earlier
  // call.
  target = WriteTarget{};
  // OPEN_ALWAYS keeps an existing file's bytes, so shorter new contents need truncateTo to drop
  // the old tail.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_ACCESS_DENIED) {
    // Write-only access: the old bytes cannot be read, so replace them.
    return wrap(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (file == INVALID_HANDLE_VALUE) return kNoHandle;
  LARGE_INTEGER size{};
  if (::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size)) {
    target.regular = true;
    target.size = static_cast<std::uint64_t>(size.QuadPart);
  }
  return wrap(file);
}

// Returns the bytes read, possibly fewer than asked, 0 at the end, or -1 on failure.
std::ptrdiff_t readSome(Handle file, char* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
  if (!::ReadFile(native(file), buffer, want, &got, nullptr)) {
    // The writer of a pipe closed its end: that is the end of the file.
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool writeAll(Handle file, const char* data, std::size_t size) {
  // 2.5 GiB takes at least three calls: 1, 1 and 0.5 GiB. Size 0 succeeds without any.
  while (size > 0) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    if (!::WriteFile(native(file), data, want, &put, nullptr) || put == 0) return false;
    data += put;
    size -= put;
  }
  return true;
}

bool seekTo(Handle file, std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(native(file), to, nullptr, FILE_BEGIN) != 0;
}

bool truncateTo(Handle file, std::uint64_t length) {
  // SetEndOfFile cuts at the file pointer, so the seek must come first; the pointer stays at
  // length.
  return seekTo(file, length) && ::SetEndOfFile(native(file)) != 0;
}

bool close(Handle file) { return ::CloseHandle(native(file)) != 0; }

}  // namespace fabset::compiler::os
