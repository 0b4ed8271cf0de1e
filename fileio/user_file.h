// A user's file read or replaced whole by a fab-cfg command (format's
// settings file, the outputs diff and dump read), by the same rules as
// fab-set's outputs: no link or FIFO followed where the tool picked the
// name, never a wait on a FIFO or device, the size known before the first
// byte is read; a new version written to a file no name of which was ever
// taken, given the old file's mode and owner on the open file, and moved
// over the name in one step.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fileio/os_file.h"
#include "textops/run_failure.h"

namespace fabset::fileio {

// Returns why `found`, what stands at a name, is no file to read, for a
// message ("it is a symbolic link", "it is a directory", ...); "" for a
// regular file.
std::string whyNotRegular(const os::ExistingFile& found);

// Opens the regular file at `path` for reading: a link there is not
// followed unless `followLinks` (a name the user gave), a FIFO or device is
// never waited on, and `found` tells what stands there and its size.
// Returns the handle, or kNoHandle with `why` set ("cannot open: No such
// file or directory", "it is a FIFO or a device", ...). Never throws but
// for lack of memory.
os::Handle openUserFile(const std::filesystem::path& path, bool followLinks,
                        os::ExistingFile& found, std::string& why);

// Reads `size` bytes from the start of the open file `file` into `into`,
// which has room for them, and closes the file. Returns false when a read
// fails, or the file holds fewer or more bytes than `size` (it changed
// since its size was told). Never throws.
bool readExactly(os::Handle file, char* into, std::uint64_t size);

// Reads the regular file at `path` whole into `bytes`, opened as
// openUserFile() opens it, when it holds at most `largest` bytes: a larger
// one is refused before a byte of it is read. Returns kSuccess, or
// kSettingsUnreadable with `why`. Never throws but for lack of memory.
textops::ExitStatus readUserFile(const std::filesystem::path& path, bool followLinks,
                                 std::uint64_t largest, os::ExistingFile& found,
                                 std::string& bytes, std::string& why);

// A new version of a user's regular file, replacing it in one step: until
// commit() the file stays as it was, and a process killed meanwhile leaves
// it so (and, where the file system has files without a name, nothing
// else; otherwise a temporary file beside it, named
// ".fab-cfg.tmp-<name>-<n>.tmp").
class FileReplacement {
 public:
  FileReplacement() = default;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  // Discards a version not committed.
  ~FileReplacement() { abandon(); }

  // Starts the new version of the file at `path`, which openUserFile()
  // found as `found` (a regular file): a file without a name in its
  // directory, or else one made at a temporary name that nothing stood at
  // (never opened over what stands there, never through a link), with
  // `found`'s mode and owner set on it. Returns false, with why(), when
  // it cannot be made so.
  bool begin(const std::filesystem::path& path, const os::ExistingFile& found);

  // Appends bytes to the new version. Returns false, with why(), when they
  // cannot be written.
  bool write(std::string_view bytes);

  // Moves the new version over the name in one step, when the name still
  // stands for the file begin() was given (not replaced or changed in size
  // meanwhile). Returns false, with why(), leaving the file as it was.
  bool commit();

  // Removes the new version, if any. Never throws.
  void abandon() noexcept;

  // Why the last call failed, for a message.
  const std::string& why() const { return why_; }

  // For tests: whether new versions may be files without a name (as the
  // system allows) or are always made at a temporary name.
  static void useUnnamedFiles(bool use);

 private:
  bool fail(std::string why);
  bool nameTemporary();

  std::filesystem::path path_;
  os::ExistingFile found_;
  os::Handle file_ = os::kNoHandle;
  std::filesystem::path temporary_;  // its name, once it has one
  std::string why_;
};

// The prefix of FileReplacement's temporary names; no output of fab-set and
// no name of fab-set's temporary files starts with it.
inline constexpr std::string_view kReplacementPrefix = ".fab-cfg.tmp-";

}  // namespace fabset::fileio
