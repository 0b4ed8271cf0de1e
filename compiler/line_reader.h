// The settings file, read line by line in large chunks; it is never held in
// memory whole. A line ends at CR LF, at a lone CR or at a lone LF; every
// other byte is an ordinary character.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "compiler/os_file.h"

namespace fabset::compiler {

class LineReader {
 public:
  LineReader() = default;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader() { close(); }

  // Opens `path` and reads its first block, so that a file that opens but
  // cannot be read fails here. Throws RunFailure (settings unreadable) when it
  // does not exist, cannot be read or is a directory.
  void open(const std::filesystem::path& path);

  // Returns which file open() opened (unknown for a pipe, say).
  const os::FileIdentity& identity() const { return identity_; }

  // Returns whether no line is left. Throws RunFailure (settings unreadable)
  // when reading fails.
  bool atEnd();

  // Returns the next line, without its terminator; the view is valid until
  // the next call. Call only after atEnd() returned false. Throws as atEnd()
  // does.
  std::string_view readLine();

  // Closes the file, if open. Never throws.
  void close() noexcept;

 private:
  // Returns false at the end of the file.
  bool fill();

  os::Handle file_ = os::kNoHandle;
  os::FileIdentity identity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool afterCr_ = false;  // the last line ended at a CR; an LF next belongs to it
  std::string longLine_;  // a line that spans two reads
};

}  // namespace fabset::compiler
