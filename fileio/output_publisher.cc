#include "fileio/output_publisher.h"

#include <algorithm>
#include <string>
#include <utility>

#include "textops/run_failure.h"

namespace fabset::fileio {

namespace fs = std::filesystem;
using textops::ExitStatus;
using textops::fail;

namespace {

enum class Take { kMade, kNotMade, kStop };

constexpr std::size_t kCopyChunk = 64 * 1024;
// Open files kept for everything but the pending unnamed versions: the
// standard streams, the settings file, the lock, each slot's old file and
// new version, a copy's two ends, and some to spare.
constexpr std::size_t kReservedHandles = 16;
// How many names of one output's sequence a run tries: far more than any
// directory's leftovers, and an end should a file system misreport.
constexpr std::uint64_t kMostNames = 1u << 20;

std::size_t unnamedLimitForTests = SIZE_MAX;

// How many unnamed files a run may keep open, once the soft limit of open
// files is raised to the hard one.
std::size_t unnamedBudget() {
  static const std::size_t limit = os::raiseOpenFileLimit();
  const std::size_t budget = limit > kReservedHandles ? limit - kReservedHandles : 0;
  return std::min(budget, unnamedLimitForTests);
}

// The n-th temporary name of the output `output` in `directory`.
fs::path temporaryName(const fs::path& directory, const fs::path& output, std::uint64_t n) {
  return directory / fs::u8path(std::string(kTemporaryPrefix) + "-" +
                                output.filename().u8string() + "-" + std::to_string(n) +
                                std::string(kTemporarySuffix));
}

// Copies up to `length` bytes from the current position of `from` to `to`;
// with `whole`, an end of `from` before them is a failure. Returns false when
// a read or write fails.
bool copyBytes(os::Handle from, os::Handle to, std::uint64_t length, bool whole) {
  std::vector<char> chunk(kCopyChunk);
  while (length > 0) {
    const std::ptrdiff_t got =
        os::readSome(from, chunk.data(),
                     static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.size())));
    if (got <= 0) return got == 0 && !whole;
    if (!os::writeAll(to, chunk.data(), static_cast<std::size_t>(got))) return false;
    length -= static_cast<std::uint64_t>(got);
  }
  return true;
}

}  // namespace

OutputPublisher::~OutputPublisher() { abandon(); }

void OutputPublisher::limitUnnamedFiles(std::size_t count) { unnamedLimitForTests = count; }

void OutputPublisher::begin(const fs::path& directory, const fs::path& settingsPath,
                            const os::FileIdentity& settings) {
  directory_ = directory;
  settingsPath_ = settingsPath;
  settings_ = settings;
  // 1. One run at a time: a run compares against the outputs and replaces
  //    them, and another run's replacements in between would leave a mix of
  //    the two. Only a file system without such locks lets runs go on
  //    without it.
  bool unsupported = false;
  lock_ = os::lockDirectory(directory_.empty() ? fs::path(".") : directory_, unsupported);
  if (lock_ == os::kNoHandle && !unsupported) fail(ExitStatus::kCannotCreate);
  // 2. A directory where nothing can be created (read-only, say) stops the
  //    run here, before any output is opened, whether or not they change.
  if (!os::canWriteIn(directory_)) fail(ExitStatus::kCannotCreate);
  unnamedBudget_ = unnamedBudget();
  // The work folder that earlier releases kept their temporary files in, by
  // its one name: where it is left, the run clears the leftovers at its end.
  os::ExistingFile folder;
  if (lock_ != os::kNoHandle && os::inspect(directory_ / std::string(kTemporaryPrefix), folder) &&
      folder.kind == os::ExistingFile::Kind::kDirectory) {
    clearLeftovers_ = true;
  }
}

