#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "fileio/os_file.h"

namespace fabset::fileio::os {

namespace {

int fd(Handle file) { return static_cast<int>(file); }

FileIdentity identityOf(const struct stat& info) {
  return {true, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

// What stat tells of a file besides its kind: its identity, mode and owner.
void noteStat(const struct stat& info, ExistingFile& found) {
  found.identity = identityOf(info);
  found.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  found.owner = static_cast<std::uint64_t>(info.st_uid);
  found.group = static_cast<std::uint64_t>(info.st_gid);
}

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int file;
  do {
    file = ::open(path, flags, mode);
  } while (file < 0 && errno == EINTR);
  return file;
}

}  // namespace

Handle openForReading(const std::filesystem::path& path, FileIdentity& identity) {
  identity = FileIdentity{};
  if (injected(Call::kOpen, path)) return kNoHandle;
  const int file = openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return kNoHandle;
  // Opening a directory for reading succeeds here; reading it would not.
  struct stat info {};
  if (::fstat(file, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(file);
    return kNoHandle;
  }
  identity = identityOf(info);
  seam::noteOpened(file, path);
  return file;
}

Handle openStandardInput(FileIdentity& identity) {
  identity = FileIdentity{};
  if (injected(Call::kOpen, std::filesystem::path("<stdin>"))) return kNoHandle;
  const int file = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (file < 0) return kNoHandle;
  struct stat info {};
  if (::fstat(file, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(file);
    return kNoHandle;
  }
  if (S_ISREG(info.st_mode)) identity = identityOf(info);
  return file;
}

namespace {

// What lstat (or stat) tells of `path`; false when it cannot tell.
bool statKind(const char* path, bool followLinks, ExistingFile& found) {
  struct stat info {};
  found = ExistingFile{};
  if ((followLinks ? ::stat(path, &info) : ::lstat(path, &info)) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return true;
    found.kind = ExistingFile::Kind::kUnknown;
    return false;
  }
  found.kind = S_ISREG(info.st_mode)   ? ExistingFile::Kind::kRegular
               : S_ISDIR(info.st_mode) ? ExistingFile::Kind::kDirectory
                                       : ExistingFile::Kind::kOther;
  found.size = S_ISREG(info.st_mode) ? static_cast<std::uint64_t>(info.st_size) : 0;
  found.link = S_ISLNK(info.st_mode);
  noteStat(info, found);
  return true;
}

}  // namespace

Handle openExisting(const std::filesystem::path& path, ExistingFile& found, bool followLinks) {
  found = ExistingFile{};
  if (injected(Call::kOpen, path)) {
    found.kind = ExistingFile::Kind::kUnknown;
    return kNoHandle;
  }
  // O_NOFOLLOW: a link is replaced, never read or written through.
  // O_NONBLOCK: a FIFO at the name must not hold the run.
  const int file = openRetrying(path.c_str(), O_RDONLY | (followLinks ? 0 : O_NOFOLLOW) |
                                                  O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (file < 0) {
    const int error = errno;
    if (error == ENOENT) return kNoHandle;
    // A link (ELOOP), a file or device this user may not read, a device
    // without its driver: what stands there is told by its name, and it is
    // replaced whole. Any other error (EIO, EMFILE, ENOMEM, ...) says
    // nothing of the name, and is never taken for one of these.
    if (error == ELOOP || error == EACCES || error == EPERM || error == ENXIO || error == ENODEV ||
        error == ETXTBSY || error == EWOULDBLOCK) {
      if (statKind(path.c_str(), followLinks, found) &&
          found.kind != ExistingFile::Kind::kDirectory &&
          found.kind != ExistingFile::Kind::kAbsent) {
        found.readable = found.link || (error != EACCES && error != EPERM);
        found.kind = ExistingFile::Kind::kOther;
      }
      return kNoHandle;
    }
    found.kind = ExistingFile::Kind::kUnknown;
    return kNoHandle;
  }
  struct stat info {};
  if (::fstat(file, &info) != 0) {
    found.kind = ExistingFile::Kind::kUnknown;
    ::close(file);
    return kNoHandle;
  }
  noteStat(info, found);
  if (!S_ISREG(info.st_mode)) {
    found.kind =
        S_ISDIR(info.st_mode) ? ExistingFile::Kind::kDirectory : ExistingFile::Kind::kOther;
    ::close(file);
    return kNoHandle;
  }
  found.kind = ExistingFile::Kind::kRegular;
  found.size = static_cast<std::uint64_t>(info.st_size);
  seam::noteOpened(file, path);
  return file;
}

bool inspect(const std::filesystem::path& path, ExistingFile& found, bool followLinks) {
  if (injected(Call::kStat, path)) {
    found = ExistingFile{};
    found.kind = ExistingFile::Kind::kUnknown;
    return false;
  }
  return statKind(path.c_str(), followLinks, found);
}

bool canWriteIn(const std::filesystem::path& directory) {
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  if (injected(Call::kStat, where)) return false;
  // The effective user's rights, and EROFS on a read-only file system.
  return ::faccessat(AT_FDCWD, where.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool canLock(const std::filesystem::path& directory) {
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  if (injected(Call::kStat, where)) return false;
  // The lock is taken on the directory opened for reading.
  return ::faccessat(AT_FDCWD, where.c_str(), R_OK, AT_EACCESS) == 0;
}

bool canReplace(const std::filesystem::path& directory, const std::filesystem::path& output) {
  if (injected(Call::kStat, output)) return false;
  struct stat file {};
  if (::lstat(output.c_str(), &file) != 0) return errno == ENOENT;
  if (S_ISDIR(file.st_mode)) return false;
  const uid_t user = ::geteuid();
  if (user == 0 || file.st_uid == user) return true;
  // In a sticky directory only the file's owner, the directory's owner and
  // root may replace it (rename would fail with EPERM).
  struct stat folder {};
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  if (::stat(where.c_str(), &folder) != 0) return false;
  return (folder.st_mode & S_ISVTX) == 0 || folder.st_uid == user;
}

Handle createNew(const std::filesystem::path& path) {
  if (injected(Call::kCreate, path)) return kNoHandle;
  const int file =
      openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (file < 0) return kNoHandle;
  seam::noteOpened(file, path);
  return file;
}

bool nameTaken(const std::filesystem::path& path) {
  if (injected(Call::kStat, path)) return false;
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

Handle openForRewriting(const std::filesystem::path& path) {
  if (injected(Call::kCreate, path)) return kNoHandle;
  const int file = openRetrying(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return kNoHandle;
  seam::noteOpened(file, path);
  return file;
}

Handle createUnnamed(const std::filesystem::path& directory, const std::filesystem::path& forOutput,
                     bool& unsupported) {
  unsupported = false;
  if (injected(Call::kCreate, forOutput)) {
    unsupported = seam::failedAsUnsupported();
    return kNoHandle;
  }
#ifdef O_TMPFILE
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  const int file = openRetrying(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (file < 0) {
    // A kernel or file system without unnamed files says so in one of these.
    unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    return kNoHandle;
  }
  seam::noteOpened(file, forOutput.filename().u8string() + std::string(kUnnamedMark));
  return file;
#else
  (void)directory;
  unsupported = true;
  return kNoHandle;
#endif
}

namespace {

Naming namingAfter(int error) {
  if (error == EEXIST) return Naming::kTaken;
  // No link of this file can be made at all: a file system without hard
  // links, no /proc, a privilege the process lacks.
  if (error == ENOENT || error == EPERM || error == EINVAL || error == EOPNOTSUPP ||
      error == EXDEV) {
    return Naming::kUnsupported;
  }
  return Naming::kRefused;
}

}  // namespace

Naming giveName(Handle file, const std::filesystem::path& path) {
  if (injected(Call::kRename, path)) {
    return seam::failedAsUnsupported() ? Naming::kUnsupported : Naming::kRefused;
  }
  // linkat never replaces a name, and never follows a link at it.
  if (::linkat(fd(file), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return Naming::kNamed;
  const Naming naming = namingAfter(errno);
  if (naming != Naming::kUnsupported) return naming;
  // Without the privilege AT_EMPTY_PATH asks on some kernels, the file's
  // entry in /proc names it as well.
  char self[48];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd(file));
  if (::linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return Naming::kNamed;
  }
  return namingAfter(errno);
}

bool linkFile(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (injected(Call::kCreate, link)) return false;
  return ::linkat(AT_FDCWD, existing.c_str(), AT_FDCWD, link.c_str(), 0) == 0;
}

bool matchModeAndOwner(Handle file, const ExistingFile& like) {
  if (injected(Call::kWrite, file)) return false;
  struct stat info {};
  if (::fstat(fd(file), &info) != 0) return false;
  // The owner first: changing it may clear the set-user and set-group bits.
  if ((static_cast<std::uint64_t>(info.st_uid) != like.owner ||
       static_cast<std::uint64_t>(info.st_gid) != like.group) &&
      ::fchown(fd(file), static_cast<uid_t>(like.owner), static_cast<gid_t>(like.group)) != 0) {
    return false;
  }
  return ::fchmod(fd(file), static_cast<mode_t>(like.mode)) == 0;
}

bool copyModificationTime(const std::filesystem::path& source, Handle file) {
  if (injected(Call::kWrite, file)) return false;
  struct stat info {};
  if (::lstat(source.c_str(), &info) != 0) return false;
  const struct timespec times[2] = {info.st_atim, info.st_mtim};
  return ::futimens(fd(file), times) == 0;
}

std::size_t raiseOpenFileLimit() {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return SIZE_MAX;
  if (limit.rlim_cur < limit.rlim_max) {
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur == RLIM_INFINITY ? SIZE_MAX : static_cast<std::size_t>(limit.rlim_cur);
}

std::ptrdiff_t readSome(Handle file, char* buffer, std::size_t size) {
  if (injected(Call::kRead, file)) return -1;
  ssize_t got;
  do {
    got = ::read(fd(file), buffer, size);
  } while (got < 0 && errno == EINTR);
  return got;
}

bool writeAll(Handle file, const char* data, std::size_t size) {
  if (injected(Call::kWrite, file)) return false;
  while (size > 0) {
    const ssize_t put = ::write(fd(file), data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

bool seekTo(Handle file, std::uint64_t offset) {
  if (injected(Call::kRead, file)) return false;
  return ::lseek(fd(file), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool truncateTo(Handle file, std::uint64_t length) {
  if (injected(Call::kWrite, file)) return false;
  return ::ftruncate(fd(file), static_cast<off_t>(length)) == 0;
}

bool close(Handle file) {
  const bool fails = injected(Call::kClose, file);
  // The descriptor is released even when close reports an error; it must not
  // be closed again.
  return ::close(fd(file)) == 0 && !fails;
}

bool replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (injected(Call::kRename, to)) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool remove(const std::filesystem::path& path) {
  if (injected(Call::kRemove, path)) return false;
  return ::unlink(path.c_str()) == 0;
}

bool removeDirectory(const std::filesystem::path& path) {
  if (injected(Call::kRemove, path)) return false;
  return ::rmdir(path.c_str()) == 0;
}

std::vector<std::string> listNames(const std::filesystem::path& directory, bool& complete) {
  std::vector<std::string> names;
  complete = false;
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(".") : directory;
  if (injected(Call::kList, where)) return names;
  DIR* listing = ::opendir(where.c_str());
  if (listing == nullptr) return names;
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const char* name = entry->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    names.emplace_back(name);
  }
  complete = errno == 0;
  ::closedir(listing);
  return names;
}

Handle lockDirectory(const std::filesystem::path& directory, bool& unsupported) {
  unsupported = false;
  if (injected(Call::kOpen, directory)) return kNoHandle;
  const int file = openRetrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory this user may write but not read (mode 0300, say) opens
  // for no lock: the run ends there, as any other refusal does, rather than
  // run unlocked beside runs that hold it.
  if (file < 0) return kNoHandle;
  seam::noteOpened(file, directory);
  if (injected(Call::kLock, file)) {
    unsupported = seam::failedAsUnsupported();
    ::close(file);
    return kNoHandle;
  }
  int locked;
  do {
    locked = ::flock(file, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Some network and FUSE file systems offer no such lock: then no run
    // can take it. Any other refusal (ENOLCK, say) is not taken for that.
    unsupported = errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
    ::close(file);
    return kNoHandle;
  }
  return file;
}

void unlockDirectory(Handle lock) {
  if (lock != kNoHandle) ::close(fd(lock));
}

namespace seam {

void killProcess() {
  ::raise(SIGKILL);
  ::_exit(137);
}

}  // namespace seam

}  // namespace fabset::fileio::os
