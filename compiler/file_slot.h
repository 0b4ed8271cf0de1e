// Output file slots: the current module's configuration file and the include
// file. Each slot owns at most one open file and closes it when it goes away.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "compiler/os_file.h"

namespace fabset::compiler {

class FileSlot {
 public:
  FileSlot() = default;
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;
  // Closes an open file, keeping what was written; errors are dropped here,
  // since a run that gets this far without close() has already failed.
  ~FileSlot();

  // Returns whether the slot holds an open file.
  bool isOpen() const { return file_ != os::kNoHandle; }

  // Closes any open file as close() does, then opens `path` for binary
  // writing from its first byte, creating it when missing. Throws RunFailure
  // (cannot create).
  void open(const std::filesystem::path& path);

  // Appends bytes. Throws RunFailure: bad settings when the slot is empty,
  // write failed when the system refuses the bytes.
  void write(std::string_view bytes);

  // Appends one byte; throws as write() does.
  void writeByte(std::uint8_t byte);

  // Writes out what is buffered and closes the file; the file then holds
  // exactly the bytes written since open(). Does nothing when the slot is
  // empty. The slot is empty afterwards even when it throws RunFailure (write
  // failed).
  void close();

  // Closes as close() does but drops any error. Never throws.
  void closeQuietly() noexcept;

 private:
  // Each returns false when the system refused the bytes.
  bool flushBuffer();
  bool putBytes(const char* data, std::size_t size);
  bool release() noexcept;

  os::Handle file_ = os::kNoHandle;
  bool regular_ = false;
  std::uint64_t offset_ = 0;  // bytes handed to the system since open()
  std::string buffer_;
};

}  // namespace fabset::compiler
