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

constexpr std::size_t kCopyChunk = 64 * 1024;
constexpr int kNameAttempts = 16;

}  // namespace

OutputPublisher::~OutputPublisher() { abandon(); }

void OutputPublisher::begin(const fs::path& directory, const fs::path& settingsPath,
                            const os::FileIdentity& settings) {
  directory_ = directory;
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
  // 3. One listing of the directory: which outputs stand there already, and
  //    what killed runs left. Under the lock no other run is working here,
  //    so their temporary files are cleared where this user may.
  listDirectory();
  if (lock_ != os::kNoHandle) clearLeftovers(settingsPath);
  process_ = std::to_string(os::processId());
}

void OutputPublisher::beginDryRun(const fs::path& directory, const os::FileIdentity& settings,
                                  bool checkReplaceable) {
  directory_ = directory;
  settings_ = settings;
  dryRun_ = true;
  checkReplaceable_ = checkReplaceable;
  // Where a run could not create its temporary files, it stops before any
  // output.
  if (checkReplaceable_ && !os::canWriteIn(directory_)) fail(ExitStatus::kCannotCreate);
  listDirectory();
}

void OutputPublisher::listDirectory() {
  listed_ = false;
  names_.clear();
  bool complete = false;
  for (std::string& name : os::listNames(directory_, complete)) names_.insert(std::move(name));
  // A listing that could not be read whole tells nothing of what is absent.
  listed_ = complete;
}

bool OutputPublisher::mayExist(const fs::path& output) const {
  return !listed_ || names_.count(output.filename().u8string()) > 0;
}

// Removes what killed runs left: their temporary files and the work
// directories of earlier versions of the tool, with the temporary files in
// them, wherever this user may. A link of such a name is never followed,
// and nothing that is the settings file, or holds it, is touched: the run
// never removes its input.
void OutputPublisher::clearLeftovers(const fs::path& settingsPath) {
  const std::string prefix(kTemporaryPrefix);
  const std::string suffix(kTemporarySuffix);
  os::ExistingFile settingsFolder;
  bool folderKnown = false;
  for (const std::string& name : names_) {
    if (name.size() < prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const fs::path left = directory_ / name;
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
      const fs::path parent = settingsPath.parent_path();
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
}

bool OutputPublisher::isSettingsFile(const os::FileIdentity& identity) const {
  return os::sameFile(identity, settings_);
}

os::Handle OutputPublisher::createTemporary(fs::path& path, std::uint64_t& length,
                                            const fs::path& output) {
  length = 0;
  // A module switched to again: its earlier version's file is written anew,
  // cheaper than making a file and removing one per switch.
  const auto earlier = versionOf_.find(output.native());
  if (earlier != versionOf_.end() && !versions_[earlier->second].temporary.empty()) {
    Version& version = versions_[earlier->second];
    path = std::move(version.temporary);
    version.temporary.clear();
    const os::Handle file = os::openForRewriting(path);
    if (file != os::kNoHandle) {
      length = version.length;
      return file;
    }
    dropTemporary(path);
  }
  return createNewTemporary(path);
}

os::Handle OutputPublisher::createNewTemporary(fs::path& path) {
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string name = std::string(kTemporaryPrefix) + "-" + process_ + "-" +
                             std::to_string(++serial_) + std::string(kTemporarySuffix);
    path = directory_ / name;
    const os::Handle file = os::createNew(path);
    if (file != os::kNoHandle) {
      temporaries_.insert(path.native());
      return file;
    }
    // Only a name taken already (a leftover of an earlier process with this
    // number) is worth another try.
    if (!os::nameTaken(path)) break;
  }
  // The directory could be written when the run began (step 2): what fails
  // now is room or handles, and no output is changed.
  fail(ExitStatus::kWriteFailed);
}

void OutputPublisher::stage(const fs::path& output, fs::path temporary, std::uint64_t length,
                            bool replacesFile, bool changes) {
  const auto [at, isNew] = versionOf_.emplace(output.native(), versions_.size());
  if (isNew) {
    versions_.push_back({output, std::move(temporary), length, replacesFile, changes});
    return;
  }
  Version& version = versions_[at->second];
  if (!version.temporary.empty()) dropTemporary(version.temporary);
  version.temporary = std::move(temporary);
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

  // 6. Every output that is to be replaced can be: a move refused half-way
  //    would leave a directory with some files new, and knowing it before
  //    the first move keeps the old configuration whole.
  std::vector<const fs::path*> replaced;
  // An output absent when the run began is created, not replaced.
  for (const Version* version : changed) {
    if (version->replacesFile) replaced.push_back(&version->output);
  }
  // The include file is replaced when it changes, and in step 7 when more
  // than one file does.
  if (includeVersion.replacesFile && (includeVersion.changes || (complete && changed.size() > 1))) {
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

  // 7. Replace the include file by its text without the closing section,
  //    when more than one file changes and an include file stands there: the
  //    moves of step 8 then never show a mix of old and new as a whole.
  //    An include file whose bytes stay is copied first, to be put back in
  //    step 9. A failed run's include file has no closing section itself: it
  //    goes first as it is.
  const bool marksUnfinished = complete && !changed.empty() && includeVersion.replacesFile &&
                               (!includeVersion.temporary.empty() || changed.size() > 1);
  if (marksUnfinished) {
    if (includeVersion.temporary.empty()) {
      includeVersion.temporary = copyToTemporary(include, UINT64_MAX);
    }
    fs::path unfinished = copyToTemporary(includeVersion.temporary, unfinishedLength);
    move(unfinished, include);
  } else if (!complete && !includeVersion.temporary.empty()) {
    move(includeVersion.temporary, include);
  }
  // 8. The CFG files whose bytes change, in the order they were opened.
  for (Version* version : changed) move(version->temporary, version->output);
  // 9. The include file with its closing section: the configuration is
  //    whole, and a framework that reads it reads the new one.
  if (!includeVersion.temporary.empty()) move(includeVersion.temporary, include);
  // 10. What is left, and the lock.
  abandon();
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
  for (const auto& temporary : temporaries_) os::remove(fs::path(temporary));
  temporaries_.clear();
  versions_.clear();
  versionOf_.clear();
  if (lock_ != os::kNoHandle) os::unlockDirectory(std::exchange(lock_, os::kNoHandle));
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

// Returns a new temporary file holding the first `length` bytes of `source`
// (all of them when it is shorter). Throws RunFailure (write failed) when
// they cannot be read or written, or no file can be made.
fs::path OutputPublisher::copyToTemporary(const fs::path& source, std::uint64_t length) {
  fs::path copy;
  const os::Handle to = createNewTemporary(copy);
  os::ExistingFile found;
  const os::Handle from = os::openExisting(source, found);
  bool ok = from != os::kNoHandle;
  std::vector<char> chunk(ok ? kCopyChunk : 0);
  while (ok && length > 0) {
    const std::ptrdiff_t got =
        os::readSome(from, chunk.data(),
                     static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.size())));
    if (got <= 0) {
      ok = got == 0;
      break;
    }
    ok = os::writeAll(to, chunk.data(), static_cast<std::size_t>(got));
    length -= static_cast<std::uint64_t>(got);
  }
  if (from != os::kNoHandle) os::close(from);
  if (!os::close(to) || !ok) fail(ExitStatus::kWriteFailed);
  return copy;
}

void OutputPublisher::dropTemporary(const fs::path& temporary) noexcept {
  os::remove(temporary);
  temporaries_.erase(temporary.native());
}

}  // namespace fabset::fileio