void OutputPublisher::beginDryRun(const fs::path& directory, const os::FileIdentity& settings,
                                  bool checkReplaceable) {
  directory_ = directory;
  settings_ = settings;
  dryRun_ = true;
  checkReplaceable_ = checkReplaceable;
  // Where a run could not lock the directory or create its temporary files,
  // it stops before any output.
  if (checkReplaceable_ && (!os::canWriteIn(directory_) || !os::canLock(directory_))) {
    fail(ExitStatus::kCannotCreate);
  }
}

// Clears what killed runs left: their temporary files and the work
// directories of earlier releases, with the temporary files in them,
// wherever this user may. A link of such a name is never followed, and
// nothing that is the settings file, or holds it, is touched: the run never
// removes its input. One listing, made only where a leftover was found.
void OutputPublisher::clearLeftovers() noexcept {
  try {
    const std::string prefix(kTemporaryPrefix);
    const std::string suffix(kTemporarySuffix);
    os::ExistingFile settingsFolder;
    bool folderKnown = false;
    bool complete = false;
    for (const std::string& name : os::listNames(directory_, complete)) {
      if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const fs::path left = directory_ / fs::u8path(name);
      os::ExistingFile found;
      if (!os::inspect(left, found)) continue;
      const bool temporaryName =
          name.size() > prefix.size() + suffix.size() && name[prefix.size()] == '-' &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
      if (found.kind == os::ExistingFile::Kind::kRegular) {
        if (temporaryName && !os::sameFile(found.identity, settings_)) os::remove(left);
        continue;
      }
      if (found.kind != os::ExistingFile::Kind::kDirectory) continue;
      if (!folderKnown) {
        const fs::path parent = settingsPath_.parent_path();
        os::inspect(parent.empty() ? fs::path(".") : parent, settingsFolder, true);
        folderKnown = true;
      }
      if (os::sameFile(found.identity, settingsFolder.identity)) continue;
      for (const fs::path& file : os::listMatching(left, "", suffix)) {
        os::ExistingFile temporary;
        if (os::inspect(left / file, temporary) && !os::sameFile(temporary.identity, settings_)) {
          os::remove(left / file);
        }
      }
      // Fails, leaving it, when something else is in it or it is another user's.
      os::removeDirectory(left);
    }
  } catch (...) {
    // Lack of memory: the leftovers wait for the next run.
  }
}

bool OutputPublisher::isSettingsFile(const os::FileIdentity& identity) const {
  return os::sameFile(identity, settings_);
}

os::Handle OutputPublisher::createTemporary(fs::path& path, std::uint64_t& length,
                                            const fs::path& output) {
  length = 0;
  path.clear();
  // A module switched to again: its earlier version's file is written anew,
  // cheaper than making a file and removing one per switch.
  const auto earlier = versionOf_.find(output.native());
  if (earlier != versionOf_.end()) {
    Version& version = versions_[earlier->second];
    if (version.unnamed != os::kNoHandle) {
      os::Handle file = std::exchange(version.unnamed, os::kNoHandle);
      if (os::seekTo(file, 0)) {
        length = version.length;
        return file;
      }
      discardUnnamed(file);
    } else if (!version.temporary.empty()) {
      path = std::move(version.temporary);
      version.temporary.clear();
      const os::Handle file = os::openForRewriting(path);
      if (file != os::kNoHandle) {
        length = version.length;
        return file;
      }
      dropTemporary(path);
      path.clear();
    }
  }
  // 4. A file without a name, while the file system has them and open files
  //    are left for them; a named one otherwise.
  if (unnamedFiles_ && unnamedOpen_ < unnamedBudget_) {
    bool unsupported = false;
    const os::Handle file = os::createUnnamed(directory_, output, unsupported);
    if (file != os::kNoHandle) {
      ++unnamedOpen_;
      // A killed run that wrote this output to a named file left it at the
      // first name of its sequence: looked for there, with the output.
      clearLeftoverAt(temporaryName(directory_, output, 1));
      return file;
    }
    if (unsupported) unnamedFiles_ = false;
  }
  return createNamedTemporary(path, output);
}

