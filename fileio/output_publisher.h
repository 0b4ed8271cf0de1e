// The outputs of one run, replaced whole when the run ends. A run that is
// killed, fails or overlaps another never leaves a directory that the
// framework would take for a good configuration, no output is ever written
// through a link, and the settings file is never replaced or removed. A run
// never lists its output directory: it looks up each output, and each of its
// temporary files, by name, so it costs the same beside a hundred thousand
// other files as alone.
//
// The procedure, step by step, each with its reason:
//   1. begin(): lock the output directory, waiting for another run, so that
//      two runs' replacements never mix. A lock refused (a directory this
//      user may write but not read, say) ends the run: only a file system
//      that has no such lock at all runs without it.
//   2. begin(): make sure files can be created in the directory, so that a
//      directory where nothing can be created stops the run before any
//      output is touched.
//   3. While the settings are read (FileSlot): open each output by its name
//      (absent: nothing to compare) and compare its new bytes with the
//      file's, writing nothing while they match, so that an unchanged output
//      keeps its modification time.
//   4. At the first difference: write the new bytes to a file without a
//      name in the directory (Linux, O_TMPFILE), so that a run killed before
//      step 7 leaves nothing behind; where there is none (Windows, another
//      file system, more pending outputs than open files allowed), to a
//      temporary file beside the output, never at the output's own name.
//   5. publish(), once the last line is read: check that every output to be
//      replaced can be, so that a refusal never comes after the first move;
//      give the unnamed new versions of outputs that stand there a temporary
//      name, since only a move replaces a name in one step.
//   6. When more than one output changes: replace fab9021.inc by its text
//      without the closing section, so that a run killed between the moves
//      leaves an include file the framework cannot take for a whole one. An
//      include file whose bytes stay is first given a second name, and put
//      back in step 8 as the same file, modification time and all, so that
//      the modules that did not change are not rebuilt.
//   7. Move the changed CFG files over their names, each in one step; an
//      unnamed one whose name was free gets it (never replacing a name that
//      appeared meanwhile: that one is moved over instead).
//   8. Move the complete fab9021.inc last: only now is the configuration
//      whole, and a framework that reads it reads the new one.
//   9. Remove the temporary files left and discard the unnamed ones; where
//      the run found a leftover of a killed run (step 4 looks at the names
//      it would take) or the work folder of an earlier release, clear every
//      leftover in the directory, in one listing; release the lock.
//
// Which failed runs still publish (publishesAfter): a settings error (65) and
// an output that cannot be created at a module header (73) publish what was
// written up to the failing line, the include file without its closing
// section, which the framework and build scripts rely on; a settings file that cannot be read (66)
// and a failed read or write of an output (74) publish nothing, so the
// outputs stay as they were.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "fileio/os_file.h"
#include "textops/run_failure.h"

namespace fabset::fileio {

// A run's temporary files lie in the output directory itself, beside the
// outputs they replace, named after them: ".fab-set.tmp-<output>-<n>.tmp",
// n = 1, 2, ...: a move over an output then stays within one directory.
// Under the lock no other run is at work there, so a file at such a name is
// a killed run's leftover: it is removed where this user may (never the
// settings file), and a name it cannot free (another user's leftover) is
// passed by for the next n. So are the work folders ".fab-set.tmp*" that
// earlier releases kept their temporary files in. No output (FAB*.CFG,
// *.inc) is named so.
inline constexpr std::string_view kTemporaryPrefix = ".fab-set.tmp";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// One output of a run as publish() left it (or, in a dry run, would).
struct PublishedOutput {
  std::filesystem::path path;
  std::uint64_t length = 0;
  bool changes = false;  // its bytes differ from the file at its name
};

class OutputPublisher {
 public:
  OutputPublisher() = default;
  OutputPublisher(const OutputPublisher&) = delete;
  OutputPublisher& operator=(const OutputPublisher&) = delete;
  // Removes the temporary files not published and releases the lock.
  ~OutputPublisher();

  // Takes the lock of `directory` (empty: the working directory), waiting
  // while another run holds it, and makes sure files can be created there.
  // `settings` identifies the settings file at `settingsPath`, which the run
  // never replaces or removes. Throws RunFailure (cannot create: the
  // directory cannot be written, the lock is refused).
  void begin(const std::filesystem::path& directory, const std::filesystem::path& settingsPath,
             const os::FileIdentity& settings);

  // Starts a dry run: every output is compared with the file at its name as
  // in a real run, but nothing is created, locked or moved. With
  // `checkReplaceable`, publish() also checks that the changed outputs could
  // be replaced. Throws RunFailure (cannot create) when, with it, no file
  // could be created in `directory`.
  void beginDryRun(const std::filesystem::path& directory, const os::FileIdentity& settings,
                   bool checkReplaceable);

  // Starts a dry run that looks at no file: every output is taken for
  // absent, so nothing is opened, compared, created or moved. Never throws.
  void beginDetached() {
    dryRun_ = true;
    detached_ = true;
    checkReplaceable_ = false;
  }

  // Returns whether this is a dry run, and whether one that looks at no file.
  bool dryRun() const { return dryRun_; }
  bool detached() const { return detached_; }

  // Returns whether `identity` is the settings file's. Never throws.
  bool isSettingsFile(const os::FileIdentity& identity) const;

