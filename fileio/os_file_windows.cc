#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cwchar>

#include "fileio/os_file.h"

namespace fabset::fileio::os {

namespace {

HANDLE native(Handle file) { return reinterpret_cast<HANDLE>(file); }

// A null handle is not mapped to kNoHandle, so calls that report failure by null need their own
// test before wrapping.
Handle wrap(HANDLE file) {
  return file == INVALID_HANDLE_VALUE ? kNoHandle : reinterpret_cast<Handle>(file);
}

// One call moves at most this much, well inside a DWORD.
constexpr std::size_t kMaxTransfer = 1u << 30;

// On failure `identity` is left as it was, so callers pass a fresh one whose `known` is false. The
// file number joins two halves: high 1 and low 2 give 0x100000002.
bool identify(HANDLE file, BY_HANDLE_FILE_INFORMATION& info, FileIdentity& identity) {
  if (!::GetFileInformationByHandle(file, &info)) return false;
  identity.known = true;
  identity.device = info.dwVolumeSerialNumber;
  identity.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

}  // namespace

// Deletion is not shared, so while this handle is open another opener cannot delete the file or
// move one over it. Close it before replacing the same name.
Handle openForReading(const std::filesystem::path& path, FileIdentity& identity) {
  identity = FileIdentity{};
  if (injected(Call::kOpen, path)) return kNoHandle;
  // A directory does not open without FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNoHandle;
  BY_HANDLE_FILE_INFORMATION info{};
  // A pipe or device keeps an unknown identity, and sameFile() then answers false. A disk file
  // whose identity cannot be told is still opened.
  if (::GetFileType(file) == FILE_TYPE_DISK) identify(file, info, identity);
  seam::noteOpened(wrap(file), path);
  return wrap(file);
}

Handle openStandardInput(FileIdentity& identity) {
  identity = FileIdentity{};
  if (injected(Call::kOpen, std::filesystem::path(L"<stdin>"))) return kNoHandle;
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  // Null means that the process has no standard input; INVALID_HANDLE_VALUE means that the query
  // failed.
  if (input == nullptr || input == INVALID_HANDLE_VALUE) return kNoHandle;
  HANDLE own = INVALID_HANDLE_VALUE;
  // The duplicate lets close() release the returned handle while the process's own standard input
  // stays open.
  if (!::DuplicateHandle(::GetCurrentProcess(), input, ::GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
    return kNoHandle;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(own) == FILE_TYPE_DISK) identify(own, info, identity);
  return wrap(own);
}

Handle openExisting(const std::filesystem::path& path, ExistingFile& found, bool followLinks) {
  found = ExistingFile{};
  if (injected(Call::kOpen, path)) {
    found.kind = ExistingFile::Kind::kUnknown;
    return kNoHandle;
  }
  // FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link is opened itself, never
  // what it points at. FILE_FLAG_BACKUP_SEMANTICS: a directory opens too, so
  // that it can be told apart.
  HANDLE file = ::CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING,
      (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT) | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return kNoHandle;
    // A file this user may not read, or one another program holds without
    // sharing: what stands there is told by its name, and it is replaced
    // whole (or the move says it cannot be). Any other error says nothing.
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
      inspect(path, found, followLinks);
      if (found.kind == ExistingFile::Kind::kRegular) {
        found.kind = ExistingFile::Kind::kOther;
        found.readable = false;
      }
      return kNoHandle;
    }
    found.kind = ExistingFile::Kind::kUnknown;
    return kNoHandle;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  FileIdentity identity;
  if (::GetFileType(file) != FILE_TYPE_DISK || !identify(file, info, identity) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    found.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0
                     ? ExistingFile::Kind::kDirectory
                     : ExistingFile::Kind::kOther;
    found.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    ::CloseHandle(file);
    return kNoHandle;
  }
  found.kind = ExistingFile::Kind::kRegular;
  found.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  found.identity = identity;
  seam::noteOpened(wrap(file), path);
  return wrap(file);
}

bool inspect(const std::filesystem::path& path, ExistingFile& found, bool followLinks) {
  found = ExistingFile{};
  if (injected(Call::kStat, path)) {
    found.kind = ExistingFile::Kind::kUnknown;
    return false;
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    found.kind = ExistingFile::Kind::kUnknown;
    return false;
  }
  const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !followLinks;
  found.link = link;
  found.kind = link ? ExistingFile::Kind::kOther
               : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? ExistingFile::Kind::kDirectory
                   : ExistingFile::Kind::kRegular;
  found.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  // The identity needs a handle; opened for attributes only.
  HANDLE file = ::CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    identify(file, info, found.identity);
    ::CloseHandle(file);
  }
  return true;
}

bool canWriteIn(const std::filesystem::path& directory) {
  const std::filesystem::path where = directory.empty() ? std::filesystem::path(L".") : directory;
  if (injected(Call::kStat, where)) return false;
  // Windows tells a directory's rights only by trying: a probe that the
  // system removes when it is closed, or when the process ends however it
  // ends.
  for (unsigned attempt = 0; attempt < 16; ++attempt) {
    wchar_t name[64];
    // Process id and attempt keep probes of different processes apart: process 4242 tries
    // .fab-set.tmp-probe-4242-0.tmp first. The longest such name has 36 characters, well within
    // the buffer.
    std::swprintf(name, 64, L".fab-set.tmp-probe-%lu-%u.tmp",
                  static_cast<unsigned long>(::GetCurrentProcessId()), attempt);
    HANDLE probe =
        ::CreateFileW((where / name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
      ::CloseHandle(probe);
      return true;
    }
    // Only a name already in use is worth another attempt. Other errors, such as a denied access,
    // would meet the next name as well.
    if (::GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool canLock(const std::filesystem::path&) {
  // The lock is a named mutex: any directory whose identity is told has one.
  return true;
}

// The answer holds for the moment of asking; replace() can still be refused later, so its result
// must be checked too.
bool canReplace(const std::filesystem::path& directory, const std::filesystem::path& output) {
  (void)directory;
  if (injected(Call::kStat, output)) return false;
  const DWORD attributes = ::GetFileAttributesW(output.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  // MoveFileExW refuses to replace a directory or a read-only file.
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) return false;
  // Nor a file that another program holds open without sharing its deletion
  // (an editor, a virus scanner): opening it as the move would tells.
  HANDLE file = ::CreateFileW(
      output.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(file);
  return true;
}

// CREATE_NEW makes the test for an existing name and the creation one step. Others may read the
// file meanwhile, but it must be closed before replace() can move it, since deletion is not
// shared.
Handle createNew(const std::filesystem::path& path) {
  if (injected(Call::kCreate, path)) return kNoHandle;
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  // A failed open may be passed on here, because noteOpened() ignores kNoHandle.
  seam::noteOpened(wrap(file), path);
  return wrap(file);
}

// An error also reads as "not taken"; createNew() still refuses a name that exists.
bool nameTaken(const std::filesystem::path& path) {
  if (injected(Call::kStat, path)) return false;
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Handle openForRewriting(const std::filesystem::path& path) {
  if (injected(Call::kCreate, path)) return kNoHandle;
  // OPEN_EXISTING keeps the old bytes. Writing 40 bytes over a file of 100 leaves 60 old ones at
  // the end until truncateTo(file, 40) cuts them.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  seam::noteOpened(wrap(file), path);
  return wrap(file);
}

Handle createUnnamed(const std::filesystem::path&, const std::filesystem::path&,
                     bool& unsupported) {
  // Windows has no file without a name: named temporary files serve.
  unsupported = true;
  return kNoHandle;
}

Naming giveName(Handle, const std::filesystem::path&) { return Naming::kUnsupported; }

bool linkFile(const std::filesystem::path& existing, const std::filesystem::path& link) {
  if (injected(Call::kCreate, link)) return false;
  // The system call takes the new name first, the reverse of this function's order.
  return ::CreateHardLinkW(link.c_str(), existing.c_str(), nullptr) != 0;
}

bool matchModeAndOwner(Handle file, const ExistingFile& like) {
  // A new file inherits its directory's access rules, as the old one did.
  (void)like;
  return !injected(Call::kWrite, file);
}

bool copyModificationTime(const std::filesystem::path& source, Handle file) {
  if (injected(Call::kWrite, file)) return false;
  HANDLE from = ::CreateFileW(source.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (from == INVALID_HANDLE_VALUE) return false;
  FILETIME accessed{}, written{};
  const bool known = ::GetFileTime(from, nullptr, &accessed, &written) != 0;
  ::CloseHandle(from);
  // The null leaves the creation time alone; the access time is copied along. `file` must be open
  // for writing, as createNew() and openForRewriting() open it.
  return known && ::SetFileTime(native(file), nullptr, &accessed, &written) != 0;
}

std::size_t raiseOpenFileLimit() { return SIZE_MAX; }

std::ptrdiff_t readSome(Handle file, char* buffer, std::size_t size) {
  if (injected(Call::kRead, file)) return -1;
  DWORD got = 0;
  // A larger request gives a short read: asked for 3 GiB, this reads at most 1 GiB, and the caller
  // must call again for the rest.
  const DWORD want = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
  if (!::ReadFile(native(file), buffer, want, &got, nullptr)) {
    // The writer of a pipe closed its end: that is the end of the file.
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(got);
}

bool writeAll(Handle file, const char* data, std::size_t size) {
  if (injected(Call::kWrite, file)) return false;
  while (size > 0) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(size < kMaxTransfer ? size : kMaxTransfer);
    // A write that succeeds but moves nothing is taken for a failure, or the loop would not end.
    if (!::WriteFile(native(file), data, want, &put, nullptr) || put == 0) return false;
    data += put;
    size -= put;
  }
  return true;
}

namespace {

// Kept apart from seekTo() so that truncateTo() can move the position without being counted as a
// second call.
bool moveTo(Handle file, std::uint64_t offset) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  return ::SetFilePointerEx(native(file), to, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

bool seekTo(Handle file, std::uint64_t offset) {
  if (injected(Call::kRead, file)) return false;
  return moveTo(file, offset);
}

bool truncateTo(Handle file, std::uint64_t length) {
  if (injected(Call::kWrite, file)) return false;
  // SetEndOfFile cuts at the current position, hence the move first. The position stays at
  // `length` afterwards, and a length past the end extends the file.
  return moveTo(file, length) && ::SetEndOfFile(native(file)) != 0;
}

bool close(Handle file) {
  const bool fails = injected(Call::kClose, file);
  // The handle is closed even when a failure is injected, so a caller that gets false must not
  // close it again.
  return ::CloseHandle(native(file)) != 0 && !fails;
}

bool replace(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (injected(Call::kRename, to)) return false;
  // Without MOVEFILE_COPY_ALLOWED a move to another volume is refused rather than done as a copy,
  // which would not be one step.
  return ::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove(const std::filesystem::path& path) {
  if (injected(Call::kRemove, path)) return false;
  return ::DeleteFileW(path.c_str()) != 0;
}

bool removeDirectory(const std::filesystem::path& path) {
  if (injected(Call::kRemove, path)) return false;
  return ::RemoveDirectoryW(path.c_str()) != 0;
}

std::vector<std::string> listNames(const std::filesystem::path& directory, bool& complete) {
  std::vector<std::string> names;
  complete = false;
  if (injected(Call::kList, directory)) return names;
  const std::filesystem::path pattern =
      (directory.empty() ? std::filesystem::path(L".") : directory) / L"*";
  WIN32_FIND_DATAW entry{};
  HANDLE listing = ::FindFirstFileW(pattern.c_str(), &entry);
  if (listing == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = entry.cFileName;
    // In a do-while loop `continue` goes to the condition, so the listing still advances.
    if (name == L"." || name == L"..") continue;
    names.push_back(std::filesystem::path(name).u8string());
  } while (::FindNextFileW(listing, &entry));
  // Read before FindClose, which may change the last error. After any other error the names found
  // so far are returned with `complete` false.
  complete = ::GetLastError() == ERROR_NO_MORE_FILES;
  ::FindClose(listing);
  return names;
}

Handle lockDirectory(const std::filesystem::path& directory, bool& unsupported) {
  // A named mutex per directory, named by the directory's identity: the
  // system hands it to the next waiter when its holder ends, however it ends,
  // and it leaves no file behind. A directory whose identity the system
  // does not tell (some network shares) offers no lock.
  unsupported = false;
  if (injected(Call::kOpen, directory)) return kNoHandle;
  HANDLE folder = ::CreateFileW(directory.empty() ? L"." : directory.c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return kNoHandle;
  BY_HANDLE_FILE_INFORMATION info{};
  FileIdentity identity;
  // Two paths to one directory yield the same identity and therefore the same mutex. The folder
  // handle is closed before the wait, so waiting does not hold the directory open.
  const bool known = identify(folder, info, identity);
  ::CloseHandle(folder);
  if (!known) {
    unsupported = true;
    return kNoHandle;
  }
  wchar_t name[64];
  std::swprintf(name, 64, L"Local\\fab-set-%08llx-%016llx",
                static_cast<unsigned long long>(identity.device),
                static_cast<unsigned long long>(identity.file));
  // Opens the mutex if another run has already created it. FALSE claims no ownership here: the
  // wait below is what takes the lock.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name);
  if (mutex == nullptr) return kNoHandle;
  // Asked before the wait, so an injected failure has just the handle to close and no lock to
  // release.
  if (injected(Call::kLock, directory)) {
    unsupported = seam::failedAsUnsupported();
    ::CloseHandle(mutex);
    return kNoHandle;
  }
  const DWORD waited = ::WaitForSingleObject(mutex, INFINITE);
  // WAIT_ABANDONED: the holder ended without releasing it; the lock is ours.
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    ::CloseHandle(mutex);
    return kNoHandle;
  }
  return wrap(mutex);
}

// A mutex belongs to the thread that waited for it, so call this on the thread that called
// lockDirectory(). Release comes before close, because closing the handle alone does not give up
// ownership.
void unlockDirectory(Handle lock) {
  if (lock == kNoHandle) return;
  ::ReleaseMutex(native(lock));
  ::CloseHandle(native(lock));
}

namespace seam {

// TerminateProcess skips destructors and exit handlers, so buffered data and temporary files stay
// as a kill would leave them. The second call keeps the promise of not returning should the first
// one fail.
void killProcess() {
  ::TerminateProcess(::GetCurrentProcess(), 137);
  ::ExitProcess(137);
}

}  // namespace seam

}  // namespace fabset::fileio::os