// Removes what stands at the temporary name `path` when it is a killed
// run's leftover that this user may remove: under the lock, a regular file
// and not the settings file. Returns whether the name is free now.
bool OutputPublisher::clearLeftoverAt(const fs::path& path) {
  os::ExistingFile found;
  if (!os::inspect(path, found)) return false;
  if (found.kind == os::ExistingFile::Kind::kAbsent) return true;
  if (lock_ == os::kNoHandle || found.kind != os::ExistingFile::Kind::kRegular ||
      os::sameFile(found.identity, settings_) || !os::remove(path)) {
    return false;
  }
  clearLeftovers_ = true;
  return true;
}

// Takes the first free name of the output's sequence of temporary names for
// `path`, by `make(path)`: kMade, kNotMade (the name may be taken), or kStop
// (returns false). A name that a leftover of a killed run holds is freed
// where the run holds the lock and may; one that cannot be freed, or the
// run's own, is passed by. Throws RunFailure (write failed) when a name is
// not made for another reason than being taken: no room or handles.
template <typename Make>
bool OutputPublisher::takeTemporaryName(fs::path& path, const fs::path& output, Make make) {
  for (std::uint64_t n = 1; n <= kMostNames; ++n) {
    path = temporaryName(directory_, output, n);
    if (temporaries_.count(path.native()) > 0) continue;
    for (bool freed = false;; freed = true) {
      const Take taken = make(path);
      if (taken == Take::kStop) return false;
      if (taken == Take::kMade) {
        temporaries_.insert(path.native());
        return true;
      }
      // Only a name taken already is worth another try: otherwise what
      // fails is room or handles (the directory could be written at the
      // start).
      if (!os::nameTaken(path)) fail(ExitStatus::kWriteFailed);
      if (freed || !clearLeftoverAt(path)) break;
    }
  }
  fail(ExitStatus::kWriteFailed);
}

os::Handle OutputPublisher::createNamedTemporary(fs::path& path, const fs::path& output) {
  os::Handle file = os::kNoHandle;
  takeTemporaryName(path, output, [&file](const fs::path& name) -> Take {
    file = os::createNew(name);
    return file != os::kNoHandle ? Take::kMade : Take::kNotMade;
  });
  return file;
}

void OutputPublisher::stage(const fs::path& output, fs::path temporary, os::Handle unnamed,
                            std::uint64_t length, bool replacesFile, bool changes) {
  const auto [at, isNew] = versionOf_.emplace(output.native(), versions_.size());
  if (isNew) {
    versions_.push_back({output, std::move(temporary), unnamed, length, replacesFile, changes});
    return;
  }
  Version& version = versions_[at->second];
  if (!version.temporary.empty()) dropTemporary(version.temporary);
  discardUnnamed(version.unnamed);
  version.temporary = std::move(temporary);
  version.unnamed = unnamed;
  version.length = length;
  version.changes = changes;
}

