// The single failure of a run, and the exit status it ends the run with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fabset::textops {

// Exit statuses of the tool (the sysexits.h codes that build scripts know).
enum class ExitStatus : int {
  kSuccess = 0,
  kBadSettings = 65,         // the settings content ends the run
  kSettingsUnreadable = 66,  // the settings file cannot be opened or read
  kCannotCreate = 73,        // an output file cannot be created or opened
  kWriteFailed = 74,         // a write, flush or close of an output failed
  // fab-cfg's own, beside fab-set's:
  kUsage = 64,     // the command line is wrong
  kInternal = 70,  // fab-cfg itself failed
};

// Returns `status` as the process's exit status. Never throws.
constexpr int exitCode(ExitStatus status) { return static_cast<int>(status); }

// What was wrong, where the compiler can tell; fab-set itself reads only the
// status, fab-cfg tells the user.
enum class Fault {
  kUnspecified,
  kNoModuleOpen,           // a parameter line before any module header
  kNoEquals,               // a parameter line without "="
  kEqualsBeforeColon,      // "=" before the second ":"
  kHashBeforeEquals,       // "#" before "="
  kTagBeyond32Bits,        // the tag does not fit 32 bits
  kTagOutOfRange,          // the tag lies outside 0 to 255
  kValueBeyond32Bits,      // the value does not fit 32 bits
  kListEntryBeyond32Bits,  // a module's list entry does not fit 32 bits (FAB1E10)
};

// Thrown where a fault is found; caught only by the run driver, which ends
// the run with `status`. [from, to) is where the fault lies, 0-based in the
// normalised line (both 0 when no line is at fault); `number` is the tag of
// kTagOutOfRange.
struct RunFailure {
  ExitStatus status;
  Fault fault = Fault::kUnspecified;
  std::size_t from = 0;
  std::size_t to = 0;
  std::int64_t number = 0;
};

// Throws RunFailure with `status`; never returns.
[[noreturn]] inline void fail(ExitStatus status) { throw RunFailure{status}; }

// Returns the failure (bad settings) of `fault` at [from, to). Never throws.
inline RunFailure settingsFault(Fault fault, std::size_t from, std::size_t to,
                                std::int64_t number = 0) {
  return RunFailure{ExitStatus::kBadSettings, fault, from, to, number};
}

// Throws RunFailure (bad settings) for `fault` at [from, to); never returns.
[[noreturn]] inline void failAt(Fault fault, std::size_t from, std::size_t to,
                                std::int64_t number = 0) {
  throw settingsFault(fault, from, to, number);
}

}  // namespace fabset::textops
