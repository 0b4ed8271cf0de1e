// The single failure of a run, and the exit status it ends the run with.
#pragma once

namespace fabset::textops {

// Exit statuses of the tool (the sysexits.h codes that build scripts know).
enum class ExitStatus : int {
  kSuccess = 0,
  kBadSettings = 65,       // the settings content ends the run
  kSettingsUnreadable = 66,  // the settings file cannot be opened or read
  kCannotCreate = 73,      // an output file cannot be created or opened
  kWriteFailed = 74,       // a write, flush or close of an output failed
};

// Thrown where a fault is found; caught only by the run driver, which ends
// the run with `status`.
struct RunFailure {
  ExitStatus status;
};

// Throws RunFailure with `status`; never returns.
[[noreturn]] inline void fail(ExitStatus status) { throw RunFailure{status}; }

}  // namespace fabset::textops
