// A fresh directory per test, and whole-file reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace fabset::testing {

// Owns its directory from construction to destruction. Copying is deleted because two owners would
// remove the same directory.
class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The random number keeps repeated or parallel runs of one test apart; outside a running test
    // there is no test info, and "x" stands in.
    path_ =
        std::filesystem::temp_directory_path() /
        ("fab-set-test-" + std::string(info ? info->name() : "x") + "-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    // With an error code the removal does not throw on a file system error, which matters in a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// A missing file reads as an empty string, so callers check existence separately where it matters.
inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace fabset::testing
