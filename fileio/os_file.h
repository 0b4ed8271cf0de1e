// The few file operations the tool needs from the operating system. One
// implementation per platform: os_file_posix.cc and os_file_windows.cc.
//
// Every operation that reaches the system passes through a test seam
// (os_fault.cc): a test can make the Nth call fail as the system would, or end
// the process there as a kill would, and can record which file each call
// touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fabset::fileio::os {

// A file descriptor on POSIX, a HANDLE on Windows.
using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Which file a handle refers to, whatever name it was opened by: two hard
// links give the same identity.
struct FileIdentity {
  bool known = false;
  std::uint64_t device = 0;
  std::uint64_t file = 0;
};

// Returns whether both identities are known and name the same file.
inline bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.file == b.file;
}

// Opens an existing file for reading and tells its identity. Returns
// kNoHandle when it cannot be opened or is a directory. Pipes and devices
// are accepted.
Handle openForReading(const std::filesystem::path& path, FileIdentity& identity);

// Opens standard input for reading, as a handle of its own that close()
// releases, and tells its identity when it is a file. Returns kNoHandle when
// there is none.
Handle openStandardInput(FileIdentity& identity);

// What stands at an output's name before the run replaces it.
struct ExistingFile {
  // kOther: a link, a FIFO, a device, or a file the run may not read.
  // kUnknown: the system would not tell (an I/O error, no file handle
  // left): nothing is guessed about such a name.
  enum class Kind { kAbsent, kRegular, kDirectory, kOther, kUnknown };
  Kind kind = Kind::kAbsent;
  std::uint64_t size = 0;  // for a regular file
  bool link = false;       // kOther: a symbolic link (not followed)
  bool readable = true;    // false: a file this user may not read
  FileIdentity identity;   // whenever the system tells it (a link's own)
  // Its permission bits, owner and group, where the system has them (POSIX).
  std::uint32_t mode = 0;
  std::uint64_t owner = 0;
  std::uint64_t group = 0;
};

// Opens the file at `path` for reading its bytes, without following a
// symbolic link (with `followLinks`: what a link there names, for a file a
// user named) and without waiting on a FIFO or device. Returns a handle
// only for a regular file; `found` tells what stands there. Never kNoHandle
// for a regular file that can be read.
Handle openExisting(const std::filesystem::path& path, ExistingFile& found,
                    bool followLinks = false);

// Tells what stands at `path` without opening it: the name itself, or with
// `followLinks` what a link there names. Returns false, `found` being
// kUnknown, when the system cannot tell (not for an absent name).
bool inspect(const std::filesystem::path& path, ExistingFile& found, bool followLinks = false);

// Returns whether this process may create and remove names in `directory`
// (empty: the working directory), asking the system without creating
// anything. Never fails.
bool canWriteIn(const std::filesystem::path& directory);

// Returns whether this process may open `directory` (empty: the working
// directory) to lock it, asking the system without opening it. Never fails.
bool canLock(const std::filesystem::path& directory);

// Returns whether a file moved over the name `output` in `directory` would
// replace what stands there: false for a directory at the name and for a file
// of another user in a sticky directory (/tmp, say) that this process may
// not remove, or when the system cannot tell.
bool canReplace(const std::filesystem::path& directory, const std::filesystem::path& output);

// Creates the file `path`, which must not exist yet, for writing. Returns
// kNoHandle when it exists or cannot be created.
Handle createNew(const std::filesystem::path& path);

// Returns whether anything (a link included) stands at `path`. Never fails.
bool nameTaken(const std::filesystem::path& path);

// Opens the existing file `path`, one of the tool's own temporary files, for
// writing from its first byte, keeping its bytes until they are overwritten
// or cut (emptying it first can make some file systems flush it on close).
// Returns kNoHandle when it cannot.
Handle openForRewriting(const std::filesystem::path& path);

// Creates a file without a name in `directory` (empty: the working
// directory), open for reading and writing: giveName() names it, and closing
// it unnamed discards it, so a process killed meanwhile leaves nothing. The
// seam records its calls as on `forOutput`'s name and kUnnamedMark. Returns kNoHandle when it cannot:
// `unsupported` then tells whether the system or the file system has no such
// files at all (Windows; O_TMPFILE refused), rather than lacking room or
// handles.
Handle createUnnamed(const std::filesystem::path& directory, const std::filesystem::path& forOutput,
                     bool& unsupported);

inline constexpr std::string_view kUnnamedMark = " (unnamed)";

// What giveName() did.
enum class Naming {
  kNamed,        // the file has the name now
  kTaken,        // something stands at the name: nothing was replaced
  kRefused,      // the name cannot be made (no room, no right)
  kUnsupported,  // the system names no unnamed file (no privilege, no /proc)
};

// Gives the unnamed file `file` (from createUnnamed) the name `path`, never
// replacing or following what stands there. The file stays open.
Naming giveName(Handle file, const std::filesystem::path& path);

// Makes `link`, which must not exist, a second name of the file `existing`
// (itself, were it a link). Returns false when the system refuses (no hard
// links here, another user's file, no room).
bool linkFile(const std::filesystem::path& existing, const std::filesystem::path& link);

