// Output file slots: the current module's configuration file and the include
// file. A slot writes one version of an output at a time, never at the
// output's own name: while the bytes written equal the file already there,
// nothing is written at all; from the first difference on they go to a
// temporary file, which the publisher moves over the output when the run
// ends. An output whose bytes stay the same is left untouched, modification
// time included, so the project's build sees no change.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "fileio/os_file.h"
#include "fileio/output_publisher.h"

namespace fabset::fileio {

class FileSlot {
 public:
  // Versions go to `publisher`, which must outlive the slot.
  explicit FileSlot(OutputPublisher& publisher) : publisher_(publisher) {}
  FileSlot(const FileSlot&) = delete;
  FileSlot& operator=(const FileSlot&) = delete;
  // Closes as closeQuietly() does.
  ~FileSlot();

  // Returns whether the slot holds an open file.
  bool isOpen() const { return open_; }

  // Closes any open version as close() does, then starts a new version of
  // the output at `path`, empty. Throws RunFailure (cannot create) when a
  // directory stands at that name, when it is the settings file, or when a
  // temporary file is needed and cannot be made.
  void open(const std::filesystem::path& path);

  // Appends bytes. Throws RunFailure: bad settings when the slot is empty,
  // write failed when the bytes cannot be compared or written.
  void write(std::string_view bytes) {
    // Most writes are a record or a line: they go into the buffer.
    if (open_ && bytes.size() <= kBufferSize - buffered_) {
      std::memcpy(buffer_.get() + buffered_, bytes.data(), bytes.size());
      buffered_ += bytes.size();
      return;
    }
    writeThrough(bytes);
  }

  // Appends a fixed number of bytes (a record), as write() does.
  template <std::size_t N>
  void write(const std::array<std::uint8_t, N>& bytes) {
    if (open_ && N <= kBufferSize - buffered_) {
      std::memcpy(buffer_.get() + buffered_, bytes.data(), N);
      buffered_ += N;
      return;
    }
    writeThrough(std::string_view(reinterpret_cast<const char*>(bytes.data()), N));
  }

  // Returns how many bytes were written since open().
  std::uint64_t size() const { return offset_ + buffered_; }

  // Finishes the version and hands it to the publisher: it holds exactly the
  // bytes written since open(). Does nothing when the slot is empty. The slot
  // is empty afterwards even when it throws RunFailure (write failed).
  void close();

  // Releases the open version without handing it to the publisher, which
  // removes its temporary file. Never throws.
  void closeQuietly() noexcept;

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  void writeThrough(std::string_view bytes);
  // Each returns false when the bytes cannot be compared or written.
  bool flushBuffer();
  bool putBytes(const char* data, std::size_t size);
  bool startTemporary();
  // Returns how many leading bytes of `data` the old file holds at the
  // current position, or -1 on a read error.
  std::ptrdiff_t matchingPrefix(const char* data, std::size_t size);
  void release() noexcept;

  OutputPublisher& publisher_;
  bool open_ = false;
  std::filesystem::path path_;
  os::ExistingFile old_;                // what stood at the name
  os::Handle oldFile_ = os::kNoHandle;  // it, open for comparing
  std::filesystem::path temporary_;     // the new bytes, once they differ
  os::Handle temporaryFile_ = os::kNoHandle;
  std::uint64_t temporaryLength_ = 0;  // bytes it held when reused
  bool unchanged_ = false;             // every byte so far equals the old file's
  std::uint64_t offset_ = 0;           // bytes compared or written since open()
  std::unique_ptr<char[]> buffer_;     // the bytes not yet compared or written
  std::size_t buffered_ = 0;           // how many of them are in use
  std::unique_ptr<char[]> oldBytes_;   // the old file's, read back to compare
};

}  // namespace fabset::fileio
