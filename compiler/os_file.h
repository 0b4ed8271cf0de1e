// The few file operations the tool needs from the operating system. One
// implementation per platform: os_file_posix.cc and os_file_windows.cc.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace fabset::compiler::os {

// A file descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Opens an existing file for reading. Returns kNoHandle when it cannot be
// opened or is a directory. Pipes and devices are accepted.
Handle openForReading(const std::filesystem::path& path);

// What openForWriting found.
struct WriteTarget {
  bool regular = false;    // a regular file: its old bytes can be read back, its length cut
  std::uint64_t size = 0;  // its length when opened, for a regular file
};

// Opens a file for reading and writing at its first byte, creating it when
// missing, without emptying it. Returns kNoHandle when it cannot be opened.
Handle openForWriting(const std::filesystem::path& path, WriteTarget& target);

// Reads up to `size` bytes at the current position. Returns the count, 0 at
// the end, -1 on an error.
std::ptrdiff_t readSome(Handle file, char* buffer, std::size_t size);

// Writes all `size` bytes at the current position. Returns false on an error.
bool writeAll(Handle file, const char* data, std::size_t size);

// Moves the current position to `offset` from the start. Returns false on an error.
bool seekTo(Handle file, std::uint64_t offset);

// Cuts a regular file to `length` bytes. Returns false on an error.
bool truncateTo(Handle file, std::uint64_t length);

// Closes the file. Returns false when the system reports an error.
bool close(Handle file);

}  // namespace fabset::compiler::os