// The publishing steps. At every instant between them the directory is as
// before the run, or as the complete run leaves it, or its include file has
// no closing section (or is absent), which the framework cannot miss.
void OutputPublisher::publish(const fs::path& include, bool complete,
                              std::uint64_t unfinishedLength) {
  // The include file's version and the outputs whose bytes change. Without
  // an include file the run failed before any output was opened.
  const auto includeAt = versionOf_.find(include.native());
  if (includeAt == versionOf_.end()) return;
  Version& includeVersion = versions_[includeAt->second];
  std::vector<Version*> changed;
  for (Version& version : versions_) {
    if (&version != &includeVersion && version.changes) changed.push_back(&version);
  }

  // 5. Every output that is to be replaced can be: a move refused half-way
  //    would leave a directory with some files new, and knowing it before
  //    the first move keeps the old configuration whole.
  std::vector<const fs::path*> replaced;
  // An output absent when the run began is created, not replaced.
  for (const Version* version : changed) {
    if (version->replacesFile) replaced.push_back(&version->output);
  }
  // The include file is replaced when it changes, and in step 6 when more
  // than one file does.
  const bool marksUnfinished = complete && !changed.empty() && includeVersion.replacesFile &&
                               (includeVersion.changes || changed.size() > 1);
  if (includeVersion.replacesFile && (includeVersion.changes || marksUnfinished)) {
    replaced.push_back(&includeVersion.output);
  }
  checkReplaceable(replaced);
  // The include file first, as the run opens it; the CFG files in their order.
  outputs_.push_back({includeVersion.output, includeVersion.length, includeVersion.changes});
  for (const Version& version : versions_) {
    if (&version != &includeVersion) {
      outputs_.push_back({version.output, version.length, version.changes});
    }
  }
  if (dryRun_) {
    abandon();
    return;
  }
  // Only a move replaces a name in one step: the unnamed versions of
  // outputs that stand there get a temporary name first.
  for (Version& version : versions_) {
    if (version.unnamed != os::kNoHandle && version.replacesFile) nameAtTemporary(version);
  }

  // 6. Replace the include file by its text without the closing section,
  //    when more than one file changes and an include file stands there: the
  //    moves of step 7 then never show a mix of old and new as a whole.
  //    An include file whose bytes stay gets a second name first, to be put
  //    back in step 8. A failed run's include file has no closing section
  //    itself: it goes first as it is.
  if (marksUnfinished) {
    if (includeVersion.temporary.empty()) {
      includeVersion.temporary = keepUnchangedInclude(include);
    }
    fs::path unfinished =
        copyToTemporary(includeVersion.temporary, unfinishedLength, include, false);
    move(unfinished, include);
  } else if (!complete) {
    publishVersion(includeVersion);
  }
  // 7. The CFG files whose bytes change, in the order they were opened.
  for (Version* version : changed) publishVersion(*version);
  // 8. The include file with its closing section: the configuration is
  //    whole, and a framework that reads it reads the new one.
  publishVersion(includeVersion);
  // 9. What is left, and the lock.
  abandon();
}

// Moves a version's new bytes over its output, or gives its unnamed file the
// output's name; nothing when it has none (it is published already, or its
// bytes stay). Throws RunFailure (cannot create) when that is refused.
void OutputPublisher::publishVersion(Version& version) {
  if (version.unnamed != os::kNoHandle) {
    const os::Naming naming = os::giveName(version.unnamed, version.output);
    if (naming == os::Naming::kRefused) fail(ExitStatus::kCannotCreate);
    if (naming == os::Naming::kNamed) {
      discardUnnamed(version.unnamed);
      return;
    }
    // Something stood at the name after all (made meanwhile by another
    // program): it is replaced in one step, by a move, as any other.
    nameAtTemporary(version);
  }
  if (!version.temporary.empty()) move(version.temporary, version.output);
}

// Gives a version's unnamed file a temporary name and closes it; where the
// system names no unnamed file, copies its bytes to a named one. Throws
// RunFailure (cannot create when the name is refused, write failed when no
// temporary file can be made or written).
void OutputPublisher::nameAtTemporary(Version& version) {
  fs::path path;
  const bool named = takeTemporaryName(path, version.output, [&version](const fs::path& name) -> Take {
    switch (os::giveName(version.unnamed, name)) {
      case os::Naming::kNamed:
        return Take::kMade;
      case os::Naming::kTaken:
        return Take::kNotMade;
      case os::Naming::kUnsupported:
        return Take::kStop;
      case os::Naming::kRefused:
        break;
    }
    fail(ExitStatus::kCannotCreate);
  });
  if (!named) {
    unnamedFiles_ = false;
    const os::Handle copy = createNamedTemporary(path, version.output);
    copyUnnamed(version.unnamed, version.length, copy);
  }
  discardUnnamed(version.unnamed);
  version.temporary = std::move(path);
}

