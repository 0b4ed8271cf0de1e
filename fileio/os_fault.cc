// The test seam of the file layer: counts the calls that reach the system,
// fails or kills at a chosen one, and records them.
#include <map>

#include "fileio/os_file.h"

namespace fabset::fileio::os {

namespace {

// Shared by the whole process. Counting starts at 1, so a faultAt of 0 matches no call and means
// that nothing is injected.
struct SeamState {
  std::uint64_t count = 0;
  std::uint64_t faultAt = 0;
  InjectedFault fault = InjectedFault::kFail;
  std::vector<CallRecord>* log = nullptr;
  std::map<Handle, std::string> names;
};

SeamState& state() {
  static SeamState seamState;
  return seamState;
}

// Just one call meets the fault: with faultAt 3, calls 1 and 2 pass, the third returns true, and
// the fourth passes again because the count has moved on.
bool count(Call call, const std::string& file) {
  SeamState& s = state();
  ++s.count;
  if (s.log != nullptr) s.log->push_back({call, file});
  if (s.count != s.faultAt) return false;
  if (s.fault == InjectedFault::kKill) seam::killProcess();
  return true;
}

void updateActive() { seam::active = state().faultAt != 0 || state().log != nullptr; }

}  // namespace

void injectFault(std::uint64_t callNumber, InjectedFault fault) {
  state().count = 0;
  state().faultAt = callNumber;
  state().fault = fault;
  updateActive();
}

void recordCalls(std::vector<CallRecord>* log) {
  state().log = log;
  if (log == nullptr) state().names.clear();
  updateActive();
}

namespace seam {

bool passCall(Call call, const std::filesystem::path& file) {
  return count(call, file.filename().u8string());
}

// A handle that was never noted, such as standard input's, is recorded with an empty name.
bool passCall(Call call, Handle file) {
  const auto known = state().names.find(file);
  return count(call, known == state().names.end() ? std::string() : known->second);
}

// The fault kind stays set after it struck, so ask this directly after injected() returned true.
bool failedAsUnsupported() { return state().fault == InjectedFault::kUnsupported; }

void noteOpened(Handle file, const std::filesystem::path& path) {
  if (active && state().log != nullptr && file != kNoHandle) {
    state().names[file] = path.filename().u8string();
  }
}

}  // namespace seam

}  // namespace fabset::fileio::os
