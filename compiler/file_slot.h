// Output file slots: the current module's configuration file and the include
// file. Each slot owns at most one open file and closes it when it goes away.
//
// A regular file is not rewritten while the bytes written equal the bytes it
// already holds: a run that would leave a file exactly as it was leaves it
// untouched, modification time included, so the project's build sees no
// change. Other files (devices, say) are simply written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

  // Makes open() refuse the file at `input`, by any name: the run's own
  // settings file must never be overwritten by an output.
  void guard(std::filesystem::path input) { guarded_ = std::move(input); }

  // Closes any open file as close() does, then opens `path` for binary
  // writing from its first byte, creating it when missing. Throws RunFailure
  // (cannot create), also when `path` is the guarded file.
  void open(const std::filesystem::path& path);

  // Appends bytes. Throws RunFailure: bad settings when the slot is empty,
  // write failed when the system refuses the bytes.
  void write(std::string_view bytes);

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
  // Returns how many leading bytes of `data` the file already holds at the
  // current position, or -1 on a read error.
  std::ptrdiff_t matchingPrefix(const char* data, std::size_t size);
  bool release() noexcept;

  std::filesystem::path guarded_;
  os::Handle file_ = os::kNoHandle;
  os::WriteTarget target_;
  bool unchanged_ = false;    // every byte so far equals the file's own
  std::uint64_t offset_ = 0;  // bytes handed to the file since open()
  std::vector<char> buffer_;  // the bytes not yet handed to the file
  std::size_t buffered_ = 0;  // how many of them are in use
  std::string oldBytes_;      // read back for the comparison
};

}  // namespace fabset::compiler
