// The outputs of one run, replaced whole when the run ends. A run that is
// killed, fails or overlaps another never leaves a directory that the
// framework would take for a good configuration, no output is ever written
// through a link, and the settings file is never replaced or removed.
//
// The procedure, step by step, each with its reason:
//   1. begin(): lock the output directory, waiting for another run, so that
//      two runs' replacements never mix.
//   2. begin(): make sure files can be created in the directory, so that a
//      directory where nothing can be created stops the run before any
//      output is touched.
//   3. begin(): list the directory once: the outputs that stand there are
//      compared, the others need no look; the temporary files that killed
//      runs left are removed where this user may, so that leftovers do not
//      pile up (one that cannot be removed is passed by, never reused).
//   4. While the settings are read (FileSlot): compare each output's new
//      bytes with the file at its name, writing nothing while they match, so
//      that an unchanged output keeps its modification time.
//   5. At the first difference: write the new bytes to a temporary file
//      beside it, never at the output's own name.
//   6. publish(), once the last line is read: check that every output to be
//      replaced can be, so that a refusal never comes after the first move.
//   7. When more than one output changes: replace fab9021.inc by its text
//      without the closing section, so that a run killed between the moves
//      leaves an include file the framework cannot take for a whole one.
//   8. Move the changed CFG files over their names, each in one step.
//   9. Move the complete fab9021.inc last: only now is the configuration
//      whole, and a framework that reads it reads the new one.
//  10. Remove the temporary files left; release the lock.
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
// outputs they replace, as ".fab-set.tmp-<process>-<n>.tmp": a move over an
// output then stays within one directory. Each name is created anew (a name
// taken by a leftover of whatever user is passed by), and those that killed
// runs left are cleared, under the lock, where the run may; so are the
// work folders ".fab-set.tmp*" that earlier releases kept their temporary
// files in. No output (FAB*.CFG, *.inc) is named so.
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
  // while another run holds it; makes sure files can be created there; lists
  // it, and clears what killed runs left, where it can. `settings`
  // identifies the settings file at `settingsPath`, which the run never
  // replaces or removes. Throws RunFailure (cannot create: the directory
  // cannot be written, the lock is refused).
  void begin(const std::filesystem::path& directory, const std::filesystem::path& settingsPath,
             const os::FileIdentity& settings);

  // Starts a dry run: every output is compared with the file at its name as
  // in a real run, but nothing is created, locked or moved. With
  // `checkReplaceable`, publish() also checks that the changed outputs could
  // be replaced. Throws RunFailure (cannot create) when, with it, no file
  // could be created in `directory`.
  void beginDryRun(const std::filesystem::path& directory, const os::FileIdentity& settings,
                   bool checkReplaceable);

  // Returns whether this is a dry run.
  bool dryRun() const { return dryRun_; }

  // Returns whether anything may stand at the output `output`: false only
  // when the directory's listing at the start had no such name. Never
  // throws.
  bool mayExist(const std::filesystem::path& output) const;

  // Returns whether `identity` is the settings file's. Never throws.
  bool isSettingsFile(const os::FileIdentity& identity) const;

  // Returns a temporary file in the directory, open for writing at its first
  // byte, and its path in `path`, for a new version of the output at
  // `output`. The file of the output's earlier version is reused (a module
  // switched to again): `length` tells how many old bytes it holds, for the
  // caller to overwrite or cut. The publisher removes it unless it is
  // published. Throws RunFailure (write failed: no file can be made, for
  // lack of room or handles).
  os::Handle createTemporary(std::filesystem::path& path, std::uint64_t& length,
                             const std::filesystem::path& output);

  // Records the latest version of the output at `output`, `length` bytes
  // long: `changes` tells whether they differ from the file at its name; if
  // so they are in the closed temporary file `temporary` (none in a dry
  // run). `replacesFile` tells whether anything stands at that name. A
  // version replaces an earlier one of the same output (its temporary file
  // is removed). Never throws but for lack of memory.
  void stage(const std::filesystem::path& output, std::filesystem::path temporary,
             std::uint64_t length, bool replacesFile, bool changes);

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

  // Removes every temporary file not published and releases the lock: the outputs not yet moved
  // stay as they were. Never throws.
  void abandon() noexcept;

 private:
  struct Version {
    std::filesystem::path output;
    std::filesystem::path temporary;  // the new bytes; empty in a dry run
    std::uint64_t length = 0;         // of the version
    bool replacesFile = false;
    bool changes = false;  // differs from the file at its name
  };

  void move(std::filesystem::path& temporary, const std::filesystem::path& output);
  void checkReplaceable(const std::vector<const std::filesystem::path*>& outputs);
  void listDirectory();
  void clearLeftovers(const std::filesystem::path& settingsPath);
  std::filesystem::path copyToTemporary(const std::filesystem::path& source, std::uint64_t length);
  os::Handle createNewTemporary(std::filesystem::path& path);
  void dropTemporary(const std::filesystem::path& temporary) noexcept;

  std::filesystem::path directory_;
  bool dryRun_ = false;
  bool checkReplaceable_ = true;
  os::FileIdentity settings_;
  os::Handle lock_ = os::kNoHandle;
  std::unordered_set<std::string> names_;  // the directory's, when the run began
  bool listed_ = false;                    // names_ is the whole listing
  std::string process_;                    // this process's number, in temporary names
  std::uint64_t serial_ = 0;
  std::vector<Version> versions_;  // in the order the outputs were first opened
  std::unordered_map<std::filesystem::path::string_type, std::size_t> versionOf_;
  std::unordered_set<std::filesystem::path::string_type> temporaries_;  // to remove
  std::vector<PublishedOutput> outputs_;
  std::filesystem::path refused_;
};

}  // namespace fabset::fileio