void OutputPublisher::publishFailedRun(const fs::path& include) noexcept {
  try {
    publish(include, false, 0);
  } catch (...) {
    // Even lack of memory: what was not moved stays as it was.
  }
  abandon();
}

void OutputPublisher::abandon() noexcept {
  for (Version& version : versions_) discardUnnamed(version.unnamed);
  for (const auto& temporary : temporaries_) os::remove(fs::path(temporary));
  temporaries_.clear();
  versions_.clear();
  versionOf_.clear();
  if (clearLeftovers_ && lock_ != os::kNoHandle) clearLeftovers();
  clearLeftovers_ = false;
  if (lock_ != os::kNoHandle) os::unlockDirectory(std::exchange(lock_, os::kNoHandle));
}

void OutputPublisher::discardUnnamed(os::Handle& file) noexcept {
  if (file == os::kNoHandle) return;
  // Closing an unnamed file discards it; one that has a name keeps it. On
  // the file systems that have unnamed files, closing reports nothing that
  // the writes did not.
  os::close(std::exchange(file, os::kNoHandle));
  --unnamedOpen_;
}

void OutputPublisher::checkReplaceable(const std::vector<const fs::path*>& outputs) {
  if (outputs.empty() || !checkReplaceable_) return;
  if (!os::canWriteIn(directory_)) {
    refused_ = *outputs.front();
    fail(ExitStatus::kCannotCreate);
  }
  for (const fs::path* output : outputs) {
    if (!os::canReplace(directory_, *output)) {
      refused_ = *output;
      fail(ExitStatus::kCannotCreate);
    }
  }
}

void OutputPublisher::move(fs::path& temporary, const fs::path& output) {
  if (!os::replace(temporary, output)) fail(ExitStatus::kCannotCreate);
  temporaries_.erase(temporary.native());
  temporary.clear();
}

// Returns a second name of the include file, whose bytes stay: the same
// file, modification time and all. Where no hard link can be made, a copy
// that has its modification time.
fs::path OutputPublisher::keepUnchangedInclude(const fs::path& include) {
  fs::path kept;
  const bool linked = takeTemporaryName(kept, include, [&include](const fs::path& name) -> Take {
    if (os::linkFile(include, name)) return Take::kMade;
    return os::nameTaken(name) ? Take::kNotMade : Take::kStop;
  });
  return linked ? kept : copyToTemporary(include, UINT64_MAX, include, true);
}

// Returns a new temporary file for `output` holding the first `length` bytes
// of `source` (all of them when it is shorter), with its modification time
// where `keepTime` says so. Throws RunFailure (write failed) when they
// cannot be read or written, or no file can be made.
fs::path OutputPublisher::copyToTemporary(const fs::path& source, std::uint64_t length,
                                          const fs::path& output, bool keepTime) {
  fs::path copy;
  const os::Handle to = createNamedTemporary(copy, output);
  os::ExistingFile found;
  const os::Handle from = os::openExisting(source, found);
  bool ok = from != os::kNoHandle && copyBytes(from, to, length, false);
  if (from != os::kNoHandle) os::close(from);
  if (ok && keepTime) ok = os::copyModificationTime(source, to);
  if (!os::close(to) || !ok) fail(ExitStatus::kWriteFailed);
  return copy;
}

// Copies the `length` bytes of the unnamed file `from` to the new file `to`,
// and closes `to`. Throws RunFailure (write failed).
void OutputPublisher::copyUnnamed(os::Handle from, std::uint64_t length, os::Handle to) {
  const bool ok = os::seekTo(from, 0) && copyBytes(from, to, length, true);
  if (!os::close(to) || !ok) fail(ExitStatus::kWriteFailed);
}

void OutputPublisher::dropTemporary(const fs::path& temporary) noexcept {
  os::remove(temporary);
  temporaries_.erase(temporary.native());
}

}  // namespace fabset::fileio
