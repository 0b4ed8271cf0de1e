#include "fileio/user_file.h"

#include <algorithm>
#include <utility>

namespace fabset::fileio {

namespace {

using Kind = os::ExistingFile::Kind;

// Tries no more temporary names than this: each one taken is another
// process's or a leftover.
constexpr int kMostNames = 100;

bool unnamedFiles = true;

}  // namespace

std::string whyNotRegular(const os::ExistingFile& found) {
  switch (found.kind) {
    case Kind::kRegular:
      return "";
    case Kind::kAbsent:
      return "cannot open: No such file or directory";
    case Kind::kDirectory:
      return "cannot open: it is a directory";
    case Kind::kOther:
      if (found.link) return "cannot open: it is a symbolic link, which is not followed";
      if (!found.readable) return "cannot open: Permission denied";
      return "cannot open: it is no regular file (a FIFO, a socket or a device)";
    case Kind::kUnknown:
      break;
  }
  return "cannot open: the system cannot tell what stands at that name (an I/O error, no file "
         "handle left)";
}

os::Handle openUserFile(const std::filesystem::path& path, bool followLinks,
                        os::ExistingFile& found, std::string& why) {
  const os::Handle file = os::openExisting(path, found, followLinks);
  why.clear();
  if (file != os::kNoHandle) return file;
  why = whyNotRegular(found);
  // A regular file that would not open: this user may not read it.
  if (why.empty()) why = "cannot open: Permission denied";
  return os::kNoHandle;
}

bool readExactly(os::Handle file, char* into, std::uint64_t size) {
  std::uint64_t got = 0;
  bool ok = true;
  while (ok && got < size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size - got, 1u << 30));
    const std::ptrdiff_t read = os::readSome(file, into + got, want);
    ok = read > 0;
    if (ok) got += static_cast<std::uint64_t>(read);
  }
  // One byte more would mean the file grew since its size was told.
  char more = 0;
  ok = ok && os::readSome(file, &more, 1) == 0;
  return os::close(file) && ok;
}

textops::ExitStatus readUserFile(const std::filesystem::path& path, bool followLinks,
                                 std::uint64_t largest, os::ExistingFile& found,
                                 std::string& bytes, std::string& why) {
  bytes.clear();
  const os::Handle file = openUserFile(path, followLinks, found, why);
  if (file == os::kNoHandle) return textops::ExitStatus::kSettingsUnreadable;
  if (found.size > largest) {
    os::close(file);
    why = "cannot read it: it is larger than " + std::to_string(largest) + " bytes";
    return textops::ExitStatus::kSettingsUnreadable;
  }
  // The size is known before the first byte is read.
  bytes.resize(static_cast<std::size_t>(found.size));
  if (!readExactly(file, bytes.data(), found.size)) {
    bytes.clear();
    why = "cannot read it: a read failed, or the file changed while it was read";
    return textops::ExitStatus::kSettingsUnreadable;
  }
  return textops::ExitStatus::kSuccess;
}

bool FileReplacement::fail(std::string why) {
  why_ = std::move(why);
  abandon();
  return false;
}

bool FileReplacement::begin(const std::filesystem::path& path, const os::ExistingFile& found) {
  abandon();
  why_.clear();
  path_ = path;
  found_ = found;
  const std::filesystem::path directory = path.parent_path();
  // A file without a name first: a process killed before the move leaves
  // nothing of it.
  bool unsupported = false;
  file_ = unnamedFiles ? os::createUnnamed(directory, path, unsupported) : os::kNoHandle;
  if (file_ == os::kNoHandle) {
    // Otherwise a name that nothing stands at, created exclusively: never
    // a file opened over one that stands there, or written through a link.
    const std::string base = std::string(kReplacementPrefix) + path.filename().u8string() + "-";
    for (int n = 1; n <= kMostNames && file_ == os::kNoHandle; ++n) {
      const std::filesystem::path name =
          directory / std::filesystem::u8path(base + std::to_string(n) + ".tmp");
      file_ = os::createNew(name);
      if (file_ != os::kNoHandle) {
        temporary_ = name;
      } else if (!os::nameTaken(name)) {
        return fail("cannot be written: no new file can be made beside it (no room or rights?)");
      }
    }
    if (file_ == os::kNoHandle) {
      return fail("cannot be written: every temporary name beside it is taken");
    }
  }
  // Its mode and owner on the open file, before a byte is in it.
  if (!os::matchModeAndOwner(file_, found_)) {
    return fail("cannot be written: its mode and owner cannot be given to the new version");
  }
  return true;
}

bool FileReplacement::write(std::string_view bytes) {
  if (file_ == os::kNoHandle) return fail("cannot be written: no new version was started");
  if (!os::writeAll(file_, bytes.data(), bytes.size())) {
    return fail("cannot be written: a write failed (a full disk?)");
  }
  return true;
}

// Gives the unnamed new version a temporary name, the first free one: only
// a move replaces a name in one step.
bool FileReplacement::nameTemporary() {
  const std::string base =
      std::string(kReplacementPrefix) + path_.filename().u8string() + "-";
  for (int n = 1; n <= kMostNames; ++n) {
    const std::filesystem::path name =
        path_.parent_path() / std::filesystem::u8path(base + std::to_string(n) + ".tmp");
    switch (os::giveName(file_, name)) {
      case os::Naming::kNamed:
        temporary_ = name;
        return true;
      case os::Naming::kTaken:
        continue;
      case os::Naming::kRefused:
      case os::Naming::kUnsupported:
        return false;
    }
  }
  return false;
}

bool FileReplacement::commit() {
  if (file_ == os::kNoHandle) return fail("cannot be written: no new version was started");
  if (temporary_.empty() && !nameTemporary()) {
    return fail("cannot be written: the new version cannot be given a name beside it");
  }
  if (!os::close(std::exchange(file_, os::kNoHandle))) {
    return fail("cannot be written: closing the new version failed (a full disk?)");
  }
  // The name must still stand for the file that was read: another program
  // may have saved it meanwhile, and its bytes would be lost.
  os::ExistingFile now;
  if (!os::inspect(path_, now) || now.kind != Kind::kRegular ||
      !os::sameFile(now.identity, found_.identity) || now.size != found_.size) {
    return fail("was changed or replaced since it was read: it is left as it is");
  }
  if (!os::replace(temporary_, path_)) {
    return fail("cannot be written: the new version cannot be moved over it");
  }
  temporary_.clear();
  return true;
}

void FileReplacement::useUnnamedFiles(bool use) { unnamedFiles = use; }

void FileReplacement::abandon() noexcept {
  if (file_ != os::kNoHandle) os::close(std::exchange(file_, os::kNoHandle));
  if (!temporary_.empty()) {
    os::remove(temporary_);
    temporary_.clear();
  }
}

}  // namespace fabset::fileio