// Gives the open file `file` the permission bits, owner and group of `like`
// (a file found by openExisting or inspect), on the file itself, never by
// its name. Where the system has no such bits (Windows), does nothing.
// Returns false when the system refuses any of them.
bool matchModeAndOwner(Handle file, const ExistingFile& like);

// Gives the open file `file` the modification time of the file at `source`
// (a link's own). Returns false when it cannot.
bool copyModificationTime(const std::filesystem::path& source, Handle file);

// Raises this process's soft limit of open files to the hard one, and returns
// the limit then (SIZE_MAX: none, or none known).
std::size_t raiseOpenFileLimit();

// Reads up to `size` bytes at the current position. Returns the count, 0 at
// the end, -1 on an error.
std::ptrdiff_t readSome(Handle file, char* buffer, std::size_t size);

// Writes all `size` bytes at the current position. Returns false on an error.
bool writeAll(Handle file, const char* data, std::size_t size);

// Moves the current position to `offset` from the start. Returns false on an
// error.
bool seekTo(Handle file, std::uint64_t offset);

// Cuts the file to `length` bytes. Returns false on an error.
bool truncateTo(Handle file, std::uint64_t length);

// Closes the file. Returns false when the system reports an error (for a
// written file: its bytes may not all have reached the disk).
bool close(Handle file);

// Moves the file `from` over the name `to` in one step, replacing whatever
// `to` names (a link itself, never what it points at). Both lie in one
// directory. Returns false when the system refuses.
bool replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file `path`. Returns false when the system refuses.
bool remove(const std::filesystem::path& path);

// Removes the directory `path`, which must be empty. Returns false when the
// system refuses.
bool removeDirectory(const std::filesystem::path& path);

// Returns the names of all entries of `directory` (empty: the working
// directory) but "." and ".."; `complete` tells whether it could be read to
// its end.
std::vector<std::string> listNames(const std::filesystem::path& directory, bool& complete);

// Returns the names of the entries of `directory` that start with `prefix`
// and end with `suffix`; none when it cannot be read.
inline std::vector<std::filesystem::path> listMatching(const std::filesystem::path& directory,
                                                       const std::string& prefix,
                                                       const std::string& suffix) {
  std::vector<std::filesystem::path> names;
  bool complete = false;
  for (const std::string& name : listNames(directory, complete)) {
    if (name.size() >= prefix.size() + suffix.size() &&
        name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      names.push_back(std::filesystem::u8path(name));
    }
  }
  return names;
}

// Takes the lock of `directory` that one run at a time holds, waiting while
// another process holds it. The system releases it when the process ends,
// however it ends. Returns kNoHandle when it cannot be had: `unsupported`
// then tells whether the file system offers no such lock at all (so no run
// can take it), rather than refusing this one.
Handle lockDirectory(const std::filesystem::path& directory, bool& unsupported);

// Releases a lock taken by lockDirectory. Never fails.
void unlockDirectory(Handle lock);

// --- Test seam ----------------------------------------------------------

// kOpen opens for reading (a file or a directory), kCreate for writing,
// kStat asks what stands at a name, kList reads a directory's names.
enum class Call { kOpen, kCreate, kRead, kWrite, kRename, kRemove, kLock, kClose, kStat, kList };

enum class InjectedFault {
  kFail,         // the call fails as the system would (with EIO, say)
  kKill,         // the process ends at once, as on SIGKILL: nothing is cleaned up
  kUnsupported,  // the call fails as where the system lacks it (EOPNOTSUPP):
                 // told apart by the lock, unnamed files and their naming;
                 // any other call takes it for kFail
};

// One call that reached the system, and the name of the file it touched
// (the handle's file for reads, writes and closes).
struct CallRecord {
  Call call;
  std::string file;
};

// Makes call number `callNumber` (counted from 1 from now on) meet `fault`;
// 0 injects nothing. Also restarts the count.
void injectFault(std::uint64_t callNumber, InjectedFault fault);

// Appends every call from now on to `log`; nullptr stops recording.
void recordCalls(std::vector<CallRecord>* log);

namespace seam {

// Set while a test counts or records calls; the calls then go through
// passCall, otherwise they cost one test of this flag.
inline bool active = false;

// Counts one call touching `file`; returns true when it must fail. Ends the
// process when it must be killed.
bool passCall(Call call, const std::filesystem::path& file);
bool passCall(Call call, Handle file);

// Remembers which file a handle was opened on, for the record of its calls.
void noteOpened(Handle file, const std::filesystem::path& path);

// Ends the process as SIGKILL would; one per platform.
[[noreturn]] void killProcess();

// After a call was made to fail: whether as where the system lacks it.
bool failedAsUnsupported();

}  // namespace seam

// Returns true when the call must fail; cheap when no test is watching.
inline bool injected(Call call, const std::filesystem::path& file) {
  return seam::active && seam::passCall(call, file);
}
inline bool injected(Call call, Handle file) { return seam::active && seam::passCall(call, file); }

}  // namespace fabset::fileio::os