  // Returns a file for a new version of the output at `output`, open for
  // writing at its first byte: a file without a name (`path` empty), or a
  // temporary file in the directory at `path`. The file of the output's
  // earlier version is reused (a module switched to again): `length` tells
  // how many old bytes it holds, for the caller to overwrite or cut. The
  // publisher removes or discards it unless it is published. Throws
  // RunFailure (write failed: no file can be made, for lack of room or
  // handles).
  os::Handle createTemporary(std::filesystem::path& path, std::uint64_t& length,
                             const std::filesystem::path& output);

  // Records the latest version of the output at `output`, `length` bytes
  // long: `changes` tells whether they differ from the file at its name; if
  // so they are in the closed temporary file `temporary`, or in the unnamed
  // file `unnamed`, still open, which the publisher now owns (neither in a
  // dry run). `replacesFile` tells whether anything stands at that name. A
  // version replaces an earlier one of the same output (its file is removed).
  // Never throws but for lack of memory.
  void stage(const std::filesystem::path& output, std::filesystem::path temporary,
             os::Handle unnamed, std::uint64_t length, bool replacesFile, bool changes);

  // Moves the staged versions over their outputs, the include file at
  // `include` last; see the steps at the top of this file. `complete` tells whether
  // the staged include file has its closing section, which then starts at
  // byte `unfinishedLength`. Throws RunFailure: cannot create when an output
  // cannot be replaced (checked for all of them before the first move) or a
  // move is refused, write failed when the unfinished include file cannot be
  // written. Whatever it throws, the directory is as before, or its include
  // file has no closing section; the temporary files left go with abandon().
  void publish(const std::filesystem::path& include, bool complete, std::uint64_t unfinishedLength);

  // After publish(): every output of the run, the include file first, then
  // the others in the order they were first opened, with their last
  // versions' lengths. Empty when nothing was
  // published.
  const std::vector<PublishedOutput>& outputs() const { return outputs_; }

  // After publish() threw because an output cannot be replaced: its path.
  const std::filesystem::path& refusedOutput() const { return refused_; }

  // Returns whether a run that failed with `status` publishes what it wrote
  // up to the failure. Never throws.
  static bool publishesAfter(textops::ExitStatus status) {
    return status != textops::ExitStatus::kWriteFailed &&
           status != textops::ExitStatus::kSettingsUnreadable;
  }

  // Publishes a failed run's staged versions, whose include file has no
  // closing section, as publish() does; a failure of its own is swallowed
  // (the first failure decides the run's status, and what was not moved
  // stays as it was). Then abandons the rest. Never throws.
  void publishFailedRun(const std::filesystem::path& include) noexcept;

  // Removes every temporary file not published, discards the unnamed ones,
  // clears the leftovers found (step 9) and releases the lock: the outputs
  // not yet moved stay as they were. Never throws.
  void abandon() noexcept;

  // For tests: at most `count` pending versions in unnamed files at once in
  // the runs from now on (beyond them, named temporary files); SIZE_MAX: as
  // many as open files are allowed.
  static void limitUnnamedFiles(std::size_t count);

 private:
  struct Version {
    std::filesystem::path output;
    std::filesystem::path temporary;     // the new bytes, named; empty in a dry run
    os::Handle unnamed = os::kNoHandle;  // or the new bytes, unnamed
    std::uint64_t length = 0;            // of the version
    bool replacesFile = false;
    bool changes = false;  // differs from the file at its name
  };

  void move(std::filesystem::path& temporary, const std::filesystem::path& output);
  void publishVersion(Version& version);
  void nameAtTemporary(Version& version);
  void checkReplaceable(const std::vector<const std::filesystem::path*>& outputs);
  std::filesystem::path keepUnchangedInclude(const std::filesystem::path& include);
  std::filesystem::path copyToTemporary(const std::filesystem::path& source, std::uint64_t length,
                                        const std::filesystem::path& output, bool keepTime);
  void copyUnnamed(os::Handle from, std::uint64_t length, os::Handle to);
  template <typename Make>
  bool takeTemporaryName(std::filesystem::path& path, const std::filesystem::path& output,
                         Make make);
  os::Handle createNamedTemporary(std::filesystem::path& path, const std::filesystem::path& output);
  void dropTemporary(const std::filesystem::path& temporary) noexcept;
  void discardUnnamed(os::Handle& file) noexcept;
  bool clearLeftoverAt(const std::filesystem::path& path);
  void clearLeftovers() noexcept;

  std::filesystem::path directory_;
  std::filesystem::path settingsPath_;
  bool dryRun_ = false;
  bool detached_ = false;
  bool checkReplaceable_ = true;
  os::FileIdentity settings_;
  os::Handle lock_ = os::kNoHandle;
  bool unnamedFiles_ = true;          // the file system has them, as far as seen
  std::size_t unnamedBudget_ = 0;     // how many may be open at once
  std::size_t unnamedOpen_ = 0;       // how many are
  bool clearLeftovers_ = false;       // a leftover was found: clear them all at the end
  std::vector<Version> versions_;  // in the order the outputs were first opened
  std::unordered_map<std::filesystem::path::string_type, std::size_t> versionOf_;
  std::unordered_set<std::filesystem::path::string_type> temporaries_;  // to remove
  std::vector<PublishedOutput> outputs_;
  std::filesystem::path refused_;
};

}  // namespace fabset::fileio
