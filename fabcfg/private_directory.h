// A directory of fab-cfg's own under the system's temporary directory, for
// runs of fab-set that must leave none of the user's files changed; it is
// removed with everything in it when the object goes.
#pragma once

#include <filesystem>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fabset::fabcfg {

class PrivateDirectory {
 public:
  // Throws std::runtime_error when no directory can be made.
  PrivateDirectory() {
    std::random_device seed;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::ostringstream name;
      name << "fab-cfg-" << std::hex << seed() << seed();
      const std::filesystem::path candidate = std::filesystem::temp_directory_path() / name.str();
      if (std::filesystem::create_directory(candidate)) path_ = candidate;
    }
    if (path_.empty()) throw std::runtime_error("cannot create a temporary directory");
  }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  ~PrivateDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fabset::fabcfg
